#include "platform/x11/Display.h"

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <csignal>

#include "platform/x11/Xcb.h"

namespace platform::x11 {

bool CanConnect() {
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(probe) == 0;
  xcb_disconnect(probe);
  return ok;
}

void ShutConnection() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  // Writing to the closed connection on the way out must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  shutdown(xcb_get_file_descriptor(c), SHUT_RDWR);
}

}  // namespace platform::x11
