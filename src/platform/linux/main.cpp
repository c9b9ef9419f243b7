#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"
#include "startup/Module1.h"

namespace {

// A launcher may start the program with standard descriptors closed (xautolock
// closes output and error). The next socket opened would take the number, and
// whatever is written to standard error would go into it, the X connection
// say: each closed one is opened on /dev/null before anything else is opened.
bool OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenStandardDescriptors()) {
    std::fputs("Veltrin.scr: cannot open /dev/null\n", stderr);
    return EXIT_FAILURE;
  }
  return platform::Run(argc, argv, &Module1::Main);
}
