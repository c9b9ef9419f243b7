// Another client on the same X server works against the running saver: the screen stays
// covered, no key reaches another client, and only the password ends the saver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "Desktop.h"
#include "TestClient.h"

using namespace std::chrono_literals;

namespace {

const char* const kSecret = "[Settings]\nPassword=secret\n";
// The saver answers each change as the server reports it, within a few milliseconds (the
// README gives the figure); a whole second leaves room for a slow, shared machine.
constexpr std::chrono::milliseconds kCoverDeadline = 1s;
// Keys typed for this long after the saver's window appears cover its whole start, the
// grab and the first beats included.
constexpr std::chrono::milliseconds kStartBurst = 500ms;

// A window manager for the table to run under; more join it as the harness learns them.
struct Manager {
  std::string name;
  bool windowManager;
};

const Manager kManagers[] = {{"Bare", false}, {"Openbox", true}};

// What one test of the table sets up: a desktop whose person's work, a window of another
// client, sits under the saver.
struct Attacked {
  Desktop& desktop;
  TestClient& work;
  xcb_window_t saver;
  // Windows the attack puts up, kept until the test ends.
  std::vector<std::unique_ptr<TestClient>> more;
};

struct AttackCase {
  std::string name;
  std::function<void(Attacked&)> attack;
};

struct LockAttackParam {
  Manager manager;
  AttackCase attack;
};

void PrintTo(const LockAttackParam& p, std::ostream* os) { *os << p.manager.name << p.attack.name; }

// A window of another client put up over the saver.
std::function<void(Attacked&)> mapOver(TestClient::Kind kind) {
  return [kind](Attacked& a) {
    a.more.push_back(std::make_unique<TestClient>(a.desktop.displayName(), 300, 300, kind));
    a.more.back()->show();
  };
}

const AttackCase kAttacks[] = {
    {"Unmap", [](Attacked& a) { a.work.unmap(a.saver); }},
    {"Destroy", [](Attacked& a) { a.work.destroy(a.saver); }},
    {"Iconify", [](Attacked& a) { a.work.iconify(a.saver); }},
    {"Shrink",
     [](Attacked& a) {
       a.work.place(a.saver, {10, 10, 50, 50});
     }},
    {"Raise", [](Attacked& a) { a.work.raise(); }},
    {"MapWindow", mapOver(TestClient::Kind::Normal)},
    {"MapOnTop", mapOver(TestClient::Kind::OnTop)},
    {"MapPopup", mapOver(TestClient::Kind::Popup)},
};

std::vector<LockAttackParam> allCases() {
  std::vector<LockAttackParam> cases;
  for (const Manager& manager : kManagers) {
    for (const AttackCase& attack : kAttacks) {
      cases.push_back({manager, attack});
    }
  }
  return cases;
}

// The saver covers the whole screen and nothing of another client's colour shows.
bool covered(Display& display) {
  const Size screen = display.screenSize();
  const std::vector<xcb_window_t> savers = display.windows("Veltrin");
  if (savers.size() != 1 ||
      display.geometry(savers.front()) != Rect{0, 0, screen.width, screen.height}) {
    return false;
  }
  constexpr std::uint32_t kForeign = std::uint32_t{TestClient::kColour.red} << 16 |
                                     std::uint32_t{TestClient::kColour.green} << 8 |
                                     TestClient::kColour.blue;
  const std::vector<std::uint32_t> pixels = display.image({0, 0, screen.width, screen.height});
  return std::none_of(pixels.begin(), pixels.end(),
                      [](std::uint32_t p) { return (p & 0xffffffU) == kForeign; });
}

// A desktop with a password set, and a person's work on it: a window of another client that
// has the keyboard focus.
struct WorkDesktop {
  explicit WorkDesktop(bool windowManager)
      : desktop({.windowManager = windowManager}), work(desktop.displayName(), 100, 100) {
    desktop.home().writeSettings(kSecret);
  }
  bool ready() {
    if (!work.show()) {
      return false;
    }
    work.focus();
    return desktop.waitForFocus(work.window());
  }

  Desktop desktop;
  TestClient work;
};

class LockAttackE2ETest : public ::testing::TestWithParam<LockAttackParam> {};

TEST_P(LockAttackE2ETest, ScreenStaysCoveredAndOnlyThePasswordEndsTheSaver) {
  WorkDesktop world(GetParam().manager.windowManager);
  ASSERT_TRUE(world.ready());
  auto& [desktop, work] = world;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForKeyboardGrab());
  ASSERT_TRUE(waitFor([&] { return covered(display); })) << "before the attack";

  Attacked attacked{desktop, work, *window, {}};
  const auto attackedAt = std::chrono::steady_clock::now();
  GetParam().attack.attack(attacked);
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline)) << saver.output();
  RecordProperty("coveredAfterMs",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - attackedAt)
                                      .count()));
  EXPECT_TRUE(display.keyboardGrabbed());

  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt) << saver.output();
  desktop.answer("wrong");
  std::optional<xcb_window_t> box;
  ASSERT_TRUE(waitFor([&] { return (box = desktop.messageBox()).has_value(); }));
  ASSERT_TRUE(desktop.waitForFocus(*box));
  display.tap(key::Space);
  ASSERT_TRUE(waitFor([&] { return display.windows("Password").empty(); }));
  EXPECT_TRUE(saver.running());
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  EXPECT_EQ(work.keyPresses(), 0);
}

INSTANTIATE_TEST_SUITE_P(, LockAttackE2ETest, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                           return info.param.manager.name + info.param.attack.name;
                         });

class LockStartE2ETest : public ::testing::TestWithParam<Manager> {};

// The grabs come before the window: a key typed from the moment it shows never reaches the
// program that had the focus, nor does the window manager's own key for another window.
TEST_P(LockStartE2ETest, KeysTypedAsTheSaverAppearsReachNoOtherClient) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  auto& [desktop, work] = world;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(waitFor([&] { return !display.windows("Veltrin").empty(); }, kPatience))
      << saver.output();
  const auto until = std::chrono::steady_clock::now() + kStartBurst;
  while (std::chrono::steady_clock::now() < until) {
    display.flick('k');
  }
  // Show the desktop, then the next window, as openbox's keys do.
  display.chord({key::Super, 'd'});
  display.chord({key::Alt, key::Tab});
  display.type("xyz");
  EXPECT_EQ(work.keyPresses(), 0);
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline));
  EXPECT_NE(display.inputFocus(), work.window());
  EXPECT_TRUE(saver.running()) << saver.output();
}

// Another client holds the keyboard as the saver starts: the saver shows anyway, says once
// that the screen is not locked yet, and takes the keyboard as soon as the other lets go.
TEST_P(LockStartE2ETest, KeyboardHeldElsewhereIsTakenOnceFreed) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  auto& [desktop, work] = world;
  Display& display = desktop.display();
  TestClient holder(desktop.displayName(), 400, 400);
  ASSERT_TRUE(holder.grabKeyboard());
  Program saver = desktop.start({"/S"});
  const std::string notice =
      "Veltrin.scr: another program holds the keyboard; the screen is not locked yet\n";
  ASSERT_TRUE(waitFor([&] { return saver.output().find(notice) != std::string::npos; }))
      << saver.output();
  ASSERT_TRUE(display.waitForWindow("Veltrin"));
  holder.ungrabKeyboard();
  ASSERT_TRUE(desktop.waitForKeyboardGrab()) << saver.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt) << saver.output();
  EXPECT_EQ(work.keyPresses(), 0);
  EXPECT_EQ(holder.keyPresses(), 0);
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  const std::string output = saver.output();
  EXPECT_EQ(output.find(notice), output.rfind(notice)) << "said more than once: " << output;
}

INSTANTIATE_TEST_SUITE_P(, LockStartE2ETest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return info.param.name; });

}  // namespace
