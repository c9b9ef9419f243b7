/*
 * Reserves a display number by creating its X lock file, and removes the file on destruction.
 */
#include "UnusedDisplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

UnusedDisplay::UnusedDisplay() {
  // Far above the numbers -displayfd hands out, yet checked like any other.
  for (int number = 1000; number < 2000; ++number) {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
      continue;
    }
    // O_EXCL makes creation fail when the file exists, so two processes cannot both take one
    // number.
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
      continue;
    }
    char pid[16];
    // X lock files hold the pid padded to ten characters plus a newline: 1234 gets six leading
    // spaces, 11 bytes in all.
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, pid, length) == length;
    close(fd);
    if (!written) {
      unlink(lock.c_str());
      continue;
    }
    name_ = ":" + std::to_string(number);
    lockPath_ = lock;
    return;
  }
  throw std::runtime_error("UnusedDisplay: no free display number");
}

UnusedDisplay::~UnusedDisplay() { unlink(lockPath_.c_str()); }
