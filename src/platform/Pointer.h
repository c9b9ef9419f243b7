#pragma once

namespace platform {

// The pointer's display counter: true raises it, false lowers it, and the
// pointer shows over the program's windows while it is 0 or more.
void ShowCursor(bool show);

}  // namespace platform
