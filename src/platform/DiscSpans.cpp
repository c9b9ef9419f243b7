#include "platform/DiscSpans.h"

#include <algorithm>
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

std::vector<Rect> DiscRing(int cx, int cy, int inner, int outer) {
  std::vector<Rect> rects;
  if (outer <= 0) {
    return rects;
  }
  const int top = cy - outer / 2;
  std::vector<Rect> open;  // rectangles that the previous row may extend
  for (int y = top; y < top + outer; ++y) {
    const auto row = RowOf(cx, cy, outer, y);
    if (!row) {
      continue;
    }
    std::vector<Span> pieces;
    const auto hole = RowOf(cx, cy, inner, y);
    if (hole && hole->left <= row->right && hole->right >= row->left) {
      pieces.push_back({row->left, std::min(row->right, hole->left - 1)});
      pieces.push_back({std::max(row->left, hole->right + 1), row->right});
    } else {
      pieces.push_back(*row);
    }
    std::vector<Rect> next;
    for (const auto& piece : pieces) {
      if (piece.left > piece.right) {
        continue;
      }
      auto match = std::find_if(open.begin(), open.end(), [&](const Rect& r) {
        return r.x == piece.left && r.width == piece.right - piece.left + 1;
      });
      if (match != open.end()) {
        ++match->height;
        next.push_back(*match);
        open.erase(match);
      } else {
        next.push_back({piece.left, y, piece.right - piece.left + 1, 1});
      }
    }
    rects.insert(rects.end(), open.begin(), open.end());  // rows that ended here
    open = std::move(next);
  }
  rects.insert(rects.end(), open.begin(), open.end());
  return rects;
}

}  // namespace platform
