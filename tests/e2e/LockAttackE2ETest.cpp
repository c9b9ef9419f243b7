// Another client on the same X server works against the running saver: the screen stays
// covered, no key reaches another client, and only the password ends the saver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/composite.h>
#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Child.h"
#include "Desktop.h"
#include "TestClient.h"

using namespace std::chrono_literals;

namespace {

const char* const kSecret = "[Settings]\nPassword=secret\n";
// The saver answers each change as the server reports it, within a few milliseconds
// (docs/performance.md gives the figure); a whole second leaves room for a slow, shared machine.
constexpr std::chrono::milliseconds kCoverDeadline = 1s;
// Keys typed for this long after the saver's window appears cover its whole start, the
// grab and the first beats included.
constexpr std::chrono::milliseconds kStartBurst = 500ms;

// A window manager for the table to run under; more join it as the harness learns them.
struct Manager {
  std::string name;
  bool windowManager;
};

void PrintTo(const Manager& m, std::ostream* os) { *os << m.name; }

const Manager kManagers[] = {{"Bare", false}, {"Openbox", true}};

// Another client's unmapped window that takes the saver in: inside it, the saver shows
// nowhere. It lasts until the test ends, since the server would destroy the saver with it.
class Adopter {
 public:
  Adopter(const std::string& displayName, xcb_window_t saver)
      : c_(xcb_connect(displayName.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_window_t parent = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_reparent_window(c_, saver, parent, 0, 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~Adopter() { xcb_disconnect(c_); }
  Adopter(const Adopter&) = delete;
  Adopter& operator=(const Adopter&) = delete;

 private:
  xcb_connection_t* c_;
};

// Another client makes one request over and over, as fast as the server takes it, until it
// ends.
class Pest {
 public:
  Pest(const std::string& displayName, std::function<void(xcb_connection_t*)> request)
      : c_(xcb_connect(displayName.c_str(), nullptr)),
        thread_([this, request = std::move(request)] {
          while (!stop_) {
            request(c_);
            if (++rounds_ % 64 == 0) {
              // Now and then a round trip, so that the requests do not pile up unread.
              std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
            }
          }
        }) {}
  ~Pest() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(c_);
  }
  Pest(const Pest&) = delete;
  Pest& operator=(const Pest&) = delete;

  // Requests made so far.
  long rounds() const { return rounds_; }

 private:
  xcb_connection_t* c_;
  std::atomic<bool> stop_{false};
  std::atomic<long> rounds_{0};
  std::thread thread_;
};

// Another client hands the saver to the window manager, then unmaps it: mapped again as it
// now is, the saver would be the window manager's to frame, place and stack.
void unredirectAndUnmap(const std::string& displayName, xcb_window_t saver) {
  xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
  const std::uint32_t redirected = 0;
  xcb_change_window_attributes(c, saver, XCB_CW_OVERRIDE_REDIRECT, &redirected);
  xcb_unmap_window(c, saver);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Another client takes the saver into a window of its own and destroys it there, before the
// saver can take it back: of the destroy, only the saver's own window hears.
void adoptAndDestroy(const std::string& displayName, xcb_window_t saver) {
  xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t parent = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_reparent_window(c, saver, parent, 0, 0);
  xcb_destroy_window(c, saver);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Another client cuts a window down to a small square: the rest of it shows what is under it.
void cutDown(const std::string& displayName, xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
  const xcb_rectangle_t square{0, 0, 50, 50};
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       window, 0, 0, 1, &square);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Whether the window has no shape but its own rectangle.
bool whole(const std::string& displayName, xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
  xcb_shape_query_extents_reply_t* extents =
      xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
  const bool whole =
      extents != nullptr && extents->bounding_shaped == 0 && extents->clip_shaped == 0;
  std::free(extents);
  xcb_disconnect(c);
  return whole;
}

// What one test of the table sets up: a desktop whose person's work, a window of another
// client, sits under the saver.
struct Attacked {
  Desktop& desktop;
  TestClient& work;
  xcb_window_t saver;
  // Windows the attack puts up, kept until the test ends.
  std::vector<std::unique_ptr<TestClient>> more;
  std::unique_ptr<Adopter> adopter;
};

struct AttackCase {
  std::string name;
  std::function<void(Attacked&)> attack;
  // What the saver tells of its repair, on standard error; empty for an attack that needs none.
  std::string told;
  // A window manager keeps the windows it manages below the saver, which bypasses it: nothing
  // to repair then.
  bool toldUnderManager = true;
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

const char* const kToldUnmapped = "another client unmapped the lock's window; mapping it again";
const char* const kToldDestroyed = "another client destroyed the lock's window; making it again";
const char* const kToldOver = "another window showed over the lock; raising the lock again";
const char* const kToldMoved = "another client moved or resized the lock's window; putting it back";

const AttackCase kAttacks[] = {
    {"Unmap", [](Attacked& a) { a.work.unmap(a.saver); }, kToldUnmapped},
    {"Destroy", [](Attacked& a) { a.work.destroy(a.saver); }, kToldDestroyed},
    {"AdoptAndDestroy", [](Attacked& a) { adoptAndDestroy(a.desktop.displayName(), a.saver); },
     kToldDestroyed},
    {"Iconify", [](Attacked& a) { a.work.iconify(a.saver); }, ""},
    {"Unredirect", [](Attacked& a) { unredirectAndUnmap(a.desktop.displayName(), a.saver); },
     kToldUnmapped},
    {"Reparent",
     [](Attacked& a) { a.adopter = std::make_unique<Adopter>(a.desktop.displayName(), a.saver); },
     "another client took the lock's window into one of its own; taking it back"},
    {"Shrink",
     [](Attacked& a) {
       a.work.place(a.saver, {10, 10, 50, 50});
     },
     kToldMoved},
    {"Shape", [](Attacked& a) { cutDown(a.desktop.displayName(), a.saver); },
     "another client cut the lock's window to a shape; making it whole again"},
    {"Raise", [](Attacked& a) { a.work.raise(); }, kToldOver, false},
    {"MapWindow", mapOver(TestClient::Kind::Normal), kToldOver, false},
    {"MapOnTop", mapOver(TestClient::Kind::OnTop), kToldOver, false},
    {"MapPopup", mapOver(TestClient::Kind::Popup), kToldOver},
    // Mapped again as it was left, the saver would show the screen's old contents.
    {"ClearBackgroundAndUnmap",
     [](Attacked& a) {
       a.work.clearBackground(a.saver);
       a.work.unmap(a.saver);
     },
     kToldUnmapped},
};

// Each attack under each window manager.
template <class Param, class Case, std::size_t N>
std::vector<Param> underEachManager(const Case (&attacks)[N]) {
  std::vector<Param> cases;
  for (const Manager& manager : kManagers) {
    for (const Case& attack : attacks) {
      cases.push_back({manager, attack});
    }
  }
  return cases;
}

template <class Param>
std::string ManagerAndAttack(const ::testing::TestParamInfo<Param>& info) {
  return info.param.manager.name + info.param.attack.name;
}

// Another client's colour as a pixel of the test servers' 24-bit screens.
constexpr std::uint32_t kForeign = std::uint32_t{TestClient::kColour.red} << 16 |
                                   std::uint32_t{TestClient::kColour.green} << 8 |
                                   TestClient::kColour.blue;

// Whether any of another client's colour shows on the screen.
bool showsForeign(Display& display) {
  const Size screen = display.screenSize();
  const std::vector<std::uint32_t> pixels = display.image({0, 0, screen.width, screen.height});
  return std::any_of(pixels.begin(), pixels.end(),
                     [](std::uint32_t p) { return (p & 0xffffffU) == kForeign; });
}

// The saver covers the whole screen and nothing of another client's colour shows.
bool covered(Display& display) {
  const Size screen = display.screenSize();
  const std::vector<xcb_window_t> savers = display.windows("Veltrin");
  return savers.size() == 1 &&
         display.geometry(savers.front()) == Rect{0, 0, screen.width, screen.height} &&
         !showsForeign(display);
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

// The right password ends the saver with 0, and the person's work never got a key.
void expectThePasswordEndsIt(WorkDesktop& world, Program& saver) {
  world.desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  EXPECT_EQ(world.work.keyPresses(), 0);
}

class LockAttackE2ETest : public ::testing::TestWithParam<LockAttackParam> {};

TEST_P(LockAttackE2ETest, ScreenStaysCoveredAndOnlyThePasswordEndsTheSaver) {
  WorkDesktop world(GetParam().manager.windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  TestClient& work = world.work;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  ASSERT_TRUE(waitFor([&] { return covered(display); })) << "before the attack";

  Attacked attacked{desktop, work, *window, {}};
  const auto attackedAt = std::chrono::steady_clock::now();
  GetParam().attack.attack(attacked);
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline)) << saver.output();
  RecordProperty("coveredAfterMs",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - attackedAt)
                                      .count()));
  EXPECT_TRUE(display.inputGrabbed());
  const std::string& told = GetParam().attack.told;
  if (!told.empty() && (GetParam().attack.toldUnderManager || !GetParam().manager.windowManager)) {
    const std::string line = "Veltrin.scr: " + told + "\n";
    EXPECT_TRUE(waitFor([&] { return saver.output().find(line) != std::string::npos; }))
        << saver.output();
    const std::string output = saver.output();
    EXPECT_EQ(output.find(line), output.rfind(line)) << "told more than once: " << output;
  }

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
  expectThePasswordEndsIt(world, saver);
}

INSTANTIATE_TEST_SUITE_P(, LockAttackE2ETest,
                         ::testing::ValuesIn(underEachManager<LockAttackParam>(kAttacks)),
                         ManagerAndAttack<LockAttackParam>);

// The window that holds window: a prompt's frame.
xcb_window_t parentOf(const std::string& displayName, xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  const xcb_window_t parent = tree != nullptr ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
  std::free(tree);
  xcb_disconnect(c);
  return parent;
}

// Another client works against the open prompt or message box, their frame or their client
// window: a prompt or message box still answers, or a key on the saver opens a new prompt.
struct FormAttackCase {
  std::string name;
  bool onMessage;  // else on the prompt
  bool onFrame;    // else on the prompt's own window, inside its frame
  bool restored;   // else gone, as if closed
  std::function<void(Attacked&, xcb_window_t)> attack;
};

struct FormAttackParam {
  Manager manager;
  FormAttackCase attack;
};

void PrintTo(const FormAttackParam& p, std::ostream* os) { *os << p.manager.name << p.attack.name; }

void unmapIt(Attacked& a, xcb_window_t target) { a.work.unmap(target); }
void moveIt(Attacked& a, xcb_window_t target) { a.work.place(target, {10, 10, 50, 50}); }
void shapeIt(Attacked& a, xcb_window_t target) { cutDown(a.desktop.displayName(), target); }
void destroyIt(Attacked& a, xcb_window_t target) { a.work.destroy(target); }
void adoptIt(Attacked& a, xcb_window_t target) {
  a.adopter = std::make_unique<Adopter>(a.desktop.displayName(), target);
}

const FormAttackCase kFormAttacks[] = {
    {"UnmapPromptFrame", false, true, true, unmapIt},
    {"UnmapPrompt", false, false, true, unmapIt},
    {"ReparentPromptFrame", false, true, true, adoptIt},
    {"ReparentPrompt", false, false, false, adoptIt},
    {"DestroyPromptFrame", false, true, false, destroyIt},
    {"MovePromptFrame", false, true, true, moveIt},
    {"ShapePromptFrame", false, true, true, shapeIt},
    {"DestroyPrompt", false, false, false, destroyIt},
    {"UnmapMessage", true, true, true, unmapIt},
    {"ReparentMessage", true, true, true, adoptIt},
    {"DestroyMessage", true, true, false, destroyIt},
    {"MoveMessage", true, true, true, moveIt},
    {"ShapeMessage", true, true, true, shapeIt},
};

class FormAttackE2ETest : public ::testing::TestWithParam<FormAttackParam> {};

TEST_P(FormAttackE2ETest, ScreenStaysCoveredAndThePasswordStillEndsTheSaver) {
  const FormAttackCase& attack = GetParam().attack;
  WorkDesktop world(GetParam().manager.windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  TestClient& work = world.work;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt) << saver.output();
  std::optional<xcb_window_t> box;
  if (attack.onMessage) {
    desktop.answer("wrong");
    ASSERT_TRUE(waitFor([&] { return (box = desktop.messageBox()).has_value(); }));
    ASSERT_TRUE(desktop.waitForFocus(*box));
  }
  const xcb_window_t target =
      attack.onMessage ? *box
                       : (attack.onFrame ? parentOf(desktop.displayName(), *prompt) : *prompt);

  const Rect before = display.geometry(target);

  Attacked attacked{desktop, work, *window, {}};
  attack.attack(attacked, target);
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline)) << saver.output();
  EXPECT_TRUE(display.inputGrabbed());
  if (attack.restored) {
    EXPECT_TRUE(waitFor([&] {
      return display.geometry(target) == before && whole(desktop.displayName(), target);
    })) << saver.output();
  }
  if (attack.restored && attack.onMessage) {
    ASSERT_TRUE(waitFor([&] { return desktop.messageBox() && display.inputFocus() == *box; }))
        << saver.output();
    display.tap(key::Space);
  } else if (attack.restored) {
    ASSERT_TRUE(waitFor([&] {
      return desktop.prompt() == prompt && display.inputFocus() == *prompt;
    })) << saver.output();
  }
  if (!attack.restored || attack.onMessage) {
    // Gone, and the prompt unloaded: the keys are the saver's again.
    ASSERT_TRUE(waitFor([&] { return display.windows("Password").empty(); })) << saver.output();
    ASSERT_TRUE(desktop.waitForFocus(*window)) << saver.output();
    EXPECT_TRUE(covered(display));
    prompt = desktop.openPrompt();
    ASSERT_TRUE(prompt) << saver.output();
  }
  EXPECT_TRUE(covered(display));
  expectThePasswordEndsIt(world, saver);
}

INSTANTIATE_TEST_SUITE_P(, FormAttackE2ETest,
                         ::testing::ValuesIn(underEachManager<FormAttackParam>(kFormAttacks)),
                         ManagerAndAttack<FormAttackParam>);

// Asks for news of the windows on the root and in the overlay, on connection c, from the
// moment it returns.
void watchTopLevels(xcb_connection_t* c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<xcb_window_t> watched{root};
  // Where the saver holds the overlay already, asking for it makes none.
  if (auto* overlay = xcb_composite_get_overlay_window_reply(
          c, xcb_composite_get_overlay_window(c, root), nullptr)) {
    watched.push_back(overlay->overlay_win);
    std::free(overlay);
  }
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  for (const xcb_window_t w : watched) {
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

class LockStartE2ETest : public ::testing::TestWithParam<Manager> {};

// The grabs come before the window: a key typed from the moment it shows never reaches the
// program that had the focus, nor does the window manager's own key for another window.
TEST_P(LockStartE2ETest, KeysTypedAsTheSaverAppearsReachNoOtherClient) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  TestClient& work = world.work;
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

// Another client cuts each window down the moment it is mapped, before the saver has read any
// news: the saver's window is still made whole, and the repair told.
TEST_P(LockStartE2ETest, WindowCutAsItAppearsIsMadeWhole) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  xcb_connection_t* c = xcb_connect(desktop.displayName().c_str(), nullptr);
  watchTopLevels(c);
  Program saver = desktop.start({"/S"});
  const xcb_rectangle_t square{0, 0, 50, 50};
  const auto until = std::chrono::steady_clock::now() + kPatience;
  int cut = 0;
  while ((cut == 0 || desktop.display().windows("Veltrin").empty()) &&
         std::chrono::steady_clock::now() < until) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY) {
        ++cut;
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             reinterpret_cast<xcb_map_notify_event_t*>(event)->window, 0, 0, 1,
                             &square);
        xcb_flush(c);
      }
      std::free(event);
    }
  }
  xcb_disconnect(c);
  EXPECT_TRUE(waitFor([&] { return covered(desktop.display()); }, kCoverDeadline));
  EXPECT_TRUE(waitFor([&] { return saver.output().find("to a shape") != std::string::npos; }))
      << saver.output();
  ASSERT_TRUE(desktop.openPrompt()) << saver.output();
  expectThePasswordEndsIt(world, saver);
}

// A client may set the keyboard's grab:break_actions, and then Ctrl+Alt+KP_Divide breaks
// every grab: another client that takes the keyboard meanwhile keeps it. The saver says again
// that the screen is not locked, and takes the keyboard back once the other lets go.
TEST_P(LockStartE2ETest, GrabBrokenByTheServerIsSaidAndTakenBack) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  TestClient& work = world.work;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(display.waitForWindow("Veltrin")) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  Child setxkbmap({"setxkbmap", "-option", "grab:break_actions"},
                  desktop.home().environment(desktop.displayName()),
                  desktop.home().newLogPath("setxkbmap"));
  ASSERT_EQ(setxkbmap.waitExit(kPatience), 0);
  TestClient holder(desktop.displayName(), 400, 400);
  // The saver takes the keyboard back on its next beat if no one has it by then: break and
  // take again until the other client has it.
  constexpr xcb_keysym_t kKeypadDivide = 0xffaf;
  ASSERT_TRUE(waitFor([&] {
    display.chord({key::Control, key::Alt, kKeypadDivide});
    return holder.grabKeyboard();
  }));
  const std::string notice =
      "Veltrin.scr: another program holds the keyboard; the screen is not locked yet\n";
  EXPECT_TRUE(waitFor([&] { return saver.output().find(notice) != std::string::npos; }))
      << saver.output();
  holder.ungrabKeyboard();
  EXPECT_TRUE(desktop.waitForGrabs());
  EXPECT_TRUE(saver.running());
  EXPECT_EQ(work.keyPresses(), 0);
  const std::string output = saver.output();
  EXPECT_EQ(output.find(notice), output.rfind(notice)) << "said more than once: " << output;
}

// Another client takes the Composite overlay and lets it go, over and over, as the saver starts
// and takes it too: the server makes each new overlay with the same id, and news of one let go
// still comes after the saver holds its own. None of it is a repair to tell, and the saver's
// windows stay where it put them, in the overlay it holds.
TEST_P(LockStartE2ETest, OverlayTakenAndLetGoElsewhereIsNoAttack) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  Display& display = desktop.display();
  std::optional<Pest> looker;
  looker.emplace(desktop.displayName(), [](xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_composite_get_overlay_window_reply(c, xcb_composite_get_overlay_window(c, root),
                                                     nullptr));
    xcb_composite_release_overlay_window(c, root);
  });
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(display.waitForWindow("Veltrin")) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline)) << saver.output();
  looker.reset();
  // By the time the prompt has the keys, the saver has answered the news of the start.
  ASSERT_TRUE(desktop.openPrompt()) << saver.output();
  EXPECT_TRUE(covered(display));
  EXPECT_EQ(saver.output().find("another client"), std::string::npos) << saver.output();
  expectThePasswordEndsIt(world, saver);
}

INSTANTIATE_TEST_SUITE_P(, LockStartE2ETest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return info.param.name; });

// What another client holds as the saver starts, and how the saver names it.
struct HeldCase {
  std::string name;
  bool keyboard;
  bool pointer;
  std::string named;
};

struct HeldParam {
  Manager manager;
  HeldCase attack;
};

void PrintTo(const HeldParam& p, std::ostream* os) { *os << p.manager.name << p.attack.name; }

const HeldCase kHeld[] = {
    {"Keyboard", true, false, "the keyboard"},
    {"Pointer", false, true, "the pointer"},
    {"KeyboardAndPointer", true, true, "the keyboard and the pointer"},
};

class LockHeldE2ETest : public ::testing::TestWithParam<HeldParam> {};

// Another client holds a grab as the saver starts: the saver shows anyway, says once what
// it could not take and that the screen is not locked yet, and takes it as soon as the other
// lets go.
TEST_P(LockHeldE2ETest, InputHeldElsewhereIsNamedAndTakenOnceFreed) {
  const HeldCase& held = GetParam().attack;
  WorkDesktop world(GetParam().manager.windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  TestClient& work = world.work;
  Display& display = desktop.display();
  TestClient holder(desktop.displayName(), 400, 400);
  ASSERT_TRUE(!held.keyboard || holder.grabKeyboard());
  ASSERT_TRUE(!held.pointer || holder.grabPointer());
  Program saver = desktop.start({"/S"});
  const std::string notice =
      "Veltrin.scr: another program holds " + held.named + "; the screen is not locked yet\n";
  ASSERT_TRUE(waitFor([&] { return saver.output().find(notice) != std::string::npos; }))
      << saver.output();
  ASSERT_TRUE(display.waitForWindow("Veltrin"));
  holder.ungrabKeyboard();
  holder.ungrabPointer();
  ASSERT_TRUE(desktop.waitForGrabs()) << saver.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt) << saver.output();
  EXPECT_EQ(work.keyPresses(), 0);
  EXPECT_EQ(holder.keyPresses(), 0);
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  const std::string output = saver.output();
  EXPECT_EQ(output.find(notice), output.rfind(notice)) << "said more than once: " << output;
}

INSTANTIATE_TEST_SUITE_P(, LockHeldE2ETest, ::testing::ValuesIn(underEachManager<HeldParam>(kHeld)),
                         ManagerAndAttack<HeldParam>);

// A prompt opens within milliseconds of a click once the saver has the keys (openPrompt waits for
// one); a whole second leaves room for a slow, shared machine.
constexpr std::chrono::milliseconds kNoPromptWindow = 1s;

class LockKeyboardHeldE2ETest : public ::testing::TestWithParam<Manager> {
 protected:
  // Another client holds the keyboard as the saver starts: the saver shows, with the pointer
  // its own, and is clicked.
  void startAndClick(WorkDesktop& world, TestClient& holder) {
    Desktop& desktop = world.desktop;
    ASSERT_TRUE(holder.grabKeyboard());
    saver_ = std::make_unique<Program>(desktop.displayName(), desktop.home(),
                                       std::vector<std::string>{"/S"});
    ASSERT_TRUE(desktop.display().waitForWindow("Veltrin")) << saver_->output();
    ASSERT_TRUE(waitFor([&] { return desktop.display().pointerGrabbed(); })) << saver_->output();
    desktop.display().click(desktop.centreX(), desktop.centreY());
  }
  std::unique_ptr<Program> saver_;
};

// What is typed into a prompt would go to the client with the keyboard: the click opens none,
// and the screen stays covered. Once that client lets go, the saver takes the keyboard, and a
// key opens the prompt as usual.
TEST_P(LockKeyboardHeldE2ETest, ClickOpensNoPromptUntilTheKeyboardIsTheSavers) {
  WorkDesktop world(GetParam().windowManager);
  ASSERT_TRUE(world.ready());
  TestClient holder(world.desktop.displayName(), 400, 400);
  ASSERT_NO_FATAL_FAILURE(startAndClick(world, holder));
  Desktop& desktop = world.desktop;
  EXPECT_TRUE(
      holdsFor([&] { return !desktop.prompt() && saver_->running() && covered(desktop.display()); },
               kNoPromptWindow))
      << saver_->output();
  holder.ungrabKeyboard();
  ASSERT_TRUE(desktop.waitForGrabs()) << saver_->output();
  ASSERT_TRUE(desktop.openPrompt()) << saver_->output();
  expectThePasswordEndsIt(world, *saver_);
  EXPECT_EQ(holder.keyPresses(), 0);
}

// With no password there is nothing to type and nothing to keep: the click ends the saver.
TEST_P(LockKeyboardHeldE2ETest, WithNoPasswordClickStillEndsTheSaver) {
  WorkDesktop world(GetParam().windowManager);
  world.desktop.home().writeSettings("");
  ASSERT_TRUE(world.ready());
  TestClient holder(world.desktop.displayName(), 400, 400);
  ASSERT_NO_FATAL_FAILURE(startAndClick(world, holder));
  EXPECT_EQ(saver_->waitExit(), 0) << saver_->output();
}

INSTANTIATE_TEST_SUITE_P(, LockKeyboardHeldE2ETest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return info.param.name; });

class LockInputE2ETest : public ::testing::TestWithParam<Manager> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<WorkDesktop>(GetParam().windowManager);
    ASSERT_TRUE(world_->ready());
    saver_ = std::make_unique<Program>(desktop().displayName(), desktop().home(),
                                       std::vector<std::string>{"/S"});
    ASSERT_TRUE(desktop().display().waitForWindow("Veltrin")) << saver_->output();
    ASSERT_TRUE(desktop().waitForGrabs()) << saver_->output();
  }
  Desktop& desktop() { return world_->desktop; }

  std::unique_ptr<WorkDesktop> world_;
  std::unique_ptr<Program> saver_;
};

// Keys that another client sends to the prompt (XSendEvent) type nothing: the password sent so
// leaves the entry box empty, and OK then finds the password wrong.
TEST_P(LockInputE2ETest, KeysSentByAnotherClientTypeNothing) {
  const std::optional<xcb_window_t> prompt = desktop().openPrompt();
  ASSERT_TRUE(prompt) << saver_->output();
  desktop().display().send(*prompt, "secret");
  desktop().answer("");
  ASSERT_TRUE(waitFor([&] { return desktop().messageBox().has_value(); })) << saver_->output();
  EXPECT_TRUE(saver_->running());
  desktop().display().tap(key::Space);
  ASSERT_TRUE(waitFor([&] { return desktop().display().windows("Password").empty(); }));
  ASSERT_TRUE(desktop().openPrompt());
  expectThePasswordEndsIt(*world_, *saver_);
}

// Counts the windows unmapped on the root and in the overlay from its start, on a connection
// of its own.
class Unmaps {
 public:
  explicit Unmaps(const std::string& displayName) : c_(xcb_connect(displayName.c_str(), nullptr)) {
    watchTopLevels(c_);
  }
  ~Unmaps() { xcb_disconnect(c_); }
  Unmaps(const Unmaps&) = delete;
  Unmaps& operator=(const Unmaps&) = delete;

  // Of windows other than `except`, so far.
  int besides(xcb_window_t except) {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      if ((event->response_type & ~0x80) == XCB_UNMAP_NOTIFY &&
          reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window != except) {
        ++count_;
      }
      std::free(event);
    }
    return count_;
  }

 private:
  xcb_connection_t* c_;
  int count_ = 0;
};

// Another client destroys the saver's window: the saver makes it again, and its covers of the
// rest of the screen stay mapped all the while.
TEST_P(LockInputE2ETest, CoversStayWhileTheWindowIsMadeAgain) {
  const std::optional<xcb_window_t> saver = desktop().display().waitForWindow("Veltrin");
  ASSERT_TRUE(saver);
  Unmaps unmaps(desktop().displayName());
  world_->work.destroy(*saver);
  ASSERT_TRUE(waitFor([&] {
    const std::vector<xcb_window_t> now = desktop().display().windows("Veltrin");
    return now.size() == 1 && now.front() != *saver;
  })) << saver_->output();
  EXPECT_EQ(unmaps.besides(*saver), 0);
  ASSERT_TRUE(desktop().openPrompt()) << saver_->output();
  expectThePasswordEndsIt(*world_, *saver_);
}

// Another client sends the saver news that its window was destroyed (XSendEvent): only the
// server's news counts, so the saver keeps its window rather than unmaking it to make it again.
TEST_P(LockInputE2ETest, WindowNewsSentByAnotherClientChangesNothing) {
  const std::optional<xcb_window_t> saver = desktop().display().waitForWindow("Veltrin");
  ASSERT_TRUE(saver);
  xcb_connection_t* c = xcb_connect(desktop().displayName().c_str(), nullptr);
  xcb_destroy_notify_event_t news{};
  news.response_type = XCB_DESTROY_NOTIFY;
  news.event = *saver;
  news.window = *saver;
  xcb_send_event(c, 0, *saver, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<char*>(&news));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  // A real change after it, told once the saver has read what came before.
  cutDown(desktop().displayName(), *saver);
  ASSERT_TRUE(waitFor([&] { return saver_->output().find("to a shape") != std::string::npos; }))
      << saver_->output();
  EXPECT_THAT(saver_->output(), ::testing::Not(::testing::HasSubstr("destroyed")));
  EXPECT_THAT(desktop().display().windows("Veltrin"), ::testing::ElementsAre(*saver));
  ASSERT_TRUE(desktop().openPrompt()) << saver_->output();
  expectThePasswordEndsIt(*world_, *saver_);
}

// Another client shrinks the saver's window and puts it back before the saver reads the news,
// so that the news of both changes comes in together, as the news of a repair can come in
// before the last copy of what it repairs: the shrink is still told, once.
TEST_P(LockInputE2ETest, ShrinkUndoneBeforeTheSaverReadsTheNewsIsTold) {
  Display& display = desktop().display();
  const std::optional<xcb_window_t> saver = display.waitForWindow("Veltrin");
  ASSERT_TRUE(saver);
  const Size screen = display.screenSize();
  // Stopped, the saver finds the news of both changes waiting together.
  saver_->stop();
  world_->work.place(*saver, {10, 10, 50, 50});
  world_->work.place(*saver, {0, 0, screen.width, screen.height});
  saver_->resume();
  const std::string line = std::string("Veltrin.scr: ") + kToldMoved + "\n";
  EXPECT_TRUE(waitFor([&] { return saver_->output().find(line) != std::string::npos; }))
      << saver_->output();
  const std::string output = saver_->output();
  EXPECT_EQ(output.find(line), output.rfind(line)) << "told more than once: " << output;
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline));
  ASSERT_TRUE(desktop().openPrompt()) << saver_->output();
  expectThePasswordEndsIt(*world_, *saver_);
}

// Another client takes the focus again and again: the keys still open the prompt and reach
// it, and none reaches that client.
TEST_P(LockInputE2ETest, KeysReachThePromptWhileTheFocusIsStolenInALoop) {
  // The thief gives the input focus to a window of its own.
  const Pest thief(desktop().displayName(), [window = world_->work.window()](xcb_connection_t* c) {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  });
  desktop().display().tap('a');
  ASSERT_TRUE(waitFor([&] { return desktop().prompt().has_value(); })) << saver_->output();
  expectThePasswordEndsIt(*world_, *saver_);
}

// Another client grabs the keyboard devices behind the master (XInput 2), which the grab on
// the master does not stop: the saver says the screen is not locked, until they are free.
TEST_P(LockInputE2ETest, KeyboardDeviceGrabbedElsewhereIsSaid) {
  auto holder = std::make_unique<TestClient>(desktop().displayName(), 400, 400);
  ASSERT_TRUE(holder->grabKeyboardDevices());
  const std::string notice =
      "Veltrin.scr: another program holds an input device apart from the others; the screen is "
      "not locked yet\n";
  EXPECT_TRUE(waitFor([&] { return saver_->output().find(notice) != std::string::npos; }))
      << saver_->output();
  holder.reset();
  EXPECT_TRUE(waitFor([&] {
    return saver_->output().find(notice + "Veltrin.scr: the screen is locked\n") !=
           std::string::npos;
  })) << saver_->output();
  ASSERT_TRUE(desktop().openPrompt()) << saver_->output();
  expectThePasswordEndsIt(*world_, *saver_);
  const std::string output = saver_->output();
  EXPECT_EQ(output.find(notice), output.rfind(notice)) << "said more than once: " << output;
}

INSTANTIATE_TEST_SUITE_P(, LockInputE2ETest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return info.param.name; });

// How another client puts a window of its own over the saver, round after round.
struct LoopCase {
  std::string name;
  bool remade;            // a new window each round, the last one destroyed; else one raised
  bool overrideRedirect;  // out of the window manager's hands
};

struct LoopParam {
  Manager manager;
  LoopCase attack;
};

void PrintTo(const LoopParam& p, std::ostream* os) { *os << p.manager.name << p.attack.name; }

// Under a window manager the windows it manages stay below the saver even by restacking
// alone; a popup it leaves alone does not.
const LoopCase kLoops[] = {
    {"Raise", false, false},
    {"Remake", true, false},
    {"MapPopup", true, true},
};

// One round of the loop: a request that would put a window in another client's colour on top.
std::function<void(xcb_connection_t*)> intrusion(const LoopCase& loop) {
  return [loop, window = xcb_window_t{XCB_WINDOW_NONE}](xcb_connection_t* c) mutable {
    if (window != XCB_WINDOW_NONE && !loop.remade) {
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      return;
    }
    if (window != XCB_WINDOW_NONE) {
      xcb_destroy_window(c, window);
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const std::array<std::uint32_t, 2> values{kForeign, loop.overrideRedirect ? 1U : 0U};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, TestClient::kSize,
                      TestClient::kSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values.data());
    xcb_map_window(c, window);
  };
}

// The loop runs until the other client has made this many requests, or for this long on a
// machine too slow for them: restacking alone let its window show in most reads of the screen
// (bench/SaverProbe's loop), so the hundreds of reads in that time show any gap.
constexpr long kLoopRounds = 1000000;
constexpr std::chrono::milliseconds kLoopTime = 2s;

class LockLoopE2ETest : public ::testing::TestWithParam<LoopParam> {};

// Another client puts a window over the locked screen in a loop, as fast as the server takes
// it: no read of the screen meanwhile shows any of it, and the password still ends the saver.
TEST_P(LockLoopE2ETest, NoReadOfTheScreenShowsAWindowPutOverItInALoop) {
  WorkDesktop world(GetParam().manager.windowManager);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(display.waitForWindow("Veltrin")) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  ASSERT_TRUE(waitFor([&] { return covered(display); })) << "before the attack";

  int reads = 0;
  int shown = 0;
  long rounds = 0;
  {
    const Pest intruder(desktop.displayName(), intrusion(GetParam().attack));
    const auto end = std::chrono::steady_clock::now() + kLoopTime;
    do {
      shown += showsForeign(display) ? 1 : 0;
      ++reads;
    } while (intruder.rounds() < kLoopRounds && std::chrono::steady_clock::now() < end);
    rounds = intruder.rounds();
  }
  RecordProperty("reads", reads);
  RecordProperty("rounds", static_cast<int>(rounds));
  EXPECT_EQ(shown, 0) << "of " << reads << " reads, over " << rounds << " rounds";
  ASSERT_TRUE(desktop.openPrompt()) << saver.output();
  expectThePasswordEndsIt(world, saver);
}

INSTANTIATE_TEST_SUITE_P(, LockLoopE2ETest,
                         ::testing::ValuesIn(underEachManager<LoopParam>(kLoops)),
                         ManagerAndAttack<LoopParam>);

// Qt's units are scaled pixels when the user asks for bigger windows; the saver still covers
// every pixel of the screen, and puts itself back to that after another client shrinks it.
TEST(LockScaleE2ETest, ScaledSaverCoversEveryPixelAndComesBackAfterAShrink) {
  WorkDesktop world(false);
  ASSERT_TRUE(world.ready());
  Desktop& desktop = world.desktop;
  TestClient& work = world.work;
  Display& display = desktop.display();
  std::vector<std::string> environment = desktop.home().environment(desktop.displayName());
  environment.emplace_back("QT_SCALE_FACTOR=2");
  const std::string log = desktop.home().newLogPath("veltrin");
  Child saver({VELTRIN_PROGRAM, "/S"}, environment, log);
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window);
  ASSERT_TRUE(desktop.waitForGrabs());
  EXPECT_TRUE(waitFor([&] { return covered(display); }))
      << ::testing::PrintToString(display.geometry(*window));
  work.place(*window, {10, 10, 50, 50});
  EXPECT_TRUE(waitFor([&] { return covered(display); }, kCoverDeadline))
      << ::testing::PrintToString(display.geometry(*window));
  EXPECT_EQ(work.keyPresses(), 0);
}

// Scaled, with the primary monitor on the right: the prompt's frame opens centred on that
// monitor in the server's pixels, and goes back there after another client moves it.
TEST(LockScaleE2ETest, ScaledPromptIsCentredOnAPrimaryMonitorOnTheRight) {
  Desktop desktop({.twoMonitors = true});
  desktop.home().writeSettings(kSecret);
  ASSERT_TRUE(desktop.session().run({"xrandr", "--output", "DUMMY1", "--primary"}));
  TestClient work(desktop.displayName(), 100, 100);
  Display& display = desktop.display();
  std::vector<std::string> environment = desktop.home().environment(desktop.displayName());
  environment.emplace_back("QT_SCALE_FACTOR=2");
  Child saver({VELTRIN_PROGRAM, "/S"}, environment, desktop.home().newLogPath("veltrin"));
  ASSERT_TRUE(display.waitForWindow("Veltrin"));
  ASSERT_TRUE(desktop.waitForGrabs());
  // The prompt at twice its size.
  const Size scaled{Desktop::kPromptSize.width * 2, Desktop::kPromptSize.height * 2};
  std::optional<xcb_window_t> prompt;
  ASSERT_TRUE(desktop.waitForSaverFocus());
  display.tap('a');
  ASSERT_TRUE(waitFor([&] {
    for (const xcb_window_t window : display.windows("Password")) {
      if (display.geometry(window).size() == scaled) {
        prompt = window;
      }
    }
    return prompt.has_value();
  }));
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  const xcb_window_t frame = parentOf(desktop.displayName(), *prompt);
  // The right monitor is 1024x768 at 1024,0; its centre is 1536,384.
  const auto centred = [&] {
    const Rect g = display.geometry(frame);
    return std::abs(g.x + g.width / 2 - 1536) <= 1 && std::abs(g.y + g.height / 2 - 384) <= 1;
  };
  EXPECT_TRUE(waitFor(centred)) << ::testing::PrintToString(display.geometry(frame));
  const Rect opened = display.geometry(frame);
  work.place(frame, {10, 10, 50, 50});
  EXPECT_TRUE(waitFor([&] { return display.geometry(frame) == opened; }))
      << ::testing::PrintToString(display.geometry(frame));
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(kPatience), 0);
}

}  // namespace
