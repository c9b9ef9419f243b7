#include <cstdio>
#include <cstdlib>

#include "platform/Process.h"
#include "platform/X11.h"

namespace platform {

void EndNow() {
  x11::Flush();  // let the last requests, such as showing the pointer, reach the server
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace platform
