#pragma once

#include <cstdint>

#include "platform/Rgb.h"

namespace platform {

// Where a TrueColor visual keeps each channel of a pixel.
struct ChannelMasks {
  std::uint32_t red = 0xff0000;
  std::uint32_t green = 0x00ff00;
  std::uint32_t blue = 0x0000ff;
};

// The pixel value of a colour on such a visual, each channel scaled to the
// bits of its mask. A channel without a mask adds nothing.
std::uint32_t PixelValue(Rgb colour, const ChannelMasks& masks);

}  // namespace platform
