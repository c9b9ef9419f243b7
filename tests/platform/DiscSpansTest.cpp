#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "platform/DiscSpans.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

std::vector<platform::Rect> DiscRing(int cx, int cy, int inner, int outer) {
  std::vector<platform::Rect> rects{{1, 2, 3, 4}};  // replaced, not added to
  platform::DiscRing(cx, cy, inner, outer, rects);
  return rects;
}

Pixels PixelsOf(const std::vector<platform::Rect>& rects) {
  Pixels pixels;
  for (const auto& r : rects) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        EXPECT_TRUE(pixels.emplace(x, y).second) << "rectangles overlap at " << x << "," << y;
      }
    }
  }
  return pixels;
}

TEST(Disc, SmallDotsAreSolidSquares) {
  EXPECT_EQ(DiscRing(10, 10, 0, 1), (std::vector<platform::Rect>{{10, 10, 1, 1}}));
  EXPECT_EQ(PixelsOf(DiscRing(10, 10, 0, 2)), (Pixels{{9, 9}, {10, 9}, {9, 10}, {10, 10}}));
}

class Diameter : public testing::TestWithParam<int> {};

// A dot as wide as its pen: exactly d pixels across both ways, symmetric
// about its centre, and round (its corners stay empty).
TEST_P(Diameter, IsARoundDiscOfThatWidth) {
  const int d = GetParam();
  const Pixels pixels = PixelsOf(DiscRing(500, 400, 0, d));
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  for (const auto& [x, y] : pixels) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  for (const auto& [x, y] : pixels) {
    ASSERT_TRUE(pixels.contains({left + right - x, y}) && pixels.contains({x, top + bottom - y}));
  }
  EXPECT_EQ(right - left + 1, d);
  EXPECT_EQ(bottom - top + 1, d);
  EXPECT_TRUE(pixels.contains({500, 400}));
  EXPECT_TRUE(pixels.contains({500, top}) && pixels.contains({left, 400}));
  if (d >= 7) {
    EXPECT_FALSE(pixels.contains({left, top}));
  }
  // Area within a few percent of the circle's.
  const double area = 3.14159265 * d * d / 4;
  EXPECT_NEAR(static_cast<double>(pixels.size()), area, 0.05 * area + 4);
}

INSTANTIATE_TEST_SUITE_P(Widths, Diameter, testing::Values(3, 4, 7, 100, 997));

// Growing from the old dot to the new one paints exactly the difference.
TEST(Ring, IsTheNewDotLessTheOld) {
  for (const auto& [inner, outer] : {std::pair{1, 4}, {4, 7}, {994, 997}, {0, 1}}) {
    const Pixels ring = PixelsOf(DiscRing(960, 540, inner, outer));
    const Pixels whole = PixelsOf(DiscRing(960, 540, 0, outer));
    Pixels expected;
    const Pixels hole = PixelsOf(DiscRing(960, 540, 0, inner));
    std::set_difference(whole.begin(), whole.end(), hole.begin(), hole.end(),
                        std::inserter(expected, expected.begin()));
    EXPECT_EQ(ring, expected) << inner << " to " << outer;
    EXPECT_TRUE(std::includes(whole.begin(), whole.end(), hole.begin(), hole.end()));
  }
}

TEST(Ring, EmptyForNothingToDraw) {
  EXPECT_TRUE(DiscRing(5, 5, 0, 0).empty());
  EXPECT_TRUE(DiscRing(5, 5, 7, 7).empty());
}

}  // namespace
