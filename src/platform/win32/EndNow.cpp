/*
 * Flushes the C output streams, then ends the process with code 0.
 */
#include <windows.h>

#include <cstdio>

#include "platform/Process.h"

namespace platform {

void EndNow() {
  std::fflush(nullptr);
  ExitProcess(0);
}

}  // namespace platform
