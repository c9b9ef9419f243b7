#include "platform/Label.h"

#include "platform/win32/FormWidget.h"

namespace platform {

// Auto-sized: exactly as large as its text in its font.
Label::Label(Form& form, std::string_view text, TwipsRect place, const Font* font) {
  FormWidget::of(form).addControl(L"STATIC", text, SS_LEFT | SS_NOPREFIX, place, font, true);
}

}  // namespace platform
