#pragma once

#include <cstdint>

#include "platform/Rgb.h"

inline constexpr platform::Rgb kBlack{0, 0, 0};
inline constexpr platform::Rgb kWhite{255, 255, 255};
inline constexpr platform::Rgb kGreen{0, 255, 0};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
};

// The centre of a window of this size; odd sizes drop the half pixel.
Point CentreOf(int width, int height);

// One tick of the growing dot: three pixels wider, and at 1000 back to one
// pixel in the other colour, white and green by turns.
template <class Line>
void GrowDot(Line& line, bool& bWhite) {
  line.setBorderWidth(static_cast<std::int16_t>(line.borderWidth() + 3));
  if (line.borderWidth() < 1000) {
    return;
  }
  line.setBorderWidth(1);
  line.setBorderColor(bWhite ? kGreen : kWhite);
  bWhite = !bWhite;
}
