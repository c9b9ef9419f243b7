#include "platform/DiscSpans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform {

namespace {

struct Span {
  int left;
  int right;  // inclusive
};

std::int64_t ISqrt(std::int64_t n) {
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  while (root * root > n) {
    --root;
  }
  while ((root + 1) * (root + 1) <= n) {
    ++root;
  }
  return root;
}

// Works in doubled coordinates so that centres on pixel corners stay whole:
// pixel x lies in the dot when (2x + 1 - ox)^2 + (2y + 1 - oy)^2 <= d^2.
std::optional<Span> RowOf(int cx, int cy, int diameter, int y) {
  if (diameter <= 0) {
    return std::nullopt;
  }
  const std::int64_t d = diameter;
  const std::int64_t ox = 2 * (cx - diameter / 2) + d;
  const std::int64_t oy = 2 * (cy - diameter / 2) + d;
  const std::int64_t dy = 2 * std::int64_t{y} + 1 - oy;
  const std::int64_t room = d * d - dy * dy;
  if (room < 0) {
    return std::nullopt;
  }
  std::int64_t half = ISqrt(room);
  if ((half + d) % 2 == 0) {
    --half;  // 2x + 1 - ox has the parity of d + 1
  }
  if (half < 0) {
    return std::nullopt;
  }
  return Span{static_cast<int>((ox - 1 - half) / 2), static_cast<int>((ox - 1 + half) / 2)};
}

}  // namespace

void DiscRing(int cx, int cy, int inner, int outer, std::vector<Rect>& rects) {
  rects.clear();
  if (outer <= 0) {
    return;
  }
  // A row has at most two pieces, left and right of the hole; each extends
  // the rectangle of the row above when it has the same extent.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::array<std::size_t, 2> open{kNone, kNone};
  const int top = cy - outer / 2;
  for (int y = top; y < top + outer; ++y) {
    std::array<Span, 2> pieces{};
    int count = 0;
    if (const auto row = RowOf(cx, cy, outer, y)) {
      const auto hole = RowOf(cx, cy, inner, y);
      if (hole && hole->left <= row->right && hole->right >= row->left) {
        pieces = {Span{row->left, std::min(row->right, hole->left - 1)},
                  Span{std::max(row->left, hole->right + 1), row->right}};
        count = 2;
      } else {
        pieces[0] = *row;
        count = 1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      const Span piece = pieces[static_cast<std::size_t>(i)];
      std::size_t& rect = open[static_cast<std::size_t>(i)];
      if (i >= count || piece.left > piece.right) {
        rect = kNone;
        continue;
      }
      const int width = piece.right - piece.left + 1;
      if (rect != kNone && rects[rect].x == piece.left && rects[rect].width == width) {
        ++rects[rect].height;
      } else {
        rect = rects.size();
        rects.push_back({piece.left, y, width, 1});
      }
    }
  }
}

}  // namespace platform
