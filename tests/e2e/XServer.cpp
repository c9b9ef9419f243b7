#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "Display.h"
#include "TestClient.h"
#include "Wait.h"

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() { close(fd); }
};

// Xvfb writes the display number it chose, then a newline, once it accepts clients.
std::string readDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(kPollInterval.count())) <= 0) {
      continue;
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) {
      break;
    }
    if (c == '\n') {
      return number;
    }
    number += c;
  }
  throw std::runtime_error("XServer: Xvfb did not report a display number");
}

}  // namespace

XServer::XServer(TempHome& home, int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("XServer: pipe failed");
  }
  const Descriptor readEnd{fds[0]};
  {
    const Descriptor writeEnd{fds[1]};
    const char* path = std::getenv("PATH");
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24",
                                 "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{std::string("PATH=") + (path != nullptr ? path : "/usr/bin")},
        home.newLogPath("xvfb"), fds[1]);
  }
  // With our copy of the write end closed, a dying Xvfb shows as end of file.
  name_ = ":" + readDisplayNumber(readEnd.fd);
}

void XServer::startWindowManager(TempHome& home) {
  windowManager_ = std::make_unique<Child>(std::vector<std::string>{"openbox"},
                                           home.environment(name_), home.newLogPath("openbox"));
  Display display(name_);
  if (!waitFor([&] { return display.hasWindowManager(); })) {
    throw std::runtime_error("XServer: openbox did not start");
  }
  // It announces itself a moment before it takes map requests, and a window mapped in that
  // moment never shows: it is ready once a probe window shows.
  if (!waitFor([&] { return TestClient(name_, 0, 0).show(std::chrono::milliseconds(200)); })) {
    throw std::runtime_error("XServer: openbox does not show windows");
  }
}
