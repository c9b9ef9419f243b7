#include "platform/DiscSpans.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform {

namespace {

struct Span {
  int first = 0;
  int last = -1;  // inclusive: empty when last < first
  [[nodiscard]] bool empty() const { return last < first; }
};

// A dot, worked out in doubled coordinates: its centre sits on the pen
// pixel's centre for odd sizes and on its top-left corner for even ones, and a
// pixel lies in it when its own centre is at most half the diameter from
// there. The dot is symmetric about both axes and both diagonals, so one table
// of half-extents, line by line from the middle outwards, gives its rows and
// its columns alike.
class Dot {
 public:
  explicit Dot(int diameter) : corner_(diameter % 2 == 0 ? 1 : 0) {
    const std::int64_t d2 = std::int64_t{diameter} * diameter;
    // Doubled offsets from the centre have the parity of diameter + 1.
    std::int64_t half = diameter - 1;
    half_.reserve(static_cast<std::size_t>(std::max(diameter, 0) / 2 + 1));
    for (std::int64_t v = corner_; half >= 0; v += 2) {
      while (half >= 0 && half * half > d2 - v * v) {
        half -= 2;
      }
      if (half >= 0) {
        half_.push_back(static_cast<int>(half));
      }
    }
  }

  // How far line `t` (offset from the pen pixel) lies from the middle.
  [[nodiscard]] int lineFromMiddle(int t) const { return t >= 0 ? t : -t - corner_; }

  // The dot's pixels on line `t`, as offsets from the pen pixel along it.
  [[nodiscard]] Span line(int t) const {
    const auto j = static_cast<std::size_t>(lineFromMiddle(t));
    if (j >= half_.size()) {
      return {};
    }
    return {-(half_[j] + corner_) / 2, (half_[j] - corner_) / 2};
  }

  [[nodiscard]] int corner() const { return corner_; }
  [[nodiscard]] int lines() const { return static_cast<int>(half_.size()); }

 private:
  int corner_;
  std::vector<int> half_;
};

Span Intersect(Span a, Span b) { return {std::max(a.first, b.first), std::min(a.last, b.last)}; }

// The pixels of a line of the dot that are not in the hole: one piece, or
// two either side of it.
std::array<Span, 2> Pieces(Span dot, Span hole) {
  if (hole.empty() || hole.first > dot.last || hole.last < dot.first) {
    return {dot, Span{}};
  }
  return {Span{dot.first, std::min(dot.last, hole.first - 1)},
          Span{std::max(dot.first, hole.last + 1), dot.last}};
}

// Adds the ring's pixels on the lines of `outer` that fall within its cone
// about the line's axis: rows take the pixels at least as near the vertical
// axis as the horizontal one, columns the rest, so every pixel comes once.
void AddLines(const Dot& outer, const Dot& inner, int along, int across, bool columns,
              std::vector<Segment>& runs) {
  const int shrink = columns ? 1 : 0;
  // False once the hole covers the line's share of the cone. Towards the
  // middle the cone only narrows and the hole only widens, so no line nearer
  // the middle has anything left to draw either.
  auto add = [&](int t) {
    const int j = outer.lineFromMiddle(t);
    const Span cone{-j - outer.corner() + shrink, j - shrink};
    const Span hole = inner.line(t);
    if (!hole.empty() && hole.first <= cone.first && hole.last >= cone.last) {
      return false;
    }
    for (const Span piece : Pieces(outer.line(t), hole)) {
      const Span run = Intersect(piece, cone);
      if (run.empty()) {
        continue;
      }
      if (columns) {
        runs.push_back({across + t, along + run.first, across + t, along + run.last});
      } else {
        runs.push_back({along + run.first, across + t, along + run.last, across + t});
      }
    }
    return true;
  };
  // From each edge in towards the middle; line 0 goes with the lines below it.
  for (int t = outer.lines() - 1; t >= 0; --t) {
    if (!add(t)) {
      break;
    }
  }
  for (int t = -outer.lines() + 1 - outer.corner(); t < 0; ++t) {
    if (!add(t)) {
      break;
    }
  }
}

void AddRows(const Dot& outer, const Dot& inner, int cx, int cy, std::vector<Segment>& runs) {
  for (int t = -outer.lines() + 1 - outer.corner(); t < outer.lines(); ++t) {
    for (const Span piece : Pieces(outer.line(t), inner.line(t))) {
      if (!piece.empty()) {
        runs.push_back({cx + piece.first, cy + t, cx + piece.last, cy + t});
      }
    }
  }
}

}  // namespace

void DiscRing(int cx, int cy, int inner, int outer, std::vector<Segment>& runs) {
  runs.clear();
  if (outer <= 0) {
    return;
  }
  const Dot out(outer);
  const Dot in(std::max(inner, 0));
  // A thin ring takes fewest runs as rows near the top and bottom and columns
  // at the sides. A thick one, or a whole dot, is cheapest as rows: the server
  // fills those along its memory, where a column touches a new row of it at
  // every pixel.
  if (2 * inner < outer) {
    AddRows(out, in, cx, cy, runs);
  } else {
    AddLines(out, in, cx, cy, false, runs);
    AddLines(out, in, cy, cx, true, runs);
  }
}

}  // namespace platform
