#pragma once

#include <string>

namespace platform {

// What the single-copy place (Process.cpp) needs of the window system the
// program runs on; defined where X11 and the compositor's lock are told apart
// (qt/WindowSystem.cpp).

// The name of the display this copy shows on: one copy runs per user and display.
std::string DisplayName();
// A waiting copy needs nothing from the display: the display may forget it.
void LetGoOfDisplay();

}  // namespace platform
