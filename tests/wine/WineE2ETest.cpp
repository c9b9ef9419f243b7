#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TestClient.h"
#include "WineDesktop.h"
#include "password/Verifier.h"
#include "platform/DiscSpans.h"

using namespace std::chrono_literals;

namespace {

// Long enough for Wine to hand a key or click to the program and for it to
// have ended, or for a copy started to have shown its saver: under Wine both
// take well under a second.
constexpr auto kQuiet = 1500ms;

constexpr std::uint32_t kBlackPixel = 0x000000;
constexpr std::uint32_t kWhitePixel = 0xffffff;
constexpr std::uint32_t kGreenPixel = 0x00ff00;

struct Setting {
  const char* name;
  bool windowManager;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

std::string SettingName(const testing::TestParamInfo<Setting>& info) { return info.param.name; }

const auto kSettings = testing::Values(Setting{"Bare", false}, Setting{"Openbox", true});

class WineE2ETest : public testing::TestWithParam<Setting> {
 protected:
  WineE2ETest() : desktop_(GetParam().windowManager) {}

  // Starts the saver and waits for its window over the whole screen.
  std::unique_ptr<Child> startSaver(const std::vector<std::string>& args = {"/S"}) {
    auto saver = desktop_.start(args);
    const auto window = desktop_.display().waitForWindow("Veltrin");
    EXPECT_TRUE(window.has_value());
    if (window) {
      const Size screen = desktop_.display().screenSize();
      EXPECT_TRUE(waitFor([&] {
        return desktop_.display().geometry(*window) == Rect{0, 0, screen.width, screen.height};
      }));
      EXPECT_TRUE(desktop_.focus(*window));
    }
    return saver;
  }

  bool dotShows() {
    return waitFor([&] {
      const Rgb centre = desktop_.display().pixel(desktop_.centreX(), desktop_.centreY());
      return centre == kWhite || centre == kGreen;
    });
  }

  WineDesktop desktop_;
};

// --- The switches --------------------------------------------------------

struct SwitchCase {
  const char* name;
  std::vector<std::string> args;
  const char* title;  // the window it opens; null for none
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class WineSwitchE2ETest : public testing::TestWithParam<std::tuple<Setting, SwitchCase>> {
 protected:
  WineSwitchE2ETest() : desktop_(std::get<0>(GetParam()).windowManager) {}
  WineDesktop desktop_;
};

// The forms Windows itself passes: "/c:1234" from the settings dialog and
// "/p 1234" for the preview; anything else ends quietly.
TEST_P(WineSwitchE2ETest, OpensItsWindowAndEndsWithIt) {
  const SwitchCase& c = std::get<1>(GetParam());
  const auto program = desktop_.start(c.args);
  if (c.title == nullptr) {
    std::vector<std::string> seen;
    const bool ended = waitFor([&] {
      for (std::string& title : desktop_.display().titles()) {
        seen.push_back(std::move(title));
      }
      return !program->running();
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(program->waitExit(kPatience), 0);
    for (const char* ours : {"Veltrin", "About", "Password"}) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), ours), 0) << ours;
    }
    return;
  }
  const auto window = desktop_.display().waitForWindow(c.title);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(program->running());
  desktop_.display().close(*window);
  EXPECT_EQ(program->waitExit(kPatience), 0);
  EXPECT_TRUE(desktop_.display().windows("Veltrin").empty()) << "no saver after " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, WineSwitchE2ETest,
    testing::Combine(kSettings, testing::Values(SwitchCase{"About", {"/c:1234"}, "About"},
                                                SwitchCase{"Setup", {"/a"}, "Password"},
                                                SwitchCase{"Preview", {"/p", "1234"}, nullptr},
                                                SwitchCase{"Unknown", {"-s"}, nullptr})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// --- The saver -----------------------------------------------------------

TEST_P(WineE2ETest, CoversTheScreenInBlackAndHidesThePointer) {
  const auto saver = startSaver({});
  const Size screen = desktop_.display().screenSize();
  EXPECT_TRUE(waitFor([&] { return desktop_.display().pixel(0, 0) == kBlack; }));
  EXPECT_EQ(desktop_.display().pixel(screen.width - 1, screen.height - 1), kBlack);
  EXPECT_TRUE(waitFor([&] { return desktop_.display().pointerHidden(); }));
  EXPECT_TRUE(dotShows());
}

TEST_P(WineE2ETest, MotionDoesNotEndItAndAKeyDoes) {
  const auto saver = startSaver();
  ASSERT_TRUE(dotShows());
  int step = 0;
  EXPECT_TRUE(holdsFor(
      [&] {
        ++step;
        desktop_.display().moveTo(100 + (step * 37) % 800, 100 + (step * 53) % 500);
        return saver->running();
      },
      kQuiet));
  desktop_.display().tap('q');
  EXPECT_EQ(saver->waitExit(kPatience), 0);
}

// The lock's keyboard hook keeps the Windows key from the system, and so
// from the saver too; any other key still ends it.
TEST_P(WineE2ETest, TheWindowsKeyIsSwallowed) {
  const auto saver = startSaver();
  ASSERT_TRUE(dotShows());
  constexpr xcb_keysym_t kSuperL = 0xffeb;
  desktop_.display().tap(kSuperL);
  EXPECT_TRUE(holdsFor([&] { return saver->running(); }, kQuiet));
  desktop_.display().tap('q');
  EXPECT_EQ(saver->waitExit(kPatience), 0);
}

TEST_P(WineE2ETest, AClickEndsIt) {
  const auto saver = startSaver();
  ASSERT_TRUE(dotShows());
  desktop_.display().click(desktop_.centreX() + 300, desktop_.centreY());
  EXPECT_EQ(saver->waitExit(kPatience), 0);
}

// Every sample that fits the square around the centre is exactly the round
// disc of a width the animation can have, in a pure colour.
TEST_P(WineE2ETest, DrawsTheExactDisc) {
  const auto saver = startSaver();
  constexpr int kHalf = 60;
  constexpr int kSide = 2 * kHalf + 1;
  const int cx = desktop_.centreX();
  const int cy = desktop_.centreY();
  const Rect area{cx - kHalf, cy - kHalf, kSide, kSide};
  std::vector<int> widthsSeen;
  const bool enough = waitFor([&] {
    std::vector<std::uint32_t> pixels = desktop_.display().image(area);
    for (std::uint32_t& p : pixels) {
      p &= 0xffffff;
    }
    const std::uint32_t colour = pixels[static_cast<std::size_t>(kHalf) * kSide + kHalf];
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(kHalf) * kSide;
    const int width = static_cast<int>(
        std::count_if(row, row + kSide, [](std::uint32_t p) { return p != kBlackPixel; }));
    if ((colour != kWhitePixel && colour != kGreenPixel) || width >= kSide - 2 ||
        (width - 1) % 3 != 0) {
      return false;
    }
    std::vector<std::uint32_t> expected(pixels.size(), kBlackPixel);
    std::vector<platform::Segment> runs;
    platform::DiscRing(cx, cy, 0, width, runs);
    for (const auto& r : runs) {
      for (int y = r.y1; y <= r.y2; ++y) {
        for (int x = r.x1; x <= r.x2; ++x) {
          expected[static_cast<std::size_t>(y - area.y) * kSide + (x - area.x)] = colour;
        }
      }
    }
    if (pixels == expected &&
        std::find(widthsSeen.begin(), widthsSeen.end(), width) == widthsSeen.end()) {
      widthsSeen.push_back(width);
    }
    return widthsSeen.size() >= 5;
  });
  EXPECT_TRUE(enough) << widthsSeen.size() << " exact discs seen";
}

// Each ring goes to the screen at once: every look at the centre row finds it
// one run of one colour, exactly the exact disc's row for its width, never a
// ring drawn on one side and not yet on the other.
TEST_P(WineE2ETest, NeverShowsARingHalfDrawn) {
  const auto saver = startSaver();
  ASSERT_TRUE(dotShows());
  const int cx = desktop_.centreX();
  const int cy = desktop_.centreY();
  const int side = desktop_.display().screenSize().width;
  std::vector<int> widthsSeen;
  std::vector<platform::Segment> runs;
  std::string wrong;
  int looks = 0;
  // Looked at back to back, as a screenshot could come at any time: a width
  // shows for one 10 ms tick, so every one of a phase's widths is seen.
  const auto look = [&] {
    ++looks;
    const std::vector<std::uint32_t> row = desktop_.display().image({0, cy, side, 1});
    int left = -1;
    int right = -1;
    std::uint32_t colour = kBlackPixel;
    for (int x = 0; x < side; ++x) {
      const std::uint32_t p = row[static_cast<std::size_t>(x)] & 0xffffff;
      if (p == kBlackPixel) {
        continue;
      }
      if ((left >= 0 && (p != colour || right != x - 1)) ||
          (p != kWhitePixel && p != kGreenPixel)) {
        wrong = "not one run of one colour at x " + std::to_string(x);
        return true;
      }
      colour = p;
      left = left < 0 ? x : left;
      right = x;
    }
    const int width = right - left + 1;
    platform::DiscRing(cx, cy, 0, width, runs);
    const auto centre = std::find_if(runs.begin(), runs.end(), [&](const platform::Segment& r) {
      return r.y1 <= cy && cy <= r.y2 && r.x1 <= cx && cx <= r.x2;
    });
    if (left < 0 || (width - 1) % 3 != 0 || centre == runs.end() || centre->y1 != centre->y2 ||
        centre->x1 != left || centre->x2 != right) {
      wrong = "a row " + std::to_string(width) + " wide from x " + std::to_string(left);
      return true;
    }
    if (std::find(widthsSeen.begin(), widthsSeen.end(), width) == widthsSeen.end()) {
      widthsSeen.push_back(width);
    }
    return widthsSeen.size() >= 333;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!look() && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(wrong, "") << "after " << widthsSeen.size() << " widths in " << looks << " looks";
  EXPECT_GE(widthsSeen.size(), 333U) << looks << " looks";
}

// --- The lock ------------------------------------------------------------

// On bare X only: under a window manager Wine hands the saver to it, and the
// window manager keeps a Windows program's unmanaged window above it.
class WineBareE2ETest : public WineE2ETest {};

// Shown after the saver, another program's window that asks to be above all
// others starts above it; the saver sees it in the z-order on its next beat.
TEST_P(WineBareE2ETest, CoversAWindowOfAnotherWindowsProgram) {
  const auto saver = startSaver();
  const auto program = desktop_.launch({VELTRIN_TOPMOST_WINDOW});
  const auto other = desktop_.display().waitForWindow("Topmost");
  ASSERT_TRUE(other.has_value());
  const auto window = desktop_.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window.has_value());
  const auto covered = [&] {
    return desktop_.display().stackedAbove(*window, *other) &&
           desktop_.display().pixel(200, 200) != TestClient::kColour;
  };
  EXPECT_TRUE(waitFor(covered));
  EXPECT_TRUE(holdsFor(covered, kQuiet));
}

INSTANTIATE_TEST_SUITE_P(Saver, WineBareE2ETest, testing::Values(Setting{"Bare", false}),
                         SettingName);

// --- The password --------------------------------------------------------

TEST_P(WineE2ETest, SetupStoresAVerifierThatTheRightPasswordOpens) {
  ASSERT_TRUE(desktop_.storePassword("Secret 1"));
  const auto stored = desktop_.storedPassword();
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->starts_with(verifier::kTag)) << *stored;
  // Made with the system's CNG, checked here with OpenSSL.
  EXPECT_TRUE(verifier::Matches(*stored, "Secret 1"));
  EXPECT_FALSE(verifier::Matches(*stored, "secret 1"));

  const auto saver = startSaver();
  auto prompt = desktop_.openPrompt();
  ASSERT_TRUE(prompt.has_value());
  desktop_.answer("secret 1");
  std::optional<xcb_window_t> box;
  ASSERT_TRUE(waitFor([&] { return (box = desktop_.passwordWindow(prompt)).has_value(); }));
  EXPECT_TRUE(saver->running());
  // Its close box: a key would go on to the saver and open the next prompt.
  desktop_.display().close(*box);
  ASSERT_TRUE(waitFor([&] { return !desktop_.passwordWindow().has_value(); }));
  EXPECT_TRUE(saver->running());

  prompt = desktop_.openPrompt();
  ASSERT_TRUE(prompt.has_value());
  desktop_.answer("Secret 1");
  EXPECT_EQ(saver->waitExit(kPatience), 0);
}

TEST_P(WineE2ETest, AVerifierMadeOnLinuxOpensTheSaver) {
  desktop_.storeValue("REG_SZ", verifier::Make("from Linux", 1000));
  const auto saver = startSaver();
  ASSERT_TRUE(desktop_.openPrompt().has_value());
  desktop_.answer("from Linux");
  EXPECT_EQ(saver->waitExit(kPatience), 0);
}

TEST_P(WineE2ETest, TheEntryBoxTakesFortyCharacters) {
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  ASSERT_TRUE(desktop_.storePassword(typed));
  const auto stored = desktop_.storedPassword();
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(verifier::Matches(*stored, typed.substr(0, 40)));
}

struct SetupCase {
  const char* name;
  bool cancel;  // else OK with an empty box
  std::optional<std::string> after;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class WineSetupE2ETest : public testing::TestWithParam<std::tuple<Setting, SetupCase>> {
 protected:
  WineSetupE2ETest() : desktop_(std::get<0>(GetParam()).windowManager) {}
  WineDesktop desktop_;
};

TEST_P(WineSetupE2ETest, LeavesTheValueItShould) {
  const SetupCase& c = std::get<1>(GetParam());
  desktop_.storeValue("REG_SZ", "earlier");
  const auto setup = desktop_.start({"/A"});
  std::optional<xcb_window_t> dialog;
  ASSERT_TRUE(waitFor([&] { return (dialog = desktop_.passwordWindow()).has_value(); }));
  ASSERT_TRUE(desktop_.focus(*dialog));
  if (c.cancel) {
    desktop_.display().type("ignored");
    desktop_.display().tap(key::Tab);
    desktop_.display().tap(key::Tab);
    desktop_.display().tap(key::Space);
  } else {
    desktop_.answer("");
  }
  ASSERT_EQ(setup->waitExit(kPatience), 0);
  EXPECT_EQ(desktop_.storedPassword(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Setup, WineSetupE2ETest,
                         testing::Combine(kSettings,
                                          testing::Values(SetupCase{"Cancel", true, "earlier"},
                                                          SetupCase{"EmptyClears", false, ""})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A value the program could not have written keeps the saver locked: it asks,
// and not even the text the value would read as opens it.
struct UnreadableCase {
  const char* name;
  const char* type;
  std::string data;
  std::string readAs;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class WineUnreadableE2ETest : public testing::TestWithParam<std::tuple<Setting, UnreadableCase>> {
 protected:
  WineUnreadableE2ETest() : desktop_(std::get<0>(GetParam()).windowManager) {}
  WineDesktop desktop_;
};

TEST_P(WineUnreadableE2ETest, KeepsTheSaverLocked) {
  const UnreadableCase& c = std::get<1>(GetParam());
  desktop_.storeValue(c.type, c.data);
  const auto saver = desktop_.start({"/S"});
  ASSERT_TRUE(desktop_.display().waitForWindow("Veltrin").has_value());
  const auto prompt = desktop_.openPrompt();
  ASSERT_TRUE(prompt.has_value());
  desktop_.answer(c.readAs);
  EXPECT_TRUE(waitFor([&] { return desktop_.passwordWindow(prompt).has_value(); }));
  EXPECT_TRUE(saver->running());
}

INSTANTIATE_TEST_SUITE_P(
    Unreadable, WineUnreadableE2ETest,
    testing::Combine(kSettings,
                     // 49 is '1' and three bytes of zero: UTF-16 "1".
                     testing::Values(UnreadableCase{"Dword", "REG_DWORD", "49", "1"},
                                     UnreadableCase{"ExpandSz", "REG_EXPAND_SZ", "letmein",
                                                    "letmein"},
                                     UnreadableCase{"TooLong", "REG_SZ", std::string(2000, 'x'),
                                                    std::string(40, 'x')})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Asked for a screen smaller than its one mode, xrandr turns the output off,
// fails to set the mode and ends with 1, leaving the output off. Wine is then
// left with a monitor a pixel across: the saver keeps its size rather than
// uncover the screen, and covers the whole screen again once the output is on.
TEST_P(WineE2ETest, KeepsCoveringWhileTheOutputIsOffAndFollowsItBack) {
  const auto saver = startSaver();
  const auto window = desktop_.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window.has_value());
  const Size screen = desktop_.display().screenSize();
  desktop_.xrandr({"--fb", "800x600"});
  EXPECT_TRUE(holdsFor(
      [&] {
        const Size size = desktop_.display().geometry(*window).size();
        return size.width >= 800 && size.height >= 600;
      },
      kQuiet));
  ASSERT_EQ(desktop_.xrandr({"--fb", "1024x768", "--output", "screen", "--auto"}), 0);
  EXPECT_TRUE(waitFor([&] {
    return desktop_.display().geometry(*window) == Rect{0, 0, screen.width, screen.height};
  }));
  EXPECT_TRUE(dotShows());
  EXPECT_TRUE(saver->running());
}

// The saver over the primary monitor, a black cover over the other: a window
// put up on the right-hand monitor before is hidden, and the dot is at the
// centre of the primary one.
class WineTwoMonitorsE2ETest : public testing::TestWithParam<Setting> {
 protected:
  WineTwoMonitorsE2ETest() : desktop_(GetParam().windowManager, true) {}
  WineDesktop desktop_;
};

TEST_P(WineTwoMonitorsE2ETest, CoversBothMonitors) {
  TestClient other(desktop_.displayName(), 1400, 300);
  ASSERT_TRUE(other.show());
  const auto saver = desktop_.start({"/S"});
  const auto window = desktop_.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(waitFor([&] {
    return desktop_.display().geometry(*window) == Rect{0, 0, 1024, 768};
  }));
  EXPECT_TRUE(waitFor([&] {
    for (const auto& [x, y] : {std::pair{1024, 0}, {1500, 400}, {2047, 767}, {1536, 384}}) {
      if (desktop_.display().pixel(x, y) != kBlack) {
        return false;
      }
    }
    return true;
  }));
  EXPECT_TRUE(waitFor([&] {
    const Rgb centre = desktop_.display().pixel(512, 384);
    return centre == kWhite || centre == kGreen;
  }));
  EXPECT_TRUE(saver->running());
}

INSTANTIATE_TEST_SUITE_P(Saver, WineTwoMonitorsE2ETest, kSettings, SettingName);

// --- The forms at the system's DPI ---------------------------------------

struct DpiCase {
  const char* name;
  bool windowManager;
  int dpi;
};

void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.name; }

class WineDpiE2ETest : public testing::TestWithParam<DpiCase> {
 protected:
  WineDpiE2ETest() : desktop_(GetParam().windowManager, false, GetParam().dpi) {}

  [[nodiscard]] int pixels(int twips) const { return (twips * GetParam().dpi + 720) / 1440; }
  [[nodiscard]] Rect pixels(const Rect& twips) const {
    return {pixels(twips.x), pixels(twips.y), pixels(twips.width), pixels(twips.height)};
  }

  WineDesktop desktop_;
};

// In a part of a window's picture, the box around what differs from the
// ground it stands on: a control's text.
struct Ink {
  Rect box;
  bool any = false;
  bool onGround = true;  // each such pixel darker than the ground, as text on it is
};

Ink InkIn(const std::vector<std::uint32_t>& image, int stride, const Rect& area,
          std::uint32_t ground) {
  Ink ink;
  int right = 0;
  int bottom = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::uint32_t p = image[static_cast<std::size_t>(y) * stride + x] & 0xffffff;
      if (p == ground) {
        continue;
      }
      for (const int shift : {0, 8, 16}) {
        ink.onGround = ink.onGround && ((p >> shift) & 0xff) < ((ground >> shift) & 0xff);
      }
      if (!ink.any) {
        ink.box = {x, y, 1, 1};
        right = x;
        bottom = y;
      }
      ink.any = true;
      ink.box.x = std::min(ink.box.x, x);
      ink.box.y = std::min(ink.box.y, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  ink.box.width = right - ink.box.x + 1;
  ink.box.height = bottom - ink.box.y + 1;
  return ink;
}

// The setup dialog keeps its designed size at the system's DPI, its texts are
// 8-point ones at that DPI and fit their controls, and a label's text stands
// on the form's colour. Places in twips, from the dialog's design.
TEST_P(WineDpiE2ETest, TheSetupDialogsTextFitsItsControls) {
  const Size client{pixels(3630), pixels(915)};
  const Rect label = pixels(Rect{120, 120, 735, 195});
  const Rect entry = pixels(Rect{960, 120, 2535, 285});
  const std::vector<Rect> buttons{pixels(Rect{120, 480, 855, 375}),
                                  pixels(Rect{2640, 480, 855, 375})};
  const int em = (8 * GetParam().dpi + 36) / 72;
  const int edge = pixels(60);  // a button's border and a little more

  const auto setup = desktop_.start({"/A"});
  std::optional<xcb_window_t> dialog;
  ASSERT_TRUE(waitFor([&] { return (dialog = desktop_.passwordWindow()).has_value(); }));
  Rect frame;
  std::vector<Rect> areas;  // where each control's text may be
  std::vector<Ink> inks;
  // Wine draws the frame of an unmanaged window itself: its sides are as wide
  // as its bottom, and the caption is what is left above the client area.
  const auto look = [&] {
    frame = desktop_.display().geometry(*dialog);
    const int side = (frame.width - client.width) / 2;
    const int top = frame.height - client.height - side;
    if (side < 0 || top < side) {
      return false;
    }
    const auto image = desktop_.display().image(frame);
    const std::uint32_t form =
        image[static_cast<std::size_t>(top + 2) * frame.width + side + 2] & 0xffffff;
    areas = {{label.x, entry.y, entry.x - label.x, entry.height}};
    for (const Rect& button : buttons) {
      areas.push_back(
          {button.x + edge, button.y + edge, button.width - 2 * edge, button.height - 2 * edge});
    }
    inks.clear();
    for (Rect& area : areas) {
      area.x += side;
      area.y += top;
      // A button's face is its own; a label has none but the form's.
      const std::uint32_t ground =
          inks.empty() ? form
                       : image[static_cast<std::size_t>(area.y) * frame.width + area.x] & 0xffffff;
      inks.push_back(InkIn(image, frame.width, area, ground));
    }
    return std::all_of(inks.begin(), inks.end(), [](const Ink& i) { return i.any; });
  };
  ASSERT_TRUE(waitFor(look));
  EXPECT_GE(frame.width, client.width);
  EXPECT_LE(frame.width, client.width + pixels(240)) << "the frame's sides";
  EXPECT_GE(frame.height, client.height);
  EXPECT_LE(frame.height, client.height + pixels(600)) << "the frame and caption";
  // The label's text ends before the entry box, a button's within the button
  // (one drawn past its edge is cut off there).
  const int gap = pixels(30);
  for (std::size_t i = 0; i < inks.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "the label" : "a button");
    const Rect& ink = inks[i].box;
    const Rect& area = areas[i];
    EXPECT_LE(ink.height, em);
    EXPECT_GT(ink.x, area.x);
    EXPECT_LT(ink.x + ink.width, area.x + area.width - (i == 0 ? gap : 0));
    EXPECT_TRUE(inks[i].onGround) << "pixels around the text unlike what it stands on";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, WineDpiE2ETest,
                         testing::Values(DpiCase{"Bare96", false, 96},
                                         DpiCase{"Bare144", false, 144},
                                         DpiCase{"Openbox144", true, 144}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The earlier copy ----------------------------------------------------

// It shows no saver of its own, and ends only once the first has ended, as a
// launcher that watches its child takes the screen for unlocked when it ends.
TEST_P(WineE2ETest, ASecondCopyGivesWayAndWaitsForTheFirst) {
  const auto first = startSaver();
  const auto second = desktop_.start({"/S"});
  EXPECT_TRUE(holdsFor(
      [&] { return second->running() && desktop_.display().windows("Veltrin").size() == 1; },
      kQuiet));
  desktop_.display().tap('q');
  EXPECT_EQ(first->waitExit(kPatience), 0);
  EXPECT_EQ(second->waitExit(kPatience), 0);
  EXPECT_TRUE(desktop_.display().windows("Veltrin").empty());
}

INSTANTIATE_TEST_SUITE_P(Saver, WineE2ETest, kSettings, SettingName);

}  // namespace
