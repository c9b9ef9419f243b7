#pragma once

namespace platform {

// Whether the screen is locked, by the program's own lock on X11 or by the
// compositor's. The program's further windows then play their part in it:
// they stay above other programs' windows, on every desktop, and open no popup menu.
bool LockHeld();

}  // namespace platform
