/*
 * Ticks a fake line through GrowDot and checks its width and colour after a given count, then
 * checks CentreOf against a table of sizes. The caller owns the line and the white flag, and both
 * carry over from tick to tick, so a case replays its ticks from the start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "saver/Animation.h"

namespace {

constexpr platform::Rgb kPureWhite{255, 255, 255};
constexpr platform::Rgb kPureGreen{0, 255, 0};

// Stands in for the line shape: only the two properties a tick touches.
struct FakeLine {
  std::int16_t width = 1;
  platform::Rgb colour = kPureWhite;  // the design colour
  [[nodiscard]] std::int16_t borderWidth() const { return width; }
  void setBorderWidth(std::int16_t w) { width = w; }
  void setBorderColor(platform::Rgb c) { colour = c; }
};

struct TickCase {
  int ticks;
  int width;
  platform::Rgb colour;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.ticks << " ticks"; }

class Ticks : public testing::TestWithParam<TickCase> {};

TEST_P(Ticks, WidthAndColourAfter) {
  FakeLine line;
  // Starts true to agree with the white FakeLine starts in; the flag and the colour must stay in
  // step after each tick.
  bool bWhite = true;
  int widest = 0;
  for (int i = 0; i < GetParam().ticks; ++i) {
    GrowDot(line, bWhite);
    // The template argument is spelled out because an int and an int16_t would not deduce to one
    // type.
    widest = std::max<int>(widest, line.width);
    ASSERT_EQ(bWhite, line.colour == kPureWhite) << "after tick " << i + 1;
  }
  EXPECT_EQ(line.width, GetParam().width);
  EXPECT_EQ(line.colour, GetParam().colour);
  EXPECT_LT(widest, 1000);  // the wrap happens within the tick that reaches 1000
}

// A tick adds 3: from 1, tick 1 gives 4 and tick 332 gives 997. Tick 333 would reach 1000, so the
// width returns to 1 and the colour flips to green; tick 666 flips it back to white and tick 999
// to green again.
INSTANTIATE_TEST_SUITE_P(Phases, Ticks,
                         testing::Values(TickCase{1, 4, kPureWhite}, TickCase{332, 997, kPureWhite},
                                         TickCase{333, 1, kPureGreen}, TickCase{334, 4, kPureGreen},
                                         TickCase{666, 1, kPureWhite},
                                         TickCase{999, 1, kPureGreen}),
                         [](const testing::TestParamInfo<TickCase>& info) {
                           return std::to_string(info.param.ticks) + "Ticks";
                         });

struct CentreCase {
  int width;
  int height;
  Point centre;
};

void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class Centring : public testing::TestWithParam<CentreCase> {};

// Odd sizes round down: 1921x1081 gives 960,540, the same as 1920x1080, and 1x1 gives 0,0.
TEST_P(Centring, DropsTheHalfPixel) {
  EXPECT_EQ(CentreOf(GetParam().width, GetParam().height), GetParam().centre);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Centring,
                         testing::Values(CentreCase{1920, 1080, {960, 540}},
                                         CentreCase{1921, 1081, {960, 540}},
                                         CentreCase{1, 1, {0, 0}}, CentreCase{0, 0, {0, 0}},
                                         CentreCase{1023, 767, {511, 383}}),
                         [](const testing::TestParamInfo<CentreCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
