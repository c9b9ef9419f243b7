#include "platform/Pointer.h"

#include <windows.h>

namespace platform {

// The system keeps the counter; the pointer shows while it is 0 or more.
void ShowCursor(bool show) { ::ShowCursor(show ? TRUE : FALSE); }

}  // namespace platform
