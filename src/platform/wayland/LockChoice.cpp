#include "platform/LockChoice.h"

#include <wayland-client.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#include "platform/wayland/SessionLock.h"

namespace platform {

namespace {

// A session runs on Wayland when it names a compositor, unless the user asks
// Qt for X11 by name.
bool OnWayland() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
         !qgetenv("QT_QPA_PLATFORM").startsWith("xcb");
}

[[noreturn]] void Refuse(const QByteArray& reason) {
  std::fprintf(stderr, "Veltrin.scr: %s\n", reason.constData());
  std::exit(EXIT_FAILURE);
}

}  // namespace

void ChooseLock() {
  if (!OnWayland()) {
    return;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    Refuse("cannot connect to the Wayland display \"" + qgetenv("WAYLAND_DISPLAY") + "\"");
  }
  if (!wayland::SessionLock::Choose(display)) {
    Refuse("cannot lock the screen: the Wayland compositor offers no ext-session-lock-v1");
  }
}

}  // namespace platform
