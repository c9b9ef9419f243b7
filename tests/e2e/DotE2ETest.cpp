#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Desktop.h"
#include "Dot.h"
#include "Wait.h"

using namespace std::chrono_literals;
using dot::kBlackPixel;
using dot::kGreenPixel;
using dot::kWhitePixel;

namespace {

using dot::Expected;

// The square around the centre that each sample reads.
constexpr int kHalf = 60;
constexpr int kSide = 2 * kHalf + 1;

std::vector<std::uint32_t> Expected(int cx, int cy, int width, std::uint32_t colour) {
  return Expected({cx - kHalf, cy - kHalf, kSide, kSide}, cx, cy, width, colour);
}

std::vector<std::uint32_t> Rgb24(std::vector<std::uint32_t> pixels) {
  for (std::uint32_t& p : pixels) {
    p &= 0xffffff;
  }
  return pixels;
}

// Reads the dot over and over through one wrap from white to green: every
// sample that fits the square is exactly the round disc of a width the
// animation can have, in a pure colour, and once green has begun no white is
// left anywhere on the screen. On a screen of odd size the dot centres on the
// pixel left of and above the middle.
class DotWidthsE2ETest : public ::testing::TestWithParam<Size> {};

TEST_P(DotWidthsE2ETest, IsTheExactDiscAtEveryWidthSeen) {
  Desktop desktop({.width = GetParam().width, .height = GetParam().height});
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(display.waitForWindow("Veltrin")) << saver.output();
  const int cx = desktop.centreX();
  const int cy = desktop.centreY();
  const Size screen = display.screenSize();

  std::vector<int> whiteWidths;
  std::vector<int> greenWidths;
  bool clearedAfterWrap = false;
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < deadline &&
         (greenWidths.size() < 5 || !clearedAfterWrap)) {
    const std::vector<std::uint32_t> square = display.image({cx - kHalf, cy - kHalf, kSide, kSide});
    const std::uint32_t colour = square[kHalf * kSide + kHalf] & 0xffffff;
    if (colour == kBlackPixel) {
      continue;  // the dot is drawn after the window appears
    }
    ASSERT_TRUE(colour == kWhitePixel || colour == kGreenPixel) << std::hex << colour;
    const auto row = square.begin() + kHalf * kSide;
    const auto left =
        std::find_if(row, row + kHalf, [&](std::uint32_t p) { return (p & 0xffffff) == colour; });
    const int width = kSide - 2 * static_cast<int>(left - row);
    if (left == row) {
      continue;  // wider than the square
    }
    const std::vector<std::uint32_t> masked = Rgb24(square);
    // Measured from the centre leftwards: an even dot sits one pixel more to
    // the left, so it measures one more than it is.
    const int shown = masked == Expected(cx, cy, width, colour) ? width : width - 1;
    ASSERT_EQ(masked, Expected(cx, cy, shown, colour)) << "width " << width;
    EXPECT_EQ(shown % 3, 1) << "width " << shown;
    if (colour == kWhitePixel) {
      if (!greenWidths.empty()) {
        break;  // the next white phase
      }
      whiteWidths.push_back(shown);
      continue;
    }
    if (whiteWidths.empty()) {
      continue;  // came in during green: no wrap from white seen
    }
    greenWidths.push_back(shown);
    if (!clearedAfterWrap) {
      const std::vector<std::uint32_t> all = display.image({0, 0, screen.width, screen.height});
      clearedAfterWrap = std::none_of(
          all.begin(), all.end(), [](std::uint32_t p) { return (p & 0xffffff) == kWhitePixel; });
      ASSERT_TRUE(clearedAfterWrap) << "white left on the screen after the dot turned green";
    }
  }
  EXPECT_GE(whiteWidths.size(), 5U);
  EXPECT_GE(greenWidths.size(), 5U);
  EXPECT_TRUE(clearedAfterWrap);
  EXPECT_TRUE(std::is_sorted(greenWidths.begin(), greenWidths.end()));
  // Green begins again from one pixel: the first samples catch it within a
  // tick or two of the wrap.
  EXPECT_LE(greenWidths.front(), 10);
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, DotWidthsE2ETest, ::testing::Values(Size{1024, 768}, Size{1023, 767}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// The widest dots, one of each colour, read whole from a full-size screen
// while the saver is stopped: exactly the round disc out to its edge, the
// rest of the screen black.
TEST(DotE2ETest, IsTheExactDiscWhenWide) {
  Desktop desktop({.width = 1920, .height = 1080});
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(display.waitForWindow("Veltrin")) << saver.output();
  const int cx = desktop.centreX();
  const int cy = desktop.centreY();
  const Size size = display.screenSize();
  const Rect screen{0, 0, size.width, size.height};
  // Wide enough to reach far out from the centre; the widest dot is 997.
  constexpr int kWide = 800;

  std::vector<std::uint32_t> colours;
  while (colours.size() < 2) {
    // The dot grows 300 pixels a second and each colour lasts 3.33 s: within
    // two phases the other colour is this wide.
    ASSERT_TRUE(waitFor(
        [&] {
          const std::vector<std::uint32_t> row = Rgb24(display.image({0, cy, size.width, 1}));
          const std::uint32_t colour = row[static_cast<std::size_t>(cx)];
          return colour != kBlackPixel && (colours.empty() || colour != colours.back()) &&
                 std::count(row.begin(), row.end(), colour) >= kWide;
        },
        20s))
        << "no wide dot of a new colour";
    saver.stop();
    const std::vector<std::uint32_t> all = Rgb24(display.image(screen));
    saver.resume();
    const std::uint32_t colour = all[static_cast<std::size_t>(cy) * screen.width + cx];
    const auto centreRow = all.begin() + static_cast<std::ptrdiff_t>(cy) * screen.width;
    // The centre row crosses the disc once; any stray pixel fails the comparison below.
    const int width = static_cast<int>(std::count(centreRow, centreRow + screen.width, colour));
    if (width < kWide) {
      continue;  // it wrapped between the two reads: wait for it again
    }
    ASSERT_TRUE(colour == kWhitePixel || colour == kGreenPixel) << std::hex << colour;
    const std::vector<std::uint32_t> expected = Expected(screen, cx, cy, width, colour);
    const auto wrong = std::mismatch(all.begin(), all.end(), expected.begin());
    ASSERT_TRUE(wrong.first == all.end())
        << "width " << width << ": pixel " << (wrong.first - all.begin()) % screen.width << ","
        << (wrong.first - all.begin()) / screen.width << " is " << std::hex << *wrong.first
        << ", not " << *wrong.second;
    colours.push_back(colour);
  }
  EXPECT_TRUE(saver.running());
}

}  // namespace
