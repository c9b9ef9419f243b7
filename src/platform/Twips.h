#pragma once

namespace platform {

// Window designs are laid out in twips; Qt works in device-independent pixels.
inline constexpr int kTwipsPerPixel = 15;

constexpr int FromTwips(int twips) { return twips / kTwipsPerPixel; }

// A control's place in its window's client area, in twips.
struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

}  // namespace platform
