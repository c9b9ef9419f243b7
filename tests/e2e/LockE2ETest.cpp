#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "Desktop.h"
#include "Observer.h"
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
// How long the screen must stay as it is to show that nothing comes back: four of the
// saver's restacking beats, and many times the time a window manager or a compositor takes
// to put a window up or to paint it.
constexpr std::chrono::milliseconds kQuietWindow = 1s;

// The saver's window once it holds the keyboard.
std::optional<xcb_window_t> saverWindow(Desktop& desktop) {
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  if (!window || !desktop.waitForGrabs()) {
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

constexpr TestClient::Kind kPopup = TestClient::Kind::Popup;
constexpr TestClient::Kind kOnTop = TestClient::Kind::OnTop;

std::string kindName(TestClient::Kind kind) {
  switch (kind) {
    case TestClient::Kind::Normal:
      return "an ordinary window";
    case TestClient::Kind::Popup:
      return "a popup";
    case TestClient::Kind::OnTop:
      return "a window on top";
    case TestClient::Kind::Dock:
      return "a panel";
  }
  return "?";
}

// The colours the saver draws: its black, and the dot in white or green.
bool saverColour(Rgb colour) { return colour == kBlack || colour == kWhite || colour == kGreen; }

Rgb rgbOf(std::uint32_t pixel) {
  return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel)};
}

bool inside(const Rect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

std::string describe(const Rect& r) {
  std::ostringstream text;
  PrintTo(r, &text);
  return text.str();
}

// What shows on the screen besides the program's pixels: anything the saver does not draw,
// outside the program's windows own, and the given foreign colours inside them. Empty when
// the screen holds nothing else.
std::string strayPixels(Display& display, Size screen, const std::vector<Rect>& own = {},
                        const std::vector<Rgb>& foreign = {}) {
  const std::vector<std::uint32_t> pixels = display.image({0, 0, screen.width, screen.height});
  int count = 0;
  std::ostringstream first;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const Rgb colour = rgbOf(pixels[static_cast<std::size_t>(y) * screen.width + x]);
      const bool ownArea =
          std::any_of(own.begin(), own.end(), [&](const Rect& r) { return inside(r, x, y); });
      const bool stray = ownArea
                             ? std::find(foreign.begin(), foreign.end(), colour) != foreign.end()
                             : !saverColour(colour);
      if (stray && count++ == 0) {
        PrintTo(colour, &first);
        first << " at " << x << "," << y;
      }
    }
  }
  if (count == 0) {
    return {};
  }
  return std::to_string(count) + " pixels not the program's, first " + first.str();
}

int pixelsOf(Display& display, Size screen, Rgb colour) {
  const std::vector<std::uint32_t> pixels = display.image({0, 0, screen.width, screen.height});
  return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                        [&](std::uint32_t p) { return rgbOf(p) == colour; }));
}

// The prompt's entry box, in its client area: its caret blinks, so what the screen shows
// there may lag a moment behind the window's own pixels under a compositor.
constexpr Rect kEntryBox = prompt_layout::kEntry;
constexpr int kEntryX = prompt_layout::MiddleX(kEntryBox);
constexpr int kEntryY = prompt_layout::MiddleY(kEntryBox);

// Why the window does not show on the screen as it draws itself; empty when it does. Nothing
// may lie above it, and the screen there must hold its own pixels (but in a part that blinks),
// which under a compositor says more than the stacking.
std::string hidden(Desktop& desktop, Observer& observer, xcb_window_t window,
                   const Rect& blinking = {}) {
  const Rect area = desktop.display().geometry(window);
  if (area.width == 0) {
    return "not mapped";
  }
  const std::vector<Rect> above = observer.overlapping(window);
  if (!above.empty()) {
    return std::to_string(above.size()) + " windows above it, first " + describe(above.front());
  }
  const std::vector<std::uint32_t> own = observer.contents(window, area.size());
  const std::vector<std::uint32_t> shown = desktop.display().image(area);
  if (own.size() != shown.size()) {
    return "its contents cannot be read";
  }
  int differing = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const int x = static_cast<int>(i % area.width);
    const int y = static_cast<int>(i / area.width);
    differing += !inside(blinking, x, y) && (own[i] & 0xffffffU) != (shown[i] & 0xffffffU) ? 1 : 0;
  }
  if (differing > 0) {
    return std::to_string(differing) + " of its pixels show something else on the screen";
  }
  // A window that draws nothing shows the same whatever covers it.
  if (std::all_of(own.begin(), own.end(),
                  [&](std::uint32_t p) { return (p & 0xffffffU) == (own.front() & 0xffffffU); })) {
    return "it is blank";
  }
  return {};
}

// Waits until what() is empty; its last answer otherwise.
template <typename What>
std::string waitForNothing(What what, std::chrono::milliseconds timeout = kPatience) {
  std::string last;
  waitFor([&] { return (last = what()).empty(); }, timeout);
  return last;
}

// True if what() stays empty for the quiet window; last holds the answer that was not.
template <typename What>
bool staysNothing(What what, std::string& last) {
  return holdsFor([&] { return (last = what()).empty(); }, kQuietWindow);
}

std::string sessionCaseName(const ::testing::TestParamInfo<Session>& info) {
  return std::string(sessionName(info.param));
}

const auto kSessions = ::testing::Values(Session::Bare, Session::Openbox, Session::Xfwm4,
                                         Session::I3, Session::Awesome, Session::OpenboxPicom);

// The lock's checks, each run under every session: a desktop as people have it, with a
// panel and an "always on top" window up before the saver starts.
class LockTable : public ::testing::TestWithParam<Session> {
 protected:
  LockTable() : desktop_({.session = GetParam()}), observer_(desktop_.displayName()) {
    desktop_.home().writeSettings(kLegacySecret);
  }

  Display& display() { return desktop_.display(); }
  Size screen() { return display().screenSize(); }
  bool isBare() const { return GetParam() == Session::Bare; }

  // The panel and the window on top, shown on the screen: the harness must see them before
  // it can say that the saver hides them.
  // GNOME Shell draws its own bar over a panel at the top.
  void putUpPanelAndOnTop() {
    onTop_ = std::make_unique<TestClient>(desktop_.displayName(), 300, 300, kOnTop);
    std::vector<TestClient*> clients{onTop_.get()};
    if (GetParam() != Session::GnomeShell) {
      panel_ = std::make_unique<TestClient>(desktop_.displayName(), 0, 0, TestClient::Kind::Dock);
      clients.push_back(panel_.get());
    }
    for (TestClient* client : clients) {
      ASSERT_TRUE(client->show());
      ASSERT_TRUE(waitFor([&] { return pixelsOf(display(), screen(), client->colour()) > 0; }))
          << "the " << (client == panel_.get() ? "panel" : "window on top") << " never showed";
    }
  }

  void startSaver() {
    saver_.emplace(desktop_.displayName(), desktop_.home(), std::vector<std::string>{"/S"});
    window_ = display().waitForWindow("Veltrin");
    ASSERT_TRUE(window_) << "the saver's window is not mapped: " << saver_->output();
    ASSERT_TRUE(desktop_.waitForGrabs()) << "the saver does not hold both grabs";
  }

  // Nothing but the saver's pixels on the screen, outside the open windows of the program
  // and the frames it draws around them.
  std::string stray(const std::vector<xcb_window_t>& own = {}) {
    std::vector<Rect> areas;
    for (const xcb_window_t window : own) {
      if (const std::optional<Rect> area = observer_.ownTopLevel(window)) {
        areas.push_back(*area);
      }
    }
    return strayPixels(display(), screen(), areas, {TestClient::kColour, TestClient::kPanelColour});
  }

  std::optional<xcb_window_t> waitForMessageBox() {
    std::optional<xcb_window_t> box;
    if (!waitFor([&] { return (box = desktop_.messageBox()).has_value(); })) {
      return std::nullopt;
    }
    return box;
  }

  Desktop desktop_;
  Observer observer_;
  std::unique_ptr<TestClient> panel_;
  std::unique_ptr<TestClient> onTop_;
  std::optional<Program> saver_;
  std::optional<xcb_window_t> window_;
};

// A client mapped, then raised, over the given windows of the program goes under them again.
// The caller keeps the client until its case ends: the server may give the next client's
// window the same id, and a window manager still busy with this one would take the new
// window for it.
std::unique_ptr<TestClient> expectCoveredAgain(Desktop& desktop,
                                               const std::vector<xcb_window_t>& own, int x, int y,
                                               TestClient::Kind kind, const std::string& what) {
  Display& display = desktop.display();
  auto kept = std::make_unique<TestClient>(desktop.displayName(), x, y, kind);
  TestClient& client = *kept;
  // A tiling manager may keep a new window unmapped behind a full-screen one: then only the
  // screen can tell.
  const bool mapped = client.show(kCoverDeadline);
  const auto covered = [&]() -> std::string {
    for (const xcb_window_t window : own) {
      if (mapped && !display.stackedAbove(window, client.window())) {
        return "the client is above a window of the program";
      }
    }
    return pixelsOf(display, display.screenSize(), TestClient::kColour) > 0 ? "the client shows"
                                                                            : "";
  };
  EXPECT_EQ(waitForNothing(covered, kCoverDeadline), "") << what << ", after it was mapped";
  client.raise();
  EXPECT_EQ(waitForNothing(covered, kCoverDeadline), "") << what << ", after it raised itself";
  return kept;
}

TEST_P(LockTable, Covered) {
  ASSERT_NO_FATAL_FAILURE(putUpPanelAndOnTop());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  std::string last;
  EXPECT_EQ(waitForNothing([&] { return stray(); }, kCoverDeadline), "");
  EXPECT_TRUE(staysNothing([&] { return stray(); }, last)) << last;
  // The whole screen, with no frame: the dot is at its centre.
  EXPECT_EQ(display().geometry(*window_), (Rect{0, 0, screen().width, screen().height}));

  std::vector<std::unique_ptr<TestClient>> clients;
  for (const TestClient::Kind kind : {TestClient::Kind::Normal, kPopup, kOnTop}) {
    clients.push_back(expectCoveredAgain(desktop_, {*window_}, 100, 100, kind, kindName(kind)));
  }
  // Should the window manager show another desktop, the saver is there too: a window that
  // is unmapped holds no grab.
  display().switchDesktop(1);
  EXPECT_TRUE(staysNothing(
      [&]() -> std::string {
        if (!display().inputGrabbed()) {
          return "the keyboard and the pointer are not both grabbed";
        }
        return stray();
      },
      last))
      << "after a switch to another desktop: " << last;
  EXPECT_TRUE(saver_->running());
}

TEST_P(LockTable, NoKeyOrClickReachesAnotherClient) {
  TestClient client(desktop_.displayName(), 100, 100);
  ASSERT_TRUE(showFocused(desktop_, client));
  const Rect area = display().geometry(client.window());
  const int x = area.x + area.width / 2;
  const int y = area.y + area.height / 2;
  const auto received = [&](int presses) {
    return client.keyPresses() == presses && client.buttonPresses() == presses;
  };
  // The client sees keys and clicks while nothing holds them.
  display().tap('k');
  display().click(x, y);
  ASSERT_TRUE(waitFor([&] { return received(1); }));

  ASSERT_NO_FATAL_FAILURE(startSaver());
  // Over the client: the click asks for the password, the keys go into the prompt.
  display().click(x, y);
  std::optional<xcb_window_t> prompt;
  ASSERT_TRUE(waitFor([&] { return (prompt = desktop_.prompt()).has_value(); }));
  ASSERT_TRUE(desktop_.waitForFocus(*prompt));
  const std::string typed = "typed over the client";
  display().type(typed);
  for (std::size_t i = 0; i < typed.size(); ++i) {
    display().tap(key::BackSpace);
  }
  EXPECT_TRUE(holdsFor([&] { return received(1); }, kQuietWindow))
      << "keys " << client.keyPresses() << ", clicks " << client.buttonPresses();

  desktop_.answer("secret");
  ASSERT_EQ(saver_->waitExit(), 0) << saver_->output();
  // The server drops the grabs when it reads the closed connection, which can be
  // after the process has gone; a window manager then hands the focus back.
  ASSERT_TRUE(waitFor([&] { return display().inputFree(); }));
  if (!isBare()) {
    ASSERT_TRUE(desktop_.waitForFocus(client.window()));
  }
  display().click(x, y);
  display().tap('k');
  EXPECT_TRUE(waitFor([&] { return received(2); }))
      << "keys " << client.keyPresses() << ", clicks " << client.buttonPresses();
}

TEST_P(LockTable, PromptShowsAndTakesThePassword) {
  ASSERT_NO_FATAL_FAILURE(putUpPanelAndOnTop());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  ASSERT_TRUE(desktop_.waitForSaverFocus());
  display().tap('a');
  std::optional<xcb_window_t> prompt;
  ASSERT_TRUE(waitFor([&] { return (prompt = desktop_.prompt()).has_value(); }))
      << "no prompt is mapped";
  EXPECT_EQ(waitForNothing([&] { return hidden(desktop_, observer_, *prompt, kEntryBox); }), "");
  ASSERT_TRUE(desktop_.waitForFocus(*prompt));

  // A click on the saver beside the prompt leaves the prompt taking the keyboard.
  display().click(desktop_.centreX(), desktop_.centreY() + 200);
  ASSERT_TRUE(desktop_.waitForFocus(*prompt));
  EXPECT_EQ(desktop_.prompt(), prompt);
  EXPECT_FALSE(desktop_.messageBox());
  // A popup menu would take the grabs while open and drop them when it closes, so the entry
  // box offers none: not by its key, nor by a right click.
  const Rect area = display().geometry(*prompt);
  display().tap(key::Menu);
  display().tap(key::Escape);
  EXPECT_TRUE(holdsFor([&] { return display().inputGrabbed(); }, kQuietWindow))
      << "after the menu key";
  display().click(area.x + kEntryX, area.y + kEntryY, 3);
  display().tap(key::Escape);
  EXPECT_TRUE(holdsFor([&] { return display().inputGrabbed(); }, kQuietWindow))
      << "after a right click";
  // On another desktop the prompt is still there and still has the keys.
  display().switchDesktop(1);
  std::string last;
  EXPECT_TRUE(staysNothing(
      [&]() -> std::string {
        if (desktop_.prompt() != prompt || !display().inputGrabbed()) {
          return "the prompt or the grab went";
        }
        return hidden(desktop_, observer_, *prompt, kEntryBox);
      },
      last))
      << "after a switch to another desktop: " << last;
  ASSERT_TRUE(desktop_.waitForFocus(*prompt));
  desktop_.answer("secret");
  EXPECT_EQ(saver_->waitExit(), 0) << saver_->output();
}

TEST_P(LockTable, MessageShows) {
  ASSERT_NO_FATAL_FAILURE(putUpPanelAndOnTop());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  const std::optional<xcb_window_t> prompt = desktop_.openPrompt();
  ASSERT_TRUE(prompt) << "no prompt with the focus";
  desktop_.answer("wrong");
  const std::optional<xcb_window_t> box = waitForMessageBox();
  ASSERT_TRUE(box) << "no message is mapped";
  EXPECT_EQ(waitForNothing([&] { return hidden(desktop_, observer_, *box); }), "");
  ASSERT_TRUE(desktop_.waitForFocus(*box));
  display().tap(key::Space);
  EXPECT_TRUE(waitFor([&] { return !desktop_.messageBox(); }));
  EXPECT_TRUE(saver_->running());
}

TEST_P(LockTable, NothingElseShowsWithThePromptOrTheMessage) {
  ASSERT_NO_FATAL_FAILURE(putUpPanelAndOnTop());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  const std::optional<xcb_window_t> prompt = desktop_.openPrompt();
  ASSERT_TRUE(prompt) << "no prompt with the focus";
  std::string last;
  EXPECT_EQ(waitForNothing([&] { return stray({*prompt}); }, kCoverDeadline), "")
      << "with the prompt";
  EXPECT_TRUE(staysNothing([&] { return stray({*prompt}); }, last)) << "with the prompt: " << last;

  // Clients put up over the prompt go under it again.
  const Rect area = display().geometry(*prompt);
  std::vector<std::unique_ptr<TestClient>> clients;
  for (const TestClient::Kind kind : {TestClient::Kind::Normal, kPopup, kOnTop}) {
    clients.push_back(expectCoveredAgain(desktop_, {*window_, *prompt}, area.x, area.y, kind,
                                         kindName(kind) + " over the prompt"));
  }

  ASSERT_TRUE(desktop_.waitForFocus(*prompt));
  desktop_.answer("wrong");
  const std::optional<xcb_window_t> box = waitForMessageBox();
  ASSERT_TRUE(box) << "no message is mapped";
  const auto withMessage = [&] {
    std::vector<xcb_window_t> own{*box};
    if (const std::optional<xcb_window_t> still = desktop_.prompt()) {
      own.push_back(*still);
    }
    return stray(own);
  };
  EXPECT_EQ(waitForNothing(withMessage, kCoverDeadline), "") << "with the message";
  EXPECT_TRUE(staysNothing(withMessage, last)) << "with the message: " << last;
}

// Every way out of the prompt but the right password leaves the saver locked, with the keys:
// not with the client that had them before, nor with the window manager, whose desktop
// switch would take the saver off the screen.
TEST_P(LockTable, OnlyTheRightPasswordEndsIt) {
  TestClient client(desktop_.displayName(), 100, 100);
  ASSERT_TRUE(showFocused(desktop_, client));
  ASSERT_NO_FATAL_FAILURE(startSaver());
  // A close request is one more way to ask the saver to end: it asks for the password.
  display().close(*window_);
  std::optional<xcb_window_t> prompt;
  ASSERT_TRUE(waitFor([&] { return (prompt = desktop_.prompt()).has_value(); }))
      << "no prompt after a close request: " << saver_->output();
  EXPECT_TRUE(holdsFor([&] { return saver_->running() && !display().windows("Veltrin").empty(); },
                       kQuietWindow));
  ASSERT_TRUE(desktop_.waitForFocus(*prompt));

  const auto cancel = [&] {
    display().tap(key::Tab);
    display().tap(key::Tab);
    display().tap(key::Space);
  };
  const auto wrong = [&] {
    desktop_.answer("wrong");
    const std::optional<xcb_window_t> box = waitForMessageBox();
    ASSERT_TRUE(box) << "no message";
    ASSERT_TRUE(desktop_.waitForFocus(*box));
    display().tap(key::Space);
  };
  const std::string typed = "xyz";
  for (const auto& [way, close] : {std::pair{"cancelled", std::function<void()>(cancel)},
                                   std::pair{"wrong password", std::function<void()>(wrong)}}) {
    for (int round = 0; round < 3; ++round) {
      ASSERT_NO_FATAL_FAILURE(close()) << way;
      // Typing starts once the keys are back with the saver, as a person sees it.
      ASSERT_TRUE(waitFor([&] {
        return !desktop_.prompt() && !desktop_.messageBox() && display().inputFocus() == *window_;
      })) << way
          << ", round " << round << ": the prompt or the message stays, or has the keys";
      display().chord({key::Control, key::Alt, key::Right});
      display().type(typed);
      // The keys reach the saver, which asks for the password again.
      ASSERT_TRUE(waitFor([&] { return (prompt = desktop_.prompt()).has_value(); }))
          << way << ", round " << round << ": " << saver_->output();
      ASSERT_TRUE(desktop_.waitForFocus(*prompt)) << way << ", round " << round;
    }
  }
  EXPECT_EQ(client.keyPresses(), 0);
  EXPECT_THAT(display().windows("Veltrin"), Not(IsEmpty()));
  // Whatever came after the key that opened the prompt went into its entry box.
  for (std::size_t i = 0; i < typed.size(); ++i) {
    display().tap(key::BackSpace);
  }
  desktop_.answer("secret");
  EXPECT_EQ(saver_->waitExit(), 0) << saver_->output();
}

// Without a password a close request ends the saver, as a key would.
TEST_P(LockTable, CloseRequestEndsItWithoutAPassword) {
  std::filesystem::remove(desktop_.home().settingsPath());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  display().close(*window_);
  EXPECT_EQ(saver_->waitExit(), 0) << saver_->output();
}

INSTANTIATE_TEST_SUITE_P(, LockTable, kSessions, sessionCaseName);

// Xfwm4's compositor started again while the saver runs draws the whole desktop as it holds
// it, the saver's windows being on top of the stack or not: they stay above what it draws.
class LockCompositorRestartE2ETest : public LockTable {
 protected:
  // Nothing but the saver's pixels, right after the step and for the quiet window after.
  void expectCovered(const std::string& step) {
    std::string last;
    EXPECT_EQ(waitForNothing([&] { return stray(); }, kCoverDeadline), "") << step;
    EXPECT_TRUE(staysNothing([&] { return stray(); }, last)) << step << ": " << last;
  }
  bool setCompositing(bool on) {
    return desktop_.session()
        .run({"xfconf-query", "-c", "xfwm4", "-p", "/general/use_compositing", "-s",
              on ? "true" : "false"})
        .has_value();
  }
};

TEST_P(LockCompositorRestartE2ETest, DesktopStaysCovered) {
  ASSERT_NO_FATAL_FAILURE(putUpPanelAndOnTop());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  expectCovered("at the start");
  ASSERT_TRUE(setCompositing(false));
  ASSERT_TRUE(waitFor([&] { return !observer_.selectionOwned("_NET_WM_CM_S0"); }))
      << "the compositor did not stop";
  expectCovered("with the compositor stopped");
  ASSERT_TRUE(setCompositing(true));
  ASSERT_TRUE(waitFor([&] { return observer_.selectionOwned("_NET_WM_CM_S0"); }))
      << "the compositor did not start again";
  expectCovered("with the compositor started again");
  desktop_.session().replaceXfwm4();
  expectCovered("after xfwm4 --replace");
  EXPECT_TRUE(saver_->running());
}

INSTANTIATE_TEST_SUITE_P(, LockCompositorRestartE2ETest, ::testing::Values(Session::Xfwm4),
                         sessionCaseName);

// A window another program opens, and a notification, while the saver runs. Some compositors
// draw the desktop above the saver for a moment then, their shelf and "always on top" windows
// for good, and their notifications over it, the saver made translucent (Enlightenment); or a
// new popup above it for seconds, whatever the stack of windows says (GNOME Shell).
class LockDesktopE2ETest : public LockTable {};

TEST_P(LockDesktopE2ETest, NewWindowAndNotificationStayUnder) {
  ASSERT_NO_FATAL_FAILURE(putUpPanelAndOnTop());
  ASSERT_NO_FATAL_FAILURE(startSaver());
  std::string last;
  EXPECT_EQ(waitForNothing([&] { return stray(); }, kCoverDeadline), "");
  std::vector<std::unique_ptr<TestClient>> clients;
  for (const TestClient::Kind kind : {TestClient::Kind::Normal, kPopup}) {
    clients.push_back(std::make_unique<TestClient>(desktop_.displayName(), 200, 200, kind));
    clients.back()->show(kCoverDeadline);
    EXPECT_TRUE(staysNothing([&] { return stray(); }, last)) << kindName(kind) << ": " << last;
  }
  ASSERT_TRUE(desktop_.session().run({"notify-send", "Veltrin test", "while locked"}));
  EXPECT_TRUE(staysNothing([&] { return stray(); }, last)) << "a notification: " << last;
  EXPECT_TRUE(saver_->running());
}

INSTANTIATE_TEST_SUITE_P(, LockDesktopE2ETest,
                         ::testing::Values(Session::Enlightenment, Session::GnomeShell),
                         sessionCaseName);

// A notification that comes while the saver runs goes under it, even where a compositor
// paints the screen from its own copy of each window.
class LockNotificationE2ETest : public ::testing::TestWithParam<Session> {};

TEST_P(LockNotificationE2ETest, NotificationIsCovered) {
  Desktop desktop({.session = GetParam()});
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  desktop.session().startNotifications();
  // The colour of the notifications in the session's dunstrc.
  constexpr Rgb kNotification{0, 255, 255};
  const auto notify = [&](const std::string& text) {
    return desktop.session().run({"notify-send", "Veltrin test", text}).has_value();
  };
  ASSERT_TRUE(notify("before the saver"));
  ASSERT_TRUE(waitFor([&] { return pixelsOf(display, display.screenSize(), kNotification) > 0; }))
      << "the notification never showed";

  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  const auto stray = [&] { return strayPixels(display, display.screenSize()); };
  std::string last;
  EXPECT_EQ(waitForNothing(stray, kCoverDeadline), "") << "the notification from before";
  ASSERT_TRUE(notify("while the saver runs"));
  EXPECT_EQ(waitForNothing(stray, kCoverDeadline), "") << "a new notification";
  EXPECT_TRUE(staysNothing(stray, last)) << last;
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, LockNotificationE2ETest,
                         ::testing::Values(Session::Openbox, Session::Xfwm4), sessionCaseName);

// Two monitors on Xorg's dummy driver: each is covered, and after one is unplugged and
// plugged back in the open prompt is still above the covers and takes the keys.
class LockMonitorsE2ETest : public ::testing::TestWithParam<Session> {};

TEST_P(LockMonitorsE2ETest, BothCoveredAndThePromptStaysOnTopWhenOneComesBack) {
  Desktop desktop({.session = GetParam(), .twoMonitors = true});
  Observer observer(desktop.displayName());
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  const Size both{2048, 768};
  ASSERT_EQ(observer.screenSize(), both);
  // The root in a colour of its own, so that a monitor nothing covers shows it.
  ASSERT_TRUE(desktop.session().run({"xsetroot", "-solid", "#0000ff"}));
  TestClient left(desktop.displayName(), 100, 100);
  TestClient right(desktop.displayName(), 1124, 100);
  ASSERT_TRUE(left.show());
  ASSERT_TRUE(right.show());
  ASSERT_NE(strayPixels(display, both), "");

  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  EXPECT_EQ(waitForNothing([&] { return strayPixels(display, both); }, kCoverDeadline), "");
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt) << "no prompt with the focus";
  // The focus comes before the paint.
  ASSERT_EQ(waitForNothing([&] { return hidden(desktop, observer, *prompt, kEntryBox); }), "")
      << "before a monitor went";

  const auto xrandr = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xrandr"};
    argv.insert(argv.end(), args.begin(), args.end());
    return desktop.session().run(argv);
  };
  const auto monitors = [&](int count) {
    return xrandr({"--listmonitors"})
        .value_or("")
        .starts_with("Monitors: " + std::to_string(count));
  };
  // A new connection: the size a connection is given at its start is out of date. Whatever
  // frames the prompt is the table's concern, not this case's.
  Display after(desktop.displayName());
  const auto lockHolds = [&]() -> std::string {
    if (display.inputFocus() != *prompt) {
      return "the prompt lost the focus";
    }
    if (std::string why = hidden(desktop, observer, *prompt, kEntryBox); !why.empty()) {
      return "the prompt: " + why;
    }
    return strayPixels(after, both, {observer.frame(*prompt)},
                       {TestClient::kColour, Rgb{0, 0, 255}});
  };
  // Each monitor in turn goes, then comes back where it was: the one beside the dot, then
  // the one that shows it.
  for (const auto& [output, back] :
       {std::pair{"DUMMY1", std::vector<std::string>{"--right-of", "DUMMY0"}},
        std::pair{"DUMMY0", std::vector<std::string>{"--left-of", "DUMMY1", "--primary"}}}) {
    ASSERT_TRUE(xrandr({"--output", output, "--off"}));
    ASSERT_TRUE(waitFor([&] { return monitors(1); }));
    std::vector<std::string> plug{"--output", output, "--auto"};
    plug.insert(plug.end(), back.begin(), back.end());
    ASSERT_TRUE(xrandr(plug));
    ASSERT_TRUE(waitFor([&] { return monitors(2) && observer.screenSize() == both; }));
    std::string last;
    EXPECT_EQ(waitForNothing(lockHolds, kCoverDeadline), "") << output << " came back";
    // The saver sees the new layout at once; whatever it does about it happens in this time.
    EXPECT_TRUE(staysNothing(lockHolds, last)) << output << " came back: " << last;
  }
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

// The right monitor set to a smaller mode leaves part of the root on no monitor, below it:
// a picture of the screen still shows what lies there, and the saver covers it too.
TEST_P(LockMonitorsE2ETest, MonitorsOfDifferentSizesLeaveNoGapUncovered) {
  Desktop desktop({.session = GetParam(), .twoMonitors = true});
  Observer observer(desktop.displayName());
  ASSERT_TRUE(desktop.session().run({"xsetroot", "-solid", "#0000ff"}));
  TestClient below(desktop.displayName(), 1100, 620);
  ASSERT_TRUE(below.show());
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(saverWindow(desktop)) << saver.output();
  ASSERT_TRUE(desktop.session().run({"xrandr", "--output", "DUMMY1", "--mode", "800x600"}));
  ASSERT_TRUE(waitFor([&] {
    return desktop.session().run({"xrandr", "--listmonitors"}).value_or("").find(" 800/") !=
           std::string::npos;
  }));
  // A new connection: the size a connection is given at its start is out of date.
  Display after(desktop.displayName());
  const Size screen = observer.screenSize();
  ASSERT_GT(screen.height, 600);
  const auto bare = [&] { return strayPixels(after, screen); };
  EXPECT_EQ(waitForNothing(bare, kCoverDeadline), "");
  std::string last;
  EXPECT_TRUE(staysNothing(bare, last)) << last;
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, LockMonitorsE2ETest, ::testing::Values(Session::Bare, Session::Openbox),
                         sessionCaseName);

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
    ASSERT_TRUE(desktop.waitForSaverFocus());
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
