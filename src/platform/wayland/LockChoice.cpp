#include "platform/LockChoice.h"

#include <wayland-client.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr char kLockInterface[] = "ext_session_lock_manager_v1";

// A session runs on Wayland when it names a compositor, unless the user asks
// Qt for X11 by name.
bool OnWayland() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
         !qgetenv("QT_QPA_PLATFORM").startsWith("xcb");
}

void NoteGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface,
                uint32_t /*version*/) {
  if (std::strcmp(interface, kLockInterface) == 0) {
    *static_cast<bool*>(data) = true;
  }
}

void IgnoreRemoval(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistry{.global = NoteGlobal, .global_remove = IgnoreRemoval};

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
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &offered);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) {
    Refuse("the Wayland compositor broke the connection");
  }
  if (!offered) {
    Refuse("cannot lock the screen: the Wayland compositor offers no ext-session-lock-v1");
  }
  Refuse("cannot lock the screen: this build has no ext-session-lock-v1 client yet");
}

}  // namespace platform
