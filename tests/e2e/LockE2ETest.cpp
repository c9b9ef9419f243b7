#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Desktop.h"
#include "TestClient.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

const char* const kVerifierPattern =
    R"(\$pbkdf2-sha256\$i=600000\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})";
const char* const kLegacySecret = "[Settings]\nPassword=secret\n";
// The saver looks for windows above it four times a second.
constexpr std::chrono::milliseconds kCoverDeadline = 1500ms;

struct WindowManagerCase {
  std::string name;
  bool windowManager;
};

void PrintTo(const WindowManagerCase& c, std::ostream* os) { *os << c.name; }

const auto kWindowManagerCases =
    ::testing::Values(WindowManagerCase{"Bare", false}, WindowManagerCase{"Openbox", true});

std::string windowManagerName(const ::testing::TestParamInfo<WindowManagerCase>& info) {
  return info.param.name;
}

// The saver's window once it holds the keyboard.
std::optional<xcb_window_t> saverWindow(Desktop& desktop) {
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  if (!window || !desktop.waitForKeyboardGrab()) {
    return std::nullopt;
  }
  return window;
}

// Shows the client with the keyboard focus, as a person's work is when the saver starts.
bool showFocused(Desktop& desktop, TestClient& client) {
  if (!client.show()) {
    return false;
  }
  client.focus();
  return desktop.waitForFocus(client.window());
}

struct CloseCase {
  std::string name;
  bool windowManager;
  bool password;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class LockCloseE2ETest : public ::testing::TestWithParam<CloseCase> {};

// A close request is one more way to ask the saver to end: it must ask for the password.
TEST_P(LockCloseE2ETest, EndsOnlyWhereAKeyWould) {
  const CloseCase& c = GetParam();
  Desktop desktop({.windowManager = c.windowManager});
  if (c.password) {
    desktop.home().writeSettings(kLegacySecret);
  }
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = saverWindow(desktop);
  ASSERT_TRUE(window) << saver.output();

  desktop.display().close(*window);
  if (!c.password) {
    EXPECT_EQ(saver.waitExit(), 0) << saver.output();
    return;
  }
  std::optional<xcb_window_t> prompt;
  ASSERT_TRUE(waitFor([&] { return (prompt = desktop.prompt()).has_value(); })) << saver.output();
  EXPECT_TRUE(holdsFor(
      [&] { return saver.running() && !desktop.display().windows("Veltrin").empty(); }, 1s));
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(, LockCloseE2ETest,
                         ::testing::Values(CloseCase{"BareWithPassword", false, true},
                                           CloseCase{"BareWithoutPassword", false, false},
                                           CloseCase{"OpenboxWithPassword", true, true},
                                           CloseCase{"OpenboxWithoutPassword", true, false}),
                         [](const auto& info) { return info.param.name; });

class LockInputE2ETest : public ::testing::TestWithParam<WindowManagerCase> {};

TEST_P(LockInputE2ETest, NoKeyOrClickReachesAnotherClientUntilUnlocked) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  TestClient client(desktop.displayName(), 100, 100);
  ASSERT_TRUE(showFocused(desktop, client));
  const Rect area = display.geometry(client.window());
  const int x = area.x + area.width / 2;
  const int y = area.y + area.height / 2;
  const auto received = [&](int presses) {
    return client.keyPresses() == presses && client.buttonPresses() == presses;
  };
  // The client sees keys and clicks while nothing holds them.
  display.tap('k');
  display.click(x, y);
  ASSERT_TRUE(waitFor([&] { return received(1); }));

  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  // Over the client: the click asks for the password, the keys go into the prompt.
  display.click(x, y);
  std::optional<xcb_window_t> prompt;
  ASSERT_TRUE(waitFor([&] { return (prompt = desktop.prompt()).has_value(); }));
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  const std::string typed = "typed over the client";
  display.type(typed);
  for (std::size_t i = 0; i < typed.size(); ++i) {
    display.tap(key::BackSpace);
  }
  EXPECT_TRUE(holdsFor([&] { return received(1); }, 500ms))
      << "keys " << client.keyPresses() << ", clicks " << client.buttonPresses();

  desktop.answer("secret");
  ASSERT_EQ(saver.waitExit(), 0) << saver.output();
  // The server drops the grabs when it reads the closed connection, which can be
  // after the process has gone; a window manager then hands the focus back.
  ASSERT_TRUE(waitFor([&] { return !display.keyboardGrabbed(); }));
  if (GetParam().windowManager) {
    ASSERT_TRUE(desktop.waitForFocus(client.window()));
  }
  display.click(x, y);
  display.tap('k');
  EXPECT_TRUE(waitFor([&] { return received(2); }))
      << "keys " << client.keyPresses() << ", clicks " << client.buttonPresses();
}

INSTANTIATE_TEST_SUITE_P(, LockInputE2ETest, kWindowManagerCases, windowManagerName);

class LockPromptE2ETest : public ::testing::TestWithParam<WindowManagerCase> {};

// A click on the saver beside the open prompt must leave the prompt taking the keyboard.
TEST_P(LockPromptE2ETest, ClickBesideItKeepsTheKeys) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  desktop.home().writeSettings(kLegacySecret);
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  // On the saver, well below the prompt at the centre.
  desktop.display().click(desktop.centreX(), desktop.centreY() + 200);
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  EXPECT_EQ(desktop.prompt(), prompt);
  EXPECT_FALSE(desktop.messageBox());
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(, LockPromptE2ETest, kWindowManagerCases, windowManagerName);

// The middle of the prompt's entry box, in its client area.
constexpr int kEntryX = 64 + 169 / 2;
constexpr int kEntryY = 8 + 19 / 2;

class LockMenuE2ETest : public ::testing::TestWithParam<WindowManagerCase> {};

// A popup menu takes the grabs while it is open and lets them go when it
// closes, so the entry box offers none: not by its key, nor by a right click.
TEST_P(LockMenuE2ETest, EntryBoxOpensNoMenuThatCouldDropTheGrabs) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  const Rect area = display.geometry(*prompt);
  display.tap(key::Menu);
  display.tap(key::Escape);
  EXPECT_TRUE(holdsFor([&] { return display.keyboardGrabbed(); }, 500ms)) << "after the menu key";
  display.click(area.x + kEntryX, area.y + kEntryY, 3);
  display.tap(key::Escape);
  EXPECT_TRUE(holdsFor([&] { return display.keyboardGrabbed(); }, 500ms)) << "after a right click";
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(, LockMenuE2ETest, kWindowManagerCases, windowManagerName);

// Should the window manager show another desktop, the lock's windows are
// there too: a window that is unmapped can hold no grab.
TEST(LockDesktopE2ETest, SaverAndPromptAreOnEveryDesktop) {
  Desktop desktop({.windowManager = true});
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  display.switchDesktop(1);
  EXPECT_TRUE(holdsFor(
      [&] {
        return !display.windows("Veltrin").empty() && desktop.prompt() == prompt &&
               display.keyboardGrabbed();
      },
      500ms));
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

struct HandBackCase {
  std::string name;
  bool windowManager;
  // Closes the open prompt, or a window that it opens, and leaves the saver.
  std::function<void(Desktop&)> close;
};

void PrintTo(const HandBackCase& c, std::ostream* os) { *os << c.name; }

class LockHandBackE2ETest : public ::testing::TestWithParam<HandBackCase> {};

// When a window of the saver's closes, the keys go back to the saver: not to
// the client that had them before, nor to the window manager, whose desktop
// switch would take the saver off the screen.
TEST_P(LockHandBackE2ETest, KeysStayWithTheSaverWhenItsWindowCloses) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  TestClient client(desktop.displayName(), 100, 100);
  ASSERT_TRUE(showFocused(desktop, client));
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  for (int round = 0; round < 3; ++round) {
    GetParam().close(desktop);
    display.chord({key::Control, key::Alt, key::Right});
    display.type("xyz");
    // The keys reach the saver, which asks for the password again.
    ASSERT_TRUE(waitFor([&] { return (prompt = desktop.prompt()).has_value(); }))
        << "round " << round << ": " << saver.output();
    ASSERT_TRUE(desktop.waitForFocus(*prompt));
  }
  EXPECT_EQ(client.keyPresses(), 0);
  EXPECT_THAT(display.windows("Veltrin"), Not(IsEmpty()));
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, LockHandBackE2ETest, ::testing::ValuesIn([] {
                           const std::function<void(Desktop&)> cancel = [](Desktop& d) {
                             d.display().tap(key::Tab);
                             d.display().tap(key::Tab);
                             d.display().tap(key::Space);
                           };
                           const std::function<void(Desktop&)> wrong = [](Desktop& d) {
                             d.answer("wrong");
                             std::optional<xcb_window_t> box;
                             ASSERT_TRUE(
                                 waitFor([&] { return (box = d.messageBox()).has_value(); }));
                             ASSERT_TRUE(d.waitForFocus(*box));
                             d.display().tap(key::Space);
                           };
                           return std::vector<HandBackCase>{
                               {"BarePromptCancelled", false, cancel},
                               {"BareMessageBoxClosed", false, wrong},
                               {"OpenboxPromptCancelled", true, cancel},
                               {"OpenboxMessageBoxClosed", true, wrong}};
                         }()),
                         [](const auto& info) { return info.param.name; });

struct CoverCase {
  std::string name;
  bool windowManager;
  // The client goes over the open prompt, which must come back on top too.
  bool overPrompt;
  TestClient::Kind kind = TestClient::Kind::Normal;
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

constexpr TestClient::Kind kPopup = TestClient::Kind::Popup;
constexpr TestClient::Kind kOnTop = TestClient::Kind::OnTop;

class LockCoverE2ETest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(LockCoverE2ETest, WindowOverTheSaverIsCoveredAgain) {
  const CoverCase& c = GetParam();
  Desktop desktop({.windowManager = c.windowManager});
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = saverWindow(desktop);
  ASSERT_TRUE(window) << saver.output();
  std::vector<xcb_window_t> guards{*window};
  int x = 100;
  int y = 100;
  if (c.overPrompt) {
    const std::optional<xcb_window_t> prompt = desktop.openPrompt();
    ASSERT_TRUE(prompt);
    guards.push_back(*prompt);
    const Rect area = display.geometry(*prompt);
    x = area.x;
    y = area.y;
  }

  TestClient client(desktop.displayName(), x, y, c.kind);
  const auto covered = [&] {
    const Rect area = display.geometry(client.window());
    for (const xcb_window_t guard : guards) {
      if (!display.stackedAbove(guard, client.window())) {
        return false;
      }
    }
    return display.pixel(area.x + 10, area.y + 10) != TestClient::kColour;
  };
  ASSERT_TRUE(client.show());
  EXPECT_TRUE(waitFor(covered, kCoverDeadline)) << "after the client was mapped";
  client.raise();
  EXPECT_TRUE(waitFor(covered, kCoverDeadline)) << "after the client raised itself";
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, LockCoverE2ETest,
                         ::testing::Values(CoverCase{"Bare", false, false},
                                           CoverCase{"BareOverPrompt", false, true},
                                           CoverCase{"Openbox", true, false},
                                           CoverCase{"OpenboxOverPrompt", true, true},
                                           CoverCase{"BarePopup", false, false, kPopup},
                                           CoverCase{"OpenboxPopup", true, false, kPopup},
                                           CoverCase{"OpenboxPopupOverPrompt", true, true, kPopup},
                                           CoverCase{"OpenboxOnTop", true, false, kOnTop},
                                           CoverCase{"OpenboxOnTopOverPrompt", true, true, kOnTop}),
                         [](const auto& info) { return info.param.name; });

struct ModeCase {
  std::string name;
  // The mode of a settings file there before, if any.
  std::optional<fs::perms> before;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class LockSettingsModeE2ETest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LockSettingsModeE2ETest, OnlyTheOwnerCanReadTheStoredPassword) {
  Desktop desktop;
  const fs::path settings = desktop.home().settingsPath();
  if (GetParam().before) {
    desktop.home().writeSettings("[Settings]\nPassword=oldsecret\n");
    fs::permissions(settings, *GetParam().before);
  }
  ASSERT_TRUE(desktop.storePassword("n3w pass"));
  EXPECT_THAT(desktop.home().storedPassword().value_or(""), MatchesRegex(kVerifierPattern));
  EXPECT_EQ(fs::status(settings).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(, LockSettingsModeE2ETest,
                         ::testing::Values(ModeCase{"NewFile", std::nullopt},
                                           ModeCase{"WorldReadableFile",
                                                    fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read}),
                         [](const auto& info) { return info.param.name; });

// An old plain-text password is replaced by a verifier that still takes it.
TEST(LockLegacyE2ETest, PlainTextBecomesAVerifierOnUnlock) {
  Desktop desktop;
  desktop.home().writeSettings(kLegacySecret);
  for (int round = 0; round < 2; ++round) {
    Program saver = desktop.start({"/S"});
    ASSERT_TRUE(saverWindow(desktop)) << saver.output();
    ASSERT_TRUE(desktop.openPrompt());
    desktop.answer("secret");
    ASSERT_EQ(saver.waitExit(), 0) << saver.output();
    EXPECT_THAT(desktop.home().storedPassword().value_or(""), MatchesRegex(kVerifierPattern))
        << "after round " << round;
  }
}

struct CorruptCase {
  std::string name;
  std::string settings;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class LockCorruptSettingsE2ETest : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(LockCorruptSettingsE2ETest, NeitherCrashesNorHangs) {
  Desktop desktop;
  Display& display = desktop.display();
  desktop.home().writeSettings(GetParam().settings);
  {
    Program saver = desktop.start({"/S"});
    ASSERT_TRUE(saverWindow(desktop)) << saver.output();
    display.tap('k');
    std::optional<xcb_window_t> prompt;
    ASSERT_TRUE(waitFor([&] {
      return !saver.running() || (prompt = desktop.prompt()).has_value();
    })) << "a key neither ended the saver nor asked for a password";
    if (prompt) {
      // Checking a guess against whatever was read answers like any wrong password.
      ASSERT_TRUE(desktop.waitForFocus(*prompt));
      desktop.answer("guess");
      EXPECT_TRUE(waitFor([&] { return desktop.messageBox().has_value(); })) << saver.output();
      EXPECT_TRUE(saver.running()) << saver.output();
    } else {
      EXPECT_EQ(saver.waitExit(0ms), 0) << saver.output();
    }
  }
  for (const auto& [args, title] : {std::pair{"/C", "About"}, std::pair{"/A", "Password"}}) {
    Program dialog = desktop.start({args});
    const std::optional<xcb_window_t> window = display.waitForWindow(title);
    ASSERT_TRUE(window) << args << ": " << dialog.output();
    display.close(*window);
    EXPECT_EQ(dialog.waitExit(), 0) << args << ": " << dialog.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    , LockCorruptSettingsE2ETest,
    ::testing::Values(
        CorruptCase{"BinaryValue", "[Settings]\nPassword=\xff\0\x80\x01\x7f\xfe\n"s},
        CorruptCase{"BinaryEverywhere", "\xff\xfe\0[Settings]\0\nPassword=\xff\0\x80\n\0\xff\xff"s},
        CorruptCase{"MegabyteValue", "[Settings]\nPassword=" + std::string(1 << 20, 'x') + "\n"},
        CorruptCase{"UnterminatedQuote", "[Settings]\nPassword=\"unterminated\n"},
        CorruptCase{"UnclosedGroup", "[Settings\nPassword=secret\n"},
        // A verifier asking for more work than any check can do in time.
        CorruptCase{"HugeIterationCount",
                    "[Settings]\nPassword=\"$pbkdf2-sha256$i=999999999999$"
                    "AAAAAAAAAAAAAAAAAAAAAA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n"}),
    [](const auto& info) { return info.param.name; });

TEST(LockOutputE2ETest, NoPasswordAppearsInTheOutput) {
  Desktop desktop;
  Display& display = desktop.display();
  const std::string password = "Corr3ct Horse";
  const std::string wrong = "Wr0ng Battery";
  Program setup = desktop.start({"/A"});
  const std::optional<xcb_window_t> dialog = display.waitForWindow("Password");
  ASSERT_TRUE(dialog) << setup.output();
  ASSERT_TRUE(desktop.waitForFocus(*dialog));
  desktop.answer(password);
  ASSERT_EQ(setup.waitExit(), 0) << setup.output();

  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer(wrong);
  std::optional<xcb_window_t> box;
  ASSERT_TRUE(waitFor([&] { return (box = desktop.messageBox()).has_value(); }));
  ASSERT_TRUE(desktop.waitForFocus(*box));
  display.tap(key::Space);
  ASSERT_TRUE(waitFor([&] { return display.windows("Password").empty(); }));
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer(password);
  ASSERT_EQ(saver.waitExit(), 0) << saver.output();

  for (const std::string& output : {setup.output(), saver.output()}) {
    EXPECT_THAT(output, Not(HasSubstr(password)));
    EXPECT_THAT(output, Not(HasSubstr(wrong)));
  }
}

}  // namespace
