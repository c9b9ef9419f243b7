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
  // A flush is not enough: the server drops a connection closed with news left unread, and
  // with it the requests it has not yet read, such as giving the focus back.
  x11::Sync();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace platform
