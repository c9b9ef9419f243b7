#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "PromptLayout.h"
#include "password/PasswordSetting.h"
#include "password/Verifier.h"
#include "password/frmPassSetup.h"
#include "password/frmPassword.h"
#include "platform/Form.h"
#include "platform/FormTest.h"
#include "platform/WatchedEnd.h"

namespace {

QRect AsQRect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
QSize AsQSize(const Size& s) { return {s.width, s.height}; }

// A settings store of the test's own.
class PasswordForms : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    std::string name = (std::filesystem::temp_directory_path() / "veltrin-form-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr) << name;
    home_ = name;
    std::filesystem::create_directories(home_ / "Veltrin");
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
  }

  void TearDown() override {
    FormTest::TearDown();
    std::filesystem::remove_all(home_);
  }

  void Store(const std::string& raw) {
    std::ofstream(home_ / "Veltrin" / "Veltrin.conf") << "[Settings]\nPassword=" << raw << "\n";
  }

  static QWidget& Shown(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == title) {
        return *top;
      }
    }
    throw std::runtime_error("no window titled " + title.toStdString());
  }

  static bool AnyShown(const QString& title) {
    for (const QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == title) {
        return true;
      }
    }
    return false;
  }

  std::filesystem::path home_;
};

struct Design {
  const char* name;
  std::function<void()> open;
  Size client;
};

void PrintTo(const Design& d, std::ostream* os) { *os << d.name; }

class PasswordDesign : public PasswordForms, public testing::WithParamInterface<Design> {};

TEST_P(PasswordDesign, IsTheSmallMaskedEntryWindow) {
  GetParam().open();
  QWidget& window = Shown("Password");
  EXPECT_EQ(window.size(), AsQSize(GetParam().client));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  auto* entry = window.findChild<QLineEdit*>();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->geometry(), AsQRect(prompt_layout::kEntry));
  // In the stand-in face the caption fits beside the entry box, as designed.
  const auto* label = window.findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Password:");
  EXPECT_LT(label->geometry().right(), entry->geometry().left());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(window.focusWidget(), entry);
  QTest::keyClicks(entry, QString(45, QLatin1Char('k')));
  EXPECT_EQ(entry->text(), QString(40, QLatin1Char('k')));
  EXPECT_EQ(entry->displayText(), QString(40, QLatin1Char('*')));

  const auto buttons = window.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  for (const QPushButton* button : buttons) {
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();
  }
  EXPECT_EQ(buttons[0]->text(), "OK");
  EXPECT_EQ(buttons[0]->geometry(), AsQRect(prompt_layout::kOk));
  EXPECT_EQ(buttons[1]->text(), "Cancel");
  EXPECT_EQ(buttons[1]->geometry(), AsQRect(prompt_layout::kCancel));

  // Enter and Escape press nothing: the window stays and the setting too.
  Store("before");
  QTest::keyClick(entry, Qt::Key_Return);
  QTest::keyClick(entry, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(ReadPasswordSetting(), "before");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PasswordDesign,
    testing::Values(Design{"prompt", [] { platform::form<frmPassword>().show(); },
                           prompt_layout::kClient},
                    Design{"setup", [] { platform::form<frmPassSetup>().show(); },
                           prompt_layout::kSetupClient}),
    [](const testing::TestParamInfo<Design>& info) { return std::string(info.param.name); });

TEST_F(PasswordForms, WrongPasswordHidesThePromptThenShowsTheMessage) {
  Store("secret");
  platform::form<frmPassword>().show();
  QWidget& prompt = Shown("Password");
  QTest::keyClicks(prompt.findChild<QLineEdit*>(), "Secret");

  bool checked = false;
  const QObject step;  // drops the check below if the test leaves before it runs
  QTimer::singleShot(0, &step, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(box->text(), "Wrong password! Try again!");
    EXPECT_EQ(box->windowTitle(), "Password");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    checked = true;
    box->buttons().front()->click();
  });
  QTest::mouseClick(prompt.findChildren<QPushButton*>().front(), Qt::LeftButton);
  EXPECT_TRUE(checked);
  QApplication::sendPostedEvents();
  EXPECT_FALSE(AnyShown("Password"));
  EXPECT_EQ(ReadPasswordSetting(), "secret");
}

// Whether the text that `reversed` holds backwards stands forwards anywhere in
// the process's private writable memory, freed memory included. The test
// keeps the text only backwards, so that it holds no copy of its own. Not
// instrumented: the sanitizer would take a look at freed memory for a fault.
__attribute__((no_sanitize("address"))) bool InMemory(std::string_view reversed) {
  // Larger mappings are the sanitizer's shadow, which holds no data.
  constexpr std::uintptr_t kLargest = std::uintptr_t{1} << 30;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    std::array<char, 5> mode{};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, mode.data()) != 3 ||
        std::string_view(mode.data()) != "rw-p" || to - from > kLargest) {
      continue;
    }
    for (std::uintptr_t at = from; at + reversed.size() <= to; ++at) {
      std::size_t matched = 0;
      while (matched < reversed.size() && *reinterpret_cast<const volatile char*>(at + matched) ==
                                              reversed[reversed.size() - 1 - matched]) {
        ++matched;
      }
      if (matched == reversed.size()) {
        return true;
      }
    }
  }
  return false;
}

// The program's copies of a password typed into /A are wiped once it is
// stored: no whole copy of it in UTF-8 is left, in use or freed. (The entry
// box keeps UTF-16, and an allocator writes its own pointers over the first
// bytes of freed memory, so the end of the password is looked for.)
TEST_F(PasswordForms, TypedPasswordLeavesNoCopyBehind) {
  // "é" (two bytes in UTF-8) and "z" by turns, 40 of them, byte by byte
  // backwards: the copies are of a size that little else in the program has.
  std::string backwards;
  for (int i = 0; i < 20; ++i) {
    backwards += "z\xa9\xc3";
  }
  platform::form<frmPassSetup>().show();
  QWidget& window = Shown("Password");
  auto* entry = window.findChild<QLineEdit*>();
  for (int i = 0; i < 20; ++i) {
    QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_Eacute, QString(QChar(0xe9)), Qt::NoModifier);
    QTest::keyClick(entry, 'z');
  }
  QTest::mouseClick(window.findChildren<QPushButton*>().front(), Qt::LeftButton);
  ASSERT_TRUE(verifier::IsVerifierForm(ReadPasswordSetting().value_or("")));
  EXPECT_FALSE(InMemory(std::string_view(backwards).substr(0, 40)));
}

TEST_F(PasswordForms, RightPasswordEndsTheProgram) {
  Store("secret");
  platform::form<frmPassword>().show();
  QWidget& prompt = Shown("Password");
  QTest::keyClicks(prompt.findChild<QLineEdit*>(), "secret");
  const QObject step;
  QTimer::singleShot(0, &step, [] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      box->close();  // fail rather than wait for a click that never comes
    }
  });
  EXPECT_TRUE(watched::EndsIn(
      [&] { QTest::mouseClick(prompt.findChildren<QPushButton*>().front(), Qt::LeftButton); }));
}

TEST_F(PasswordForms, CancelLeavesTheSettingAndUnloads) {
  Store("before");
  platform::form<frmPassSetup>().show();
  QWidget& setup = Shown("Password");
  QTest::keyClicks(setup.findChild<QLineEdit*>(), "after");
  QTest::mouseClick(setup.findChildren<QPushButton*>().back(), Qt::LeftButton);
  QApplication::sendPostedEvents();
  EXPECT_FALSE(AnyShown("Password"));
  EXPECT_EQ(ReadPasswordSetting(), "before");

  // The next use starts again from the design: an empty entry box.
  platform::form<frmPassSetup>().show();
  EXPECT_TRUE(Shown("Password").findChild<QLineEdit*>()->text().isEmpty());
}

struct SetupCase {
  const char* name;
  const char* typed;
  bool set;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class SetupOk : public PasswordForms, public testing::WithParamInterface<SetupCase> {};

TEST_P(SetupOk, StoresAVerifierOrClears) {
  Store("before");
  platform::form<frmPassSetup>().show();
  QWidget& setup = Shown("Password");
  QTest::keyClicks(setup.findChild<QLineEdit*>(), GetParam().typed);
  QTest::mouseClick(setup.findChildren<QPushButton*>().front(), Qt::LeftButton);
  QApplication::sendPostedEvents();
  EXPECT_FALSE(AnyShown("Password"));
  EXPECT_EQ(IsPasswordSet(), GetParam().set);
  if (GetParam().set) {
    EXPECT_TRUE(verifier::Decode(ReadPasswordSetting().value_or("")));
    EXPECT_TRUE(CheckPassword(GetParam().typed));
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SetupOk,
                         testing::Values(SetupCase{"Sets", "open sesame", true},
                                         SetupCase{"Clears", "", false}),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                           return std::string(info.param.name);
                         });

// Stands in for the saver: a window that locks the screen.
class Locker : public platform::Form {
 public:
  Locker()
      : platform::Form({.title = "Locker", .border = platform::Border::None, .locksScreen = true}) {
  }
};

// The prompt and the message over a locked screen.
class LockedForms : public PasswordForms {
 protected:
  void SetUp() override {
    PasswordForms::SetUp();
    platform::form<Locker>().show();
  }

  // No window manager holds the window: the program frames it itself, centred
  // on the primary screen, the form tests' 800x600 one at 640,0.
  static void ExpectFramedAndCentred(const QWidget& frame) {
    EXPECT_TRUE(frame.windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_EQ(frame.windowTitle(), "Password");
    // Twice the middle, so that an odd size can be off by half a pixel.
    const QRect g = frame.geometry();
    EXPECT_LE(std::abs(2 * g.x() + g.width() - 2 * (640 + 400)), 1) << g.x();
    EXPECT_LE(std::abs(2 * g.y() + g.height() - 2 * 300), 1) << g.y();
  }
};

TEST_F(LockedForms, PromptKeepsItsClientAreaInsideAFrameWhoseCloseButtonUnloadsIt) {
  platform::form<frmPassword>().show();
  QWidget& frame = Shown("Password");
  ExpectFramedAndCentred(frame);
  auto* entry = frame.findChild<QLineEdit*>();
  ASSERT_NE(entry, nullptr);
  const QWidget* client = entry->parentWidget();
  EXPECT_EQ(client->size(), AsQSize(prompt_layout::kClient));
  EXPECT_EQ(entry->geometry(), AsQRect(prompt_layout::kEntry));
  // Below a title bar, with a border all round.
  const QRect inFrame(client->mapTo(&frame, QPoint()), client->size());
  EXPECT_GT(inFrame.top(), inFrame.left());
  EXPECT_GT(inFrame.left(), 0);
  EXPECT_GT(frame.width(), inFrame.right() + 1);
  EXPECT_GT(frame.height(), inFrame.bottom() + 1);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  EXPECT_EQ(QApplication::focusWidget(), entry);
  QTest::keyClicks(entry, "sec");

  auto* close = frame.findChild<QToolButton*>();
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  QApplication::sendPostedEvents();
  EXPECT_FALSE(AnyShown("Password"));
  // Unloaded, not only hidden: the next prompt starts empty.
  platform::form<frmPassword>().show();
  EXPECT_TRUE(Shown("Password").findChild<QLineEdit*>()->text().isEmpty());
}

struct MessageKeyCase {
  const char* name;
  Qt::Key key;
};

void PrintTo(const MessageKeyCase& c, std::ostream* os) { *os << c.name; }

class LockedMessage : public LockedForms, public testing::WithParamInterface<MessageKeyCase> {};

TEST_P(LockedMessage, ShowsTheErrorFramedAndModalUntilClosed) {
  Store("secret");
  platform::form<frmPassword>().show();
  QWidget& prompt = Shown("Password");
  QTest::keyClicks(prompt.findChild<QLineEdit*>(), "Secret");

  bool checked = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = &Shown("Password");
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    EXPECT_FALSE(prompt.isVisible());
    ExpectFramedAndCentred(*box);
    QStringList texts;
    const QLabel* icon = nullptr;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      texts << label->text();
      if (!label->pixmap().isNull()) {
        icon = label;
      }
    }
    EXPECT_TRUE(texts.contains("Wrong password! Try again!")) << texts.join('|').toStdString();
    ASSERT_NE(icon, nullptr);
    const QImage stop = box->style()
                            ->standardIcon(QStyle::SP_MessageBoxCritical)
                            .pixmap(icon->pixmap().deviceIndependentSize().toSize())
                            .toImage();
    EXPECT_EQ(icon->pixmap().toImage(), stop);
    const auto buttons = box->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text().remove('&'), "OK");
    checked = true;
    QTest::keyClick(buttons.front(), GetParam().key);
    // Should the key leave it open, the close button ends the test.
    QTimer::singleShot(1000, [] {
      if (QWidget* still = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "the key left the message open";
        still->close();
      }
    });
  });
  QTest::mouseClick(prompt.findChildren<QPushButton*>().front(), Qt::LeftButton);
  EXPECT_TRUE(checked);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QApplication::sendPostedEvents();
  EXPECT_FALSE(AnyShown("Password"));
}

INSTANTIATE_TEST_SUITE_P(Keys, LockedMessage,
                         testing::Values(MessageKeyCase{"Return", Qt::Key_Return},
                                         MessageKeyCase{"Space", Qt::Key_Space},
                                         MessageKeyCase{"Escape", Qt::Key_Escape}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PasteCase {
  const char* name;
  std::function<void(QLineEdit&)> paste;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

const PasteCase kPastes[] = {
    {"CtrlV", [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier); }},
    {"ShiftInsert", [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier); }},
    {"Drop",
     [](QLineEdit& e) {
       QMimeData dragged;
       dragged.setText("dropped");
       const QPoint at = e.rect().center();
       QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
       QApplication::sendEvent(&e, &enter);
       // A drag that no one takes on entering is never dropped.
       if (enter.isAccepted()) {
         QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(&e, &drop);
       }
     }},
};

class LockedPaste : public LockedForms, public testing::WithParamInterface<PasteCase> {};

TEST_P(LockedPaste, EntryBoxTakesOnlyWhatIsTyped) {
  QGuiApplication::clipboard()->setText("pasted");
  platform::form<frmPassword>().show();
  auto* entry = Shown("Password").findChild<QLineEdit*>();
  QTest::keyClicks(entry, "typed");
  GetParam().paste(*entry);
  EXPECT_EQ(entry->text(), "typed");
}

INSTANTIATE_TEST_SUITE_P(Ways, LockedPaste, testing::ValuesIn(kPastes),
                         [](const auto& info) { return std::string(info.param.name); });

class SetupPaste : public PasswordForms, public testing::WithParamInterface<PasteCase> {};

// Nothing is locked: the setup dialog's entry box takes a paste as any does.
TEST_P(SetupPaste, EntryBoxTakesIt) {
  platform::form<frmPassSetup>().show();
  QGuiApplication::clipboard()->setText("pasted");
  auto* entry = Shown("Password").findChild<QLineEdit*>();
  GetParam().paste(*entry);
  EXPECT_TRUE(entry->text() == "pasted" || entry->text() == "dropped")
      << entry->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, SetupPaste, testing::ValuesIn(kPastes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
