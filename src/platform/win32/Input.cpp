/*
 * Maps a window message to inputs by its number alone, calling the callback in order before it
 * returns.
 */
#include "platform/win32/Input.h"

namespace platform::win32 {

bool ReportInput(UINT message, const std::function<void(Input)>& onInput) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      onInput(Input::KeyDown);
      return true;
    case WM_CHAR:
    case WM_SYSCHAR:
      onInput(Input::KeyPress);
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      onInput(Input::KeyUp);
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      onInput(Input::MouseDown);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
      onInput(Input::MouseUp);
      onInput(Input::Click);
      return true;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDBLCLK:
      // With CS_DBLCLKS the second press arrives as this message instead of a button-down, so
      // MouseDown is reported here; its release still gives MouseUp and Click.
      onInput(Input::MouseDown);
      onInput(Input::DblClick);
      return true;
    default:
      return false;
  }
}

}  // namespace platform::win32
