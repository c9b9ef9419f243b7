#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "Desktop.h"
#include "platform/DiscSpans.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kBlackPixel = 0x000000;
constexpr std::uint32_t kWhitePixel = 0xffffff;
constexpr std::uint32_t kGreenPixel = 0x00ff00;

// The square around the centre that each sample reads.
constexpr int kHalf = 60;
constexpr int kSide = 2 * kHalf + 1;

// What a dot of this width and colour looks like in that square.
std::vector<std::uint32_t> Expected(int cx, int cy, int width, std::uint32_t colour) {
  std::vector<std::uint32_t> pixels(kSide * kSide, kBlackPixel);
  std::vector<platform::Segment> runs;
  platform::DiscRing(cx, cy, 0, width, runs);
  for (const auto& r : runs) {
    for (int y = r.y1; y <= r.y2; ++y) {
      for (int x = r.x1; x <= r.x2; ++x) {
        pixels[(y - cy + kHalf) * kSide + (x - cx + kHalf)] = colour;
      }
    }
  }
  return pixels;
}

// Reads the dot over and over through one wrap from white to green: every
// sample that fits the square is exactly the round disc of a width the
// animation can have, in a pure colour, and once green has begun no white is
// left anywhere on the screen.
TEST(DotE2ETest, IsTheExactDiscAtEveryWidthSeen) {
  Desktop desktop;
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
    std::vector<std::uint32_t> masked(square.size());
    std::transform(square.begin(), square.end(), masked.begin(),
                   [](std::uint32_t p) { return p & 0xffffff; });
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

}  // namespace
