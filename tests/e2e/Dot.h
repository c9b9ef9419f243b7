#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Geometry.h"

// The saver's dot as the screen should show it, for the tests that read its pixels.
namespace dot {

inline constexpr std::uint32_t kBlackPixel = 0x000000;
inline constexpr std::uint32_t kWhitePixel = 0xffffff;
inline constexpr std::uint32_t kGreenPixel = 0x00ff00;

// Whether the pixel (x, y) belongs to the dot `width` pixels across drawn on
// the pixel (cx, cy): its centre lies within width / 2 of the dot's centre,
// which is the centre of (cx, cy) for odd widths and its top-left corner for
// even ones. In doubled coordinates, so that every value is a whole number.
inline bool InDot(int x, int y, int cx, int cy, int width) {
  const long corner = width % 2 == 0 ? 1 : 0;
  const long u = 2L * (x - cx) + corner;
  const long v = 2L * (y - cy) + corner;
  return u * u + v * v <= 1L * width * width;
}

// What a dot of this width and colour looks like in `area` of the screen.
inline std::vector<std::uint32_t> Expected(const Rect& area, int cx, int cy, int width,
                                           std::uint32_t colour) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      pixels.push_back(InDot(x, y, cx, cy, width) ? colour : kBlackPixel);
    }
  }
  return pixels;
}

}  // namespace dot
