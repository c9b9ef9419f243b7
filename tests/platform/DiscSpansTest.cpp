#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "platform/DiscSpans.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

std::vector<platform::Segment> DiscRing(int cx, int cy, int inner, int outer) {
  std::vector<platform::Segment> runs{{1, 2, 3, 4}};  // replaced, not added to
  platform::DiscRing(cx, cy, inner, outer, runs);
  return runs;
}

// The pixels of the runs, each of which must be part of a row or a column,
// from its first pixel to its last, and must not cover another's.
Pixels PixelsOf(const std::vector<platform::Segment>& runs) {
  Pixels pixels;
  for (const auto& r : runs) {
    EXPECT_TRUE((r.y1 == r.y2 && r.x1 <= r.x2) || (r.x1 == r.x2 && r.y1 <= r.y2))
        << r.x1 << "," << r.y1 << " to " << r.x2 << "," << r.y2;
    for (int y = r.y1; y <= r.y2; ++y) {
      for (int x = r.x1; x <= r.x2; ++x) {
        EXPECT_TRUE(pixels.emplace(x, y).second) << "runs overlap at " << x << "," << y;
      }
    }
  }
  return pixels;
}

// Straight from the definition: pixel centres within the diameter of the
// pen pixel's centre (odd sizes) or of its top-left corner (even sizes).
Pixels DotByDefinition(int cx, int cy, int d) {
  Pixels pixels;
  const int corner = d % 2 == 0 ? 1 : 0;
  for (int y = cy - d; y <= cy + d; ++y) {
    for (int x = cx - d; x <= cx + d; ++x) {
      const long u = 2L * (x - cx) + corner;
      const long v = 2L * (y - cy) + corner;
      if (u * u + v * v <= 1L * d * d) {
        pixels.emplace(x, y);
      }
    }
  }
  return pixels;
}

TEST(Disc, SmallDotsAreSolidSquares) {
  EXPECT_EQ(DiscRing(10, 10, 0, 1), (std::vector<platform::Segment>{{10, 10, 10, 10}}));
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

TEST_P(Diameter, IsThePixelsWithinItsDiameter) {
  EXPECT_EQ(PixelsOf(DiscRing(31, 17, 0, GetParam())), DotByDefinition(31, 17, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Widths, Diameter, testing::Values(1, 2, 3, 4, 5, 7, 100, 997, 1000));

// Growing from the old dot to the new one paints exactly the difference.
TEST(Ring, IsTheNewDotLessTheOld) {
  for (const auto& [inner, outer] :
       {std::pair{1, 4}, {4, 7}, {7, 10}, {10, 13}, {493, 496}, {994, 997}, {0, 1}, {1, 997}}) {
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

// The thin ring of one tick follows the circle, as rows near the top and
// bottom and columns at the sides: far fewer runs than two pieces a row.
TEST(Ring, OfOneTickTakesFarFewerRunsThanTwoARow) {
  EXPECT_LT(DiscRing(960, 540, 994, 997).size(), 997U * 5 / 4);
}

TEST(Ring, EmptyForNothingToDraw) {
  EXPECT_TRUE(DiscRing(5, 5, 0, 0).empty());
  EXPECT_TRUE(DiscRing(5, 5, 7, 7).empty());
}

}  // namespace
