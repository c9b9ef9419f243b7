#include "platform/TextBox.h"

#include <memory>

#include "platform/win32/FormWidget.h"
#include "platform/win32/Text.h"

namespace platform {

class TextBox::Edit {
 public:
  explicit Edit(HWND control) : control_(control) {}
  [[nodiscard]] HWND control() const { return control_; }

 private:
  HWND control_;  // destroyed with its window
};

TextBox::TextBox(Form& form, TwipsRect place, int maxLength) {
  FormWidget& widget = FormWidget::of(form);
  auto edit = std::make_shared<Edit>(
      widget.addControl(L"EDIT", "", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, place));
  SendMessageW(edit->control(), EM_SETLIMITTEXT, static_cast<WPARAM>(maxLength), 0);
  SendMessageW(edit->control(), EM_SETPASSWORDCHAR, L'*', 0);
  edit_ = edit.get();
  widget.keep(std::move(edit));
}

namespace {

template <class Text>
struct WipedOnExit {
  Text& text;
  ~WipedOnExit() {
    crypto::Cleanse({reinterpret_cast<unsigned char*>(text.data()), text.size() * sizeof(text[0])});
  }
};

}  // namespace

// The edit control's own buffer is freed by the system when the text is
// replaced, and not wiped: no message reaches it in a single-line box.
Secret TextBox::takeText() {
  std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(edit_->control())) + 1, L'\0');
  const WipedOnExit<std::wstring> wideWiped{wide};
  wide.resize(static_cast<std::size_t>(
      GetWindowTextW(edit_->control(), wide.data(), static_cast<int>(wide.size()))));
  SetWindowTextW(edit_->control(), L"");
  std::string narrow = win32::Narrow(wide);
  const WipedOnExit<std::string> narrowWiped{narrow};
  return Secret(narrow);
}

}  // namespace platform
