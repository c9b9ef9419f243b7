#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Child.h"
#include "TempHome.h"
#include "Wait.h"

// Veltrin.scr started with the given arguments on a display, in the private home.
class Program {
 public:
  Program(const std::string& displayName, TempHome& home, const std::vector<std::string>& args);
  // With an environment of the test's own.
  Program(const std::vector<std::string>& environment, TempHome& home,
          const std::vector<std::string>& args);

  // The exit code, or 128 + signal; nullopt if it still runs after timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = kPatience) {
    return child_.waitExit(timeout);
  }
  bool running() { return child_.running(); }
  void kill() { child_.kill(); }
  void stop() { child_.stop(); }
  void resume() { child_.resume(); }
  // What it wrote to stdout and stderr.
  std::string output() const;

 private:
  std::filesystem::path log_;
  Child child_;
};

// The README's lines call the program by name, as the Debian package puts it on the PATH. Here
// it goes where `cmake --install build --prefix ~/.local` puts it, and that folder goes first on
// the PATH, as Debian's ~/.profile puts it there.
std::vector<std::string> withProgramOnPath(std::vector<std::string> environment);
