#pragma once

#include <string_view>

namespace platform {

// Is there a top-level window on the display, of any program, with exactly
// this title?
bool FindWindow(std::string_view title);

}  // namespace platform
