#pragma once

#include "platform/Secret.h"
#include "platform/Twips.h"

namespace platform {

class Form;

// A one-line entry box that shows a mask character for each typed one.
class TextBox {
 public:
  TextBox(Form& form, TwipsRect place, int maxLength);

  // What was typed, leaving the box empty: the box and the copies made on the
  // way let it go, each wiped as far as the toolkit allows.
  [[nodiscard]] Secret takeText();

 private:
  class Edit;  // the backend's entry control, which its window owns
  Edit* edit_;
};

}  // namespace platform
