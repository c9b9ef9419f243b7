/*
 * Hands a child the write end of a pipe and reads back the line it writes there, giving up at end
 * of file or after kPatience.
 */
#include "ReadyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "Wait.h"

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() { close(fd); }
};

}  // namespace

std::string readReadyLine(const std::function<void(int writeFd)>& start, const std::string& what) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(what + ": pipe failed");
  }
  const Descriptor readEnd{fds[0]};
  {
    const Descriptor writeEnd{fds[1]};
    start(fds[1]);
  }
  // With our copy of the write end closed, a dying child shows as end of file.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{readEnd.fd, POLLIN, 0};
    // A timeout or an interrupted poll only leads back to the deadline check.
    if (poll(&ready, 1, static_cast<int>(kPollInterval.count())) <= 0) {
      continue;
    }
    char c = 0;
    // One byte per poll, so the read does not block waiting for more.
    if (read(readEnd.fd, &c, 1) != 1) {
      break;
    }
    if (c == '\n') {
      return line;
    }
    line += c;
  }
  throw std::runtime_error(what + " did not say it was ready");
}
