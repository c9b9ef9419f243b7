#pragma once

// Sizes and places in pixels, for tests that check where things are drawn.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
  [[nodiscard]] constexpr Size size() const { return {width, height}; }
};
