#pragma once

namespace platform::x11 {

// Whether the X display that DISPLAY names can be reached: Qt aborts when it cannot.
bool CanConnect();
// Shuts Qt's connection to the X server, where it has one, for a copy that
// only waits: the server may forget it.
void ShutConnection();

}  // namespace platform::x11
