#pragma once

#include <vector>

namespace platform {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The pixels of a round dot `diameter` pixels across, drawn as a pen's mark on
// the pixel (cx, cy): exactly `diameter` pixels wide and high. For odd sizes
// it centres on the pixel, for even ones on its top-left corner.
//
// DiscRing gives the pixels of the dot of `outer` that are not in the dot of
// `inner`, as rectangles (rows with the same extent merged), so that growing
// or shrinking the dot touches only what changes. inner = 0 gives the whole dot.
// The rectangles replace what `rects` held; reusing one vector saves the
// allocations on every tick.
void DiscRing(int cx, int cy, int inner, int outer, std::vector<Rect>& rects);

}  // namespace platform
