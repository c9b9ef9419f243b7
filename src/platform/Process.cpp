/*
 * Joins the program's arguments into one stored text and tells whether another process already
 * holds the socket name made from this user's id and display. The socket is tried once, on the
 * first call; later calls get the same answer.
 */
#include "platform/Process.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/Application.h"

namespace platform {

namespace {
std::string commandLine;
}

void SetCommandLine(int argc, char** argv) {
  commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      commandLine += ' ';
    }
    commandLine += argv[i];
  }
}

std::string CommandLine() { return commandLine; }

bool EarlierCopyRunning() {
  static const bool earlier = [] {
    // An abstract socket name: no file to go stale, gone with the process.
    const char* display = std::getenv("DISPLAY");
    const std::string name =
        "veltrin-" + std::to_string(getuid()) + "-" + (display != nullptr ? display : "");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    // Byte 0 of sun_path stays zero, which marks the name as abstract, so the text starts at byte
    // 1. The length given to bind() ends with the text, as trailing zeros would count as part of
    // the name.
    std::memcpy(address.sun_path + 1, name.data(), length);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    // Kept open for the life of the process on success.
    const bool bound =
        bind(fd, reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) == 0;
    if (!bound) {
      close(fd);
    }
    return !bound;
  }();
  return earlier;
}

}  // namespace platform
