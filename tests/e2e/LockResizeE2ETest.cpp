#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Desktop.h"
#include "Observer.h"
#include "TestClient.h"

using namespace std::chrono_literals;

namespace {

// The saver looks for windows above it four times a second.
constexpr std::chrono::milliseconds kCoverDeadline = 1500ms;
// How long the lock must stay whole after a resize to show that nothing comes back: four of
// the saver's beats, and many times what a window manager takes to answer a new screen size.
constexpr std::chrono::milliseconds kQuietWindow = 1s;
constexpr Rgb kRootColour{0, 0, 255};

struct ResizeCase {
  std::string name;
  Session session;
  // The prompt is open while the screen changes size.
  bool prompt;
};

// One resize: xrandr's arguments, and the screen's and the monitor's size after them.
struct Resize {
  std::vector<std::string> args;
  Size screen;
  Size monitor;
};

// Grown and shrunk by a monitor's new mode, then the screen alone grown past the monitor,
// then both back to where they began.
const std::vector<Resize> kResizes = {
    {{"-s", "1280x1024"}, {1280, 1024}, {1280, 1024}},
    {{"-s", "800x600"}, {800, 600}, {800, 600}},
    {{"--fb", "1280x1024"}, {1280, 1024}, {800, 600}},
    {{"-s", "1024x768"}, {1024, 768}, {1024, 768}},
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class LockResizeE2ETest : public ::testing::TestWithParam<ResizeCase> {};

// Pixels of another client or of the root anywhere on the screen; empty when there are none.
std::string foreignPixels(Display& display, Size screen) {
  const std::vector<std::uint32_t> pixels = display.image({0, 0, screen.width, screen.height});
  const auto foreign = [](std::uint32_t p) {
    const Rgb colour{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                     static_cast<std::uint8_t>(p)};
    return colour == TestClient::kColour || colour == kRootColour;
  };
  const auto first = std::find_if(pixels.begin(), pixels.end(), foreign);
  if (first == pixels.end()) {
    return {};
  }
  const auto at = static_cast<int>(first - pixels.begin());
  return std::to_string(std::count_if(first, pixels.end(), foreign)) +
         " pixels of another client or the root, first at " + std::to_string(at % screen.width) +
         "," + std::to_string(at / screen.width);
}

// Why the dot is not seen whole at the monitor's centre; empty when it is. The dot grows
// from a pixel, so while it runs it is seen whole; what the prompt's frame hides is left out.
std::string dotOffCentre(Display& display, Size monitor, const Rect& hidden) {
  const std::vector<std::uint32_t> pixels = display.image({0, 0, monitor.width, monitor.height});
  Rect dot{monitor.width, monitor.height, -1, -1};  // left, top, right, bottom
  for (int y = 0; y < monitor.height; ++y) {
    for (int x = 0; x < monitor.width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * monitor.width + x];
      const Rgb colour{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                       static_cast<std::uint8_t>(p)};
      const bool inHidden = x >= hidden.x && x < hidden.x + hidden.width && y >= hidden.y &&
                            y < hidden.y + hidden.height;
      if (!inHidden && (colour == kWhite || colour == kGreen)) {
        dot = {std::min(dot.x, x), std::min(dot.y, y), std::max(dot.width, x),
               std::max(dot.height, y)};
      }
    }
  }
  const bool pastHidden = hidden.width == 0 || (dot.x < hidden.x && dot.y < hidden.y &&
                                                dot.width >= hidden.x + hidden.width &&
                                                dot.height >= hidden.y + hidden.height);
  const bool whole = pastHidden && dot.x > 0 && dot.y > 0 && dot.width < monitor.width - 1 &&
                     dot.height < monitor.height - 1;
  if (!whole) {
    return "the dot is not seen whole";
  }
  // Twice the centre, which an even dot puts half a pixel to the top left.
  const int x2 = dot.x + dot.width;
  const int y2 = dot.y + dot.height;
  if (std::abs(x2 - monitor.width) > 1 || std::abs(y2 - monitor.height) > 1) {
    return "the dot's centre is at " + std::to_string(x2 / 2) + "," + std::to_string(y2 / 2);
  }
  return {};
}

TEST_P(LockResizeE2ETest, TheLockFollowsTheScreenSize) {
  const ResizeCase& c = GetParam();
  Desktop desktop({.session = c.session, .oneMonitor = true});
  Observer observer(desktop.displayName());
  Display& display = desktop.display();
  desktop.home().writeSettings("[Settings]\nPassword=secret\n");
  ASSERT_EQ(observer.screenSize(), (Size{1024, 768}));
  ASSERT_TRUE(desktop.session().run({"xsetroot", "-solid", "#0000ff"}));
  // One client in view from the start, one mostly in the area a larger screen adds.
  TestClient inView(desktop.displayName(), 100, 100);
  TestClient beyond(desktop.displayName(), 900, 650);
  ASSERT_TRUE(inView.show());
  ASSERT_TRUE(beyond.show());
  ASSERT_NE(foreignPixels(display, {1024, 768}), "");

  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window && desktop.waitForGrabs()) << saver.output();
  std::optional<xcb_window_t> prompt;
  if (c.prompt) {
    prompt = desktop.openPrompt();
    ASSERT_TRUE(prompt) << "no prompt with the focus";
  }

  const auto lockHolds = [&](const Resize& resize) -> std::string {
    const Size monitor = resize.monitor;
    if (const Rect area = display.geometry(*window);
        area != Rect{0, 0, monitor.width, monitor.height}) {
      std::ostringstream text;
      PrintTo(area, &text);
      return "the saver's window is at " + text.str();
    }
    if (!display.inputGrabbed()) {
      return "the keyboard and the pointer are not both grabbed";
    }
    if (prompt && display.inputFocus() != *prompt) {
      return "the prompt lost the focus";
    }
    if (prompt && !observer.overlapping(*prompt).empty()) {
      return "a window lies over the prompt";
    }
    return foreignPixels(display, resize.screen);
  };
  for (const Resize& resize : kResizes) {
    std::vector<std::string> argv{"xrandr"};
    argv.insert(argv.end(), resize.args.begin(), resize.args.end());
    const std::string what = argv[1] + " " + argv[2];
    ASSERT_TRUE(desktop.session().run(argv)) << what;
    ASSERT_TRUE(waitFor([&] { return observer.screenSize() == resize.screen; })) << what;
    std::string last;
    waitFor([&] { return (last = lockHolds(resize)).empty(); }, kCoverDeadline);
    EXPECT_EQ(last, "") << "after " << what;
    EXPECT_TRUE(holdsFor([&] { return (last = lockHolds(resize)).empty(); }, kQuietWindow))
        << "after " << what << ": " << last;
    const Rect hidden = prompt ? observer.frame(*prompt) : Rect{};
    waitFor([&] { return (last = dotOffCentre(display, resize.monitor, hidden)).empty(); });
    EXPECT_EQ(last, "") << "after " << what;
  }
  if (!prompt) {
    prompt = desktop.openPrompt();
    ASSERT_TRUE(prompt) << "no prompt with the focus";
  }
  ASSERT_TRUE(desktop.waitForFocus(*prompt));
  desktop.answer("secret");
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(, LockResizeE2ETest,
                         ::testing::Values(ResizeCase{"Bare", Session::Bare, false},
                                           ResizeCase{"BareWithPrompt", Session::Bare, true},
                                           ResizeCase{"Openbox", Session::Openbox, false},
                                           ResizeCase{"OpenboxWithPrompt", Session::Openbox, true}),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
