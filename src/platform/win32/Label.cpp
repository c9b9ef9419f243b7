#include "platform/Label.h"

#include "platform/win32/FormWidget.h"
#include "platform/win32/Text.h"

namespace platform {

Label::Label(Form& form, std::string_view text, TwipsRect place, const Font* font) {
  FormWidget& widget = FormWidget::of(form);
  const HFONT face =
      font != nullptr ? widget.createFont(font->family, font->points, font->bold) : nullptr;
  const HWND label = widget.addControl(L"STATIC", text, SS_LEFT | SS_NOPREFIX, place, face);
  // Auto-size: exactly as large as the text in its font.
  const HDC dc = GetDC(label);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  const std::wstring wide = win32::Widen(text);
  RECT extent{};
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &extent,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, extent.right, extent.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace platform
