#include <gtest/gtest.h>

#include <functional>

#include "Desktop.h"

using namespace std::chrono_literals;

namespace {

struct ScreenCase {
  std::string name;
  Desktop::Options options;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class SaverScreenE2ETest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(SaverScreenE2ETest, CoversTheScreenHidesThePointerAndAnimates) {
  Desktop desktop(GetParam().options);
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();

  EXPECT_EQ(display.geometry(*window),
            (Rect{0, 0, GetParam().options.width, GetParam().options.height}));
  EXPECT_TRUE(waitFor([&] { return display.pointerHidden(); }));

  const int x = desktop.centreX();
  const int y = desktop.centreY();
  // A small white dot first, then it grows past a point 100 px away...
  EXPECT_TRUE(waitFor(
      [&] { return display.pixel(x, y) == kWhite && display.pixel(x + 100, y) == kBlack; }));
  EXPECT_TRUE(waitFor([&] { return display.pixel(x + 100, y) == kWhite; }));
  // ...and once it has grown past the screen's edges it starts over in green.
  EXPECT_TRUE(waitFor([&] { return display.pixel(x, y) == kGreen; }));
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, SaverScreenE2ETest,
                         ::testing::Values(ScreenCase{"Bare", {1024, 768, false}},
                                           ScreenCase{"Openbox", {1024, 768, true}},
                                           ScreenCase{"SmallScreenOpenbox", {640, 480, true}}),
                         [](const auto& info) { return info.param.name; });

struct EndingCase {
  std::string name;
  std::function<void(Desktop&)> act;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class SaverEndingE2ETest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SaverEndingE2ETest, OneInputEndsItWithoutPassword) {
  Desktop desktop;
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForKeyboardGrab());
  GetParam().act(desktop);
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(
    , SaverEndingE2ETest,
    ::testing::Values(EndingCase{"Key", [](Desktop& d) { d.display().tap('q'); }},
                      EndingCase{"Click",
                                 [](Desktop& d) { d.display().click(d.centreX(), d.centreY()); }}),
    [](const auto& info) { return info.param.name; });

TEST(SaverE2ETest, MouseMotionAloneDoesNotEndIt) {
  Desktop desktop;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForKeyboardGrab());
  int step = 0;
  EXPECT_TRUE(holdsFor(
      [&] {
        ++step;
        display.moveTo(100 + (step * 37) % 800, 100 + (step * 53) % 500);
        return saver.running();
      },
      1s));
  display.tap('q');
  EXPECT_EQ(saver.waitExit(), 0);
}

TEST(SaverE2ETest, SecondSaverGivesWay) {
  Desktop desktop;
  Program first = desktop.start({"/S"});
  ASSERT_TRUE(desktop.display().waitForWindow("Veltrin")) << first.output();
  Program second = desktop.start({"/S"});
  EXPECT_EQ(second.waitExit(), 0) << second.output();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(desktop.display().windows("Veltrin").size(), 1U);
}

TEST(SaverE2ETest, RunsAgainAfterEarlierSaverWasKilled) {
  Desktop desktop;
  Display& display = desktop.display();
  {
    Program killed = desktop.start({"/S"});
    ASSERT_TRUE(display.waitForWindow("Veltrin")) << killed.output();
    killed.kill();
  }
  ASSERT_TRUE(waitFor([&] { return display.windows("Veltrin").empty(); }));
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  EXPECT_TRUE(
      waitFor([&] { return display.pixel(desktop.centreX(), desktop.centreY()) == kWhite; }));
  EXPECT_TRUE(saver.running());
}

}  // namespace
