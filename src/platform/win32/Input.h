#pragma once

#include <windows.h>

#include <functional>

#include "platform/Form.h"

namespace platform::win32 {

// Turns a window message into the program's input events: a key stroke gives
// KeyDown, KeyPress (for each character it types) and KeyUp; a click
// MouseDown, MouseUp and Click; a double click MouseDown and DblClick. Motion
// gives nothing. False for any other message.
bool ReportInput(UINT message, const std::function<void(Input)>& onInput);

}  // namespace platform::win32
