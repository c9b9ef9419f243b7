#pragma once

#include "Geometry.h"

// The saver's password prompt as designed, in pixels of its client area
// (15 twips to a pixel). The setup dialog has the same controls in a client
// area of its own size.
namespace prompt_layout {

inline constexpr Size kClient{3540 / 15, 945 / 15};       // 236 x 63
inline constexpr Size kSetupClient{3630 / 15, 915 / 15};  // 242 x 61
inline constexpr Rect kLabel{120 / 15, 120 / 15, 735 / 15, 195 / 15};
inline constexpr Rect kEntry{960 / 15, 120 / 15, 2535 / 15, 285 / 15};
inline constexpr Rect kOk{120 / 15, 480 / 15, 855 / 15, 375 / 15};
inline constexpr Rect kCancel{2640 / 15, 480 / 15, 855 / 15, 375 / 15};

// The middle of a control, in client coordinates.
constexpr int MiddleX(const Rect& r) { return r.x + r.width / 2; }
constexpr int MiddleY(const Rect& r) { return r.y + r.height / 2; }

}  // namespace prompt_layout
