#pragma once

#include <vector>

namespace platform {

// A straight run of pixels from (x1, y1) to (x2, y2), both ends included:
// part of one row or of one column.
struct Segment {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// The pixels of a round dot `diameter` pixels across, drawn as a pen's mark on
// the pixel (cx, cy): exactly `diameter` pixels wide and high. For odd sizes
// it centres on the pixel, for even ones on its top-left corner.
//
// DiscRing gives the pixels of the dot of `outer` that are not in the dot of
// `inner`, so that growing or shrinking the dot touches only what changes;
// inner = 0 gives the whole dot. A thin ring comes as rows where it runs
// nearer level than upright and as columns elsewhere, so it takes few runs; a
// thick one comes as rows. The runs replace what `runs` held; reusing one
// vector saves the allocations on every tick.
void DiscRing(int cx, int cy, int inner, int outer, std::vector<Segment>& runs);

}  // namespace platform
