#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A process started with an exact argv and environment, alone in its own process group so
// that killing it also ends anything it started. Killed with SIGKILL on destruction.
class Child {
 public:
  // argv[0] is looked up in PATH. Output goes to outputPath (stdout and stderr);
  // inheritFd, when not -1, stays open in the child under the same number. The standard
  // descriptors in closedFds (0, 1 or 2) start closed, as some launchers start their children.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& outputPath, int inheritFd = -1, const std::vector<int>& closedFds = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code, or 128 + signal number for a killed process; nullopt while it still runs.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  bool running();
  pid_t pid() const { return pid_; }
  void kill();
  // SIGSTOP and SIGCONT: a stopped program leaves its windows as they are.
  void stop();
  void resume();

 private:
  bool reap(int options);

  pid_t pid_ = -1;
  std::optional<int> status_;
};
