/*
 * Scales each 8-bit channel to its mask's width and ors the shifted results together.
 */
#include "platform/PixelValue.h"

#include <bit>

namespace platform {

namespace {

std::uint32_t Place(std::uint8_t value, std::uint32_t mask) {
  if (mask == 0) {
    return 0;
  }
  const std::uint64_t top = (std::uint64_t{1} << std::popcount(mask)) - 1;
  // Adding 127 rounds to nearest: for a 5-bit mask, 128 gives (3968 + 127) / 255 = 16, not 15.
  const std::uint64_t scaled = (value * top + 127) / 255;
  return static_cast<std::uint32_t>(scaled << std::countr_zero(mask)) & mask;
}

}  // namespace

std::uint32_t PixelValue(Rgb colour, const ChannelMasks& masks) {
  return Place(colour.r, masks.red) | Place(colour.g, masks.green) | Place(colour.b, masks.blue);
}

}  // namespace platform
