/*
 * Checks how PixelValue packs a colour of 8 bits a channel into a pixel laid out by three masks,
 * with channels narrower than, equal to and wider than 8 bits; a case is one colour, one set of
 * masks and the exact pixel expected.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/PixelValue.h"

namespace {

using platform::ChannelMasks;
using platform::Rgb;

struct Case {
  const char* name;
  ChannelMasks masks;
  Rgb colour;
  std::uint32_t pixel;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PixelValue : public testing::TestWithParam<Case> {};

TEST_P(PixelValue, FillsEachChannelToItsDepth) {
  EXPECT_EQ(platform::PixelValue(GetParam().colour, GetParam().masks), GetParam().pixel);
}

constexpr ChannelMasks kRgb888{0xff0000, 0x00ff00, 0x0000ff};
constexpr ChannelMasks kBgr888{0x0000ff, 0x00ff00, 0xff0000};
constexpr ChannelMasks kRgb565{0xf800, 0x07e0, 0x001f};
// Ten bits a channel, so 255 must become 0x3ff: shifting it up by two would give 0x3fc, short of
// full white.
constexpr ChannelMasks kRgb101010{0x3ff00000, 0x000ffc00, 0x000003ff};
// A visual with a colour map rather than channels has no masks.
constexpr ChannelMasks kNone{0, 0, 0};

// The mixed colour differs in each channel, so that swapped channels show, as they cannot in
// white: under kBgr888 the red 0x12 lands in the low byte, giving 0x563412.
INSTANTIATE_TEST_SUITE_P(
    Visuals, PixelValue,
    testing::Values(Case{"Rgb888White", kRgb888, {255, 255, 255}, 0xffffff},
                    Case{"Rgb888Mixed", kRgb888, {0x12, 0x34, 0x56}, 0x123456},
                    Case{"Bgr888Mixed", kBgr888, {0x12, 0x34, 0x56}, 0x563412},
                    Case{"Rgb565White", kRgb565, {255, 255, 255}, 0xffff},
                    Case{"Rgb565Green", kRgb565, {0, 255, 0}, 0x07e0},
                    Case{"Rgb101010White", kRgb101010, {255, 255, 255}, 0x3fffffff},
                    Case{"Rgb101010Green", kRgb101010, {0, 255, 0}, 0x000ffc00},
                    Case{"Rgb101010Black", kRgb101010, {0, 0, 0}, 0},
                    Case{"NoMasks", kNone, {255, 255, 255}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
