#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <tuple>

#include "platform/CommandButton.h"
#include "platform/Form.h"
#include "platform/FormTest.h"
#include "platform/TextBox.h"
#include "platform/Timer.h"

using namespace std::chrono_literals;

namespace {

// Long enough for a nested loop, or the test, to go through everything queued
// before and during it, a button's 100 ms animated click included.
constexpr std::chrono::milliseconds kQueueDrained = 300ms;

// A window whose first button runs what the test gives it; the second button,
// the timer and the window's own input only count.
class Fixture : public platform::Form {
 public:
  Fixture()
      : platform::Form({.title = "Fixture", .clientWidthTwips = 3600, .clientHeightTwips = 1000}),
        txtEntry(*this, {120, 120, 2535, 285}, 40),
        Timer1(*this, 1, [] { ++ticks; }),
        cmdFirst(*this, "First", {120, 480, 855, 375}, [this] { first(*this); }),
        cmdSecond(*this, "Second", {2640, 480, 855, 375}, [] { ++clicks; }) {}
  ~Fixture() override { ++destroyed; }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  Fixture(Fixture&&) = delete;
  Fixture& operator=(Fixture&&) = delete;

  static inline std::function<void(Fixture&)> first;
  static inline int clicks = 0;
  static inline int inputs = 0;
  static inline int ticks = 0;
  static inline int typed = 0;  // characters in the entry box after the nested loop
  static inline int destroyed = 0;

  platform::TextBox txtEntry;
  platform::Timer Timer1;

 protected:
  void onInput(platform::Input /*input*/) override { ++inputs; }

 private:
  platform::CommandButton cmdFirst;
  platform::CommandButton cmdSecond;
};

QWidget& Window() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowTitle() == "Fixture") {
      return *top;
    }
  }
  throw std::runtime_error("no fixture window");
}

QPushButton& Button(int index) { return *Window().findChildren<QPushButton*>().at(index); }

void PressFirst() { QTest::mouseClick(&Button(0), Qt::LeftButton); }

// What a message box or a modal show does meanwhile: a loop of its own that
// runs the queued calls and the deferred deletes.
void RunNestedLoop() {
  QEventLoop loop;
  QTimer::singleShot(kQueueDrained, &loop, &QEventLoop::quit);
  loop.exec();
}

struct NestedCase {
  const char* name;
  std::function<void(Fixture&)> handler;
};

void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }

// Each case starts from no Fixture window and from zero counts.
class Lifetime : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Fixture::first = nullptr;
    Fixture::clicks = Fixture::inputs = Fixture::ticks = Fixture::typed = Fixture::destroyed = 0;
  }
};

class NestedLoopInHandler : public Lifetime, public testing::WithParamInterface<NestedCase> {};

TEST_P(NestedLoopInHandler, FormOutlivesItsHandler) {
  int destroyedInHandler = -1;
  Fixture::first = [&](Fixture& form) {
    GetParam().handler(form);
    RunNestedLoop();
    destroyedInHandler = Fixture::destroyed;
    // Under AddressSanitizer, a use after free fails.
    form.setTitle(form.txtEntry.takeText().view());
  };
  platform::form<Fixture>().show();
  PressFirst();
  EXPECT_EQ(destroyedInHandler, 0);
  EXPECT_EQ(platform::Form::loadedCount(), 0);
  // Back where the click came from, it goes.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Fixture::destroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NestedLoopInHandler,
    testing::Values(NestedCase{"UnloadedBeforeTheLoop", [](Fixture& form) { form.unload(); }},
                    NestedCase{
                        "UnloadedByACallQueuedForTheLoop",
                        [](Fixture& form) { QTimer::singleShot(0, [&form] { form.unload(); }); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct QueuedCase {
  const char* name;
  std::function<void()> queue;
  const int* count;  // what the input runs
};

void PrintTo(const QueuedCase& c, std::ostream* os) { *os << c.name; }

void PostClick(QWidget& widget) {
  const QPointF centre = QRectF(widget.rect()).center();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QApplication::postEvent(
        &widget, new QMouseEvent(type, centre, widget.mapToGlobal(centre), Qt::LeftButton,
                                 type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                 Qt::NoModifier));
  }
}

void PostKey(QWidget& widget, Qt::Key key, const QString& text) {
  QApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
  QApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// The input was queued for the window before the first button's handler ran;
// the handler unloads the window (or, to show that the input clicks, not).
class QueuedInput : public Lifetime,
                    public testing::WithParamInterface<std::tuple<QueuedCase, bool>> {};

TEST_P(QueuedInput, ReachesNoHandlerOfAnUnloadedForm) {
  const auto& [input, unload] = GetParam();
  Fixture::first = [unload = unload](Fixture& form) {
    if (unload) {
      form.unload();
    }
    RunNestedLoop();
    Fixture::typed = static_cast<int>(form.txtEntry.takeText().view().size());
  };
  platform::form<Fixture>().show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  Fixture::inputs = 0;  // what showing it brought
  input.queue();
  PressFirst();
  if (unload) {
    EXPECT_EQ(*input.count, 0);
  } else {
    EXPECT_GT(*input.count, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QueuedInput,
    testing::Combine(
        testing::Values(
            QueuedCase{"ClickOnAButton", [] { PostClick(Button(1)); }, &Fixture::clicks},
            QueuedCase{"SpaceOnAButton", [] { PostKey(Button(1), Qt::Key_Space, " "); },
                       &Fixture::clicks},
            QueuedCase{"AnimatedClick", [] { Button(1).animateClick(); }, &Fixture::clicks},
            QueuedCase{"KeyInTheEntry",
                       [] { PostKey(*Window().findChild<QLineEdit*>(), Qt::Key_A, "a"); },
                       &Fixture::typed},
            QueuedCase{"TimerTick", [] { platform::form<Fixture>().Timer1.enable(); },
                       &Fixture::ticks},
            QueuedCase{"KeyOnTheWindow", [] { PostKey(Window(), Qt::Key_A, "a"); },
                       &Fixture::inputs}),
        testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "Unloaded" : "Loaded");
    });

}  // namespace
