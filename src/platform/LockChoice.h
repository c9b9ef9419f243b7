#pragma once

namespace platform {

// Settles, before any part of the saver starts, what will lock the screen. On
// a Wayland session only the compositor can: through its session lock
// (ext-session-lock-v1), never through X11 windows under XWayland, which
// Wayland programs would see past. A compositor without that lock, or one
// that cannot be reached, ends the program with one line on standard error
// and status 1. Anywhere else the lock is the window system's usual one.
void ChooseLock();

}  // namespace platform
