#pragma once

#include <string>
#include <string_view>

#include "platform/Twips.h"

namespace platform {

class Form;

struct Font {
  std::string family;
  double points = 0;
  bool bold = false;
};

// A text that grows to fit itself from its design size.
class Label {
 public:
  Label(Form& form, std::string_view text, TwipsRect place, const Font* font = nullptr);
};

}  // namespace platform
