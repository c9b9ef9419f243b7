#include "platform/MessageBox.h"

#include "platform/Form.h"
#include "platform/win32/FormWidget.h"
#include "platform/win32/ScreenLock.h"
#include "platform/win32/Text.h"

namespace platform {

void ShowError(std::string_view text, std::string_view title) {
  const FormWidget* top = Form::TopWidget();
  HWND owner = top != nullptr ? top->handle() : ScreenLock::Window();
  UINT style = MB_OK | MB_ICONERROR;
  // Over a locked screen, the box goes where the lock's windows are.
  if (ScreenLock::Held()) {
    style |= MB_TOPMOST;
  }
  MessageBoxW(owner, win32::Widen(text).c_str(), win32::Widen(title).c_str(), style);
  Form::ActivateTop();
}

}  // namespace platform
