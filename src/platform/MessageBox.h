#pragma once

#include <string_view>

namespace platform {

// A modal box with the error icon and one OK button; returns once it is closed.
void ShowError(std::string_view text, std::string_view title);

}  // namespace platform
