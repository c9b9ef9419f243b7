#include <cstdio>
#include <cstdlib>

#include "platform/Process.h"
#include "platform/wayland/SessionLock.h"
#include "platform/x11/ScreenLock.h"
#include "platform/x11/X11.h"

namespace platform {

void EndNow() {
  if (wayland::SessionLock* lock = wayland::SessionLock::Chosen()) {
    lock->release();
  }
  ScreenLock::GiveBackFocus();
  x11::Flush();  // let the last requests, such as showing the pointer, reach the server
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace platform
