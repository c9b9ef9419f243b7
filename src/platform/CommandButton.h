#pragma once

#include <functional>
#include <string_view>

#include "platform/Twips.h"

namespace platform {

class Form;

// A push button. It is never a window's default or cancel button, so Enter
// and Escape elsewhere in the window do not press it.
class CommandButton {
 public:
  CommandButton(Form& form, std::string_view caption, TwipsRect place,
                std::function<void()> onClick);
};

}  // namespace platform
