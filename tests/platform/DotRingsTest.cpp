#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DotRings.h"

namespace {

using platform::PaintedDot;
using platform::Rgb;
using platform::Ring;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGreen{0, 255, 0};

struct RepaintCase {
  const char* name;
  PaintedDot shown;
  PaintedDot wanted;
  std::vector<Ring> rings;
};

void PrintTo(const RepaintCase& c, std::ostream* os) { *os << c.name; }

class RingsToFill : public testing::TestWithParam<RepaintCase> {};

TEST_P(RingsToFill, RepaintOnlyWhatChanged) {
  std::vector<Ring> rings{{kGreen, 1, 2, 3, 4}};  // replaced, not added to
  platform::RingsToFill(GetParam().shown, GetParam().wanted, kBlack, rings);
  EXPECT_EQ(rings, GetParam().rings);
}

INSTANTIATE_TEST_SUITE_P(
    Dots, RingsToFill,
    testing::Values(
        // Nothing shown yet, or the window was exposed: the whole dot.
        RepaintCase{"FirstDot", {}, {512, 384, 1, kWhite}, {{kWhite, 512, 384, 0, 1}}},
        RepaintCase{"Unchanged", {512, 384, 7, kWhite}, {512, 384, 7, kWhite}, {}},
        RepaintCase{
            "Grown", {512, 384, 4, kWhite}, {512, 384, 7, kWhite}, {{kWhite, 512, 384, 4, 7}}},
        RepaintCase{
            "Shrunk", {512, 384, 7, kWhite}, {512, 384, 4, kWhite}, {{kBlack, 512, 384, 4, 7}}},
        // The animation's wrap: the widest white dot gives way to the
        // narrowest green one.
        RepaintCase{"RecolouredSmaller",
                    {512, 384, 997, kWhite},
                    {512, 384, 1, kGreen},
                    {{kBlack, 512, 384, 1, 997}, {kGreen, 512, 384, 0, 1}}},
        // What the old dot has outside the new one, as widths of other parity
        // need not nest, is cleared.
        RepaintCase{"RecolouredWider",
                    {512, 384, 3, kWhite},
                    {512, 384, 4, kGreen},
                    {{kBlack, 512, 384, 4, 3}, {kGreen, 512, 384, 0, 4}}},
        RepaintCase{"RecolouredSameWidth",
                    {512, 384, 7, kWhite},
                    {512, 384, 7, kGreen},
                    {{kGreen, 512, 384, 0, 7}}},
        RepaintCase{"Moved",
                    {512, 384, 7, kWhite},
                    {640, 400, 7, kWhite},
                    {{kBlack, 512, 384, 0, 7}, {kWhite, 640, 400, 0, 7}}},
        RepaintCase{"MovedAndRecoloured",
                    {512, 384, 7, kWhite},
                    {640, 400, 4, kGreen},
                    {{kBlack, 512, 384, 0, 7}, {kGreen, 640, 400, 0, 4}}},
        RepaintCase{
            "Emptied", {512, 384, 7, kWhite}, {512, 384, 0, kWhite}, {{kBlack, 512, 384, 0, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
