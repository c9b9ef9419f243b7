#pragma once

#include <vector>

#include "platform/Rgb.h"

namespace platform {

// A dot as a window shows it or should show it; a width of 0 is no dot.
struct PaintedDot {
  int x = 0;
  int y = 0;
  int width = 0;
  Rgb colour;
};

// The pixels of the dot of `outer` on (x, y) that are not in the dot of
// `inner` (DiscRing), to be filled with `colour`.
struct Ring {
  Rgb colour;
  int x = 0;
  int y = 0;
  int inner = 0;
  int outer = 0;
  friend bool operator==(const Ring&, const Ring&) = default;
};

// The rings to fill, in order, to turn the dot shown into the dot wanted on a
// window of `background`: only what changed, none that would be empty. The
// rings replace what `rings` held.
void RingsToFill(const PaintedDot& shown, const PaintedDot& wanted, Rgb background,
                 std::vector<Ring>& rings);

}  // namespace platform
