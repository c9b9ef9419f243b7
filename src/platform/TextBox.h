#pragma once

#include <string>
#include <string_view>

#include "platform/Twips.h"

namespace platform {

class Form;

// A one-line entry box that shows a mask character for each typed one.
class TextBox {
 public:
  TextBox(Form& form, TwipsRect place, int maxLength);

  [[nodiscard]] std::string text() const;
  void setText(std::string_view text);

 private:
  class Edit;  // the backend's entry control, which its window owns
  Edit* edit_;
};

}  // namespace platform
