/*
 * Lock state and display name both depend on whether a Wayland session lock has been chosen.
 */
#include "platform/qt/WindowSystem.h"

#include <cstdlib>
#include <string>

#include "platform/linux/Display.h"
#include "platform/wayland/SessionLock.h"
#include "platform/x11/Display.h"
#include "platform/x11/ScreenLock.h"

namespace platform {

bool LockHeld() { return ScreenLock::Held() || wayland::SessionLock::Chosen() != nullptr; }

std::string DisplayName() {
  const char* display =
      std::getenv(wayland::SessionLock::Chosen() != nullptr ? "WAYLAND_DISPLAY" : "DISPLAY");
  // An unset variable gives null, which a std::string must not be built from.
  return display != nullptr ? display : "";
}

void LetGoOfDisplay() { x11::ShutConnection(); }

}  // namespace platform
