/*
 * Starts a process with fork and exec and follows it by its pid until it ends. Its status is
 * collected in reap() alone, which waitExit(), running() and kill() go through; once stored, it
 * answers later calls and keeps further signals from being sent.
 */
#include "Child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// The result points into strings, which must stay alive and unchanged until the exec; the null
// marks the list's end for it.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (const std::string& s : strings) {
    result.push_back(const_cast<char*>(s.c_str()));
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputPath, int inheritFd, const std::vector<int>& closedFds) {
  if (argv.empty()) {
    throw std::invalid_argument("Child: empty argv");
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (output < 0 || input < 0) {
    throw std::system_error(errno, std::generic_category(), "Child: open " + outputPath);
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // A crashed test must not leave servers behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come any more, so the
    // child ends itself.
    if (getppid() != parent) {
      _exit(127);
    }
    // The copies made by dup2 lack the close-on-exec flag, so they survive the exec while the
    // originals close.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    if (inheritFd >= 0) {
      fcntl(inheritFd, F_SETFD, 0);
    }
    for (const int fd : closedFds) {
      close(fd);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Saved at once, since the close calls below may change errno.
  const int forkError = errno;
  close(output);
  close(input);
  if (pid_ < 0) {
    throw std::system_error(forkError, std::generic_category(), "Child: fork");
  }
  // Parent and child both set the group, so it exists whichever runs first and kill(-pid_) works
  // as soon as the constructor returns.
  setpgid(pid_, pid_);
}

Child::~Child() { kill(); }

bool Child::reap(int options) {
  if (status_) {
    return true;
  }
  int status = 0;
  if (waitpid(pid_, &status, options) != pid_) {
    return false;
  }
  // A process ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return true;
}

std::optional<int> Child::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reap(WNOHANG) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

bool Child::running() { return !reap(WNOHANG); }

void Child::stop() {
  if (!status_) {
    ::kill(-pid_, SIGSTOP);
  }
}

void Child::resume() {
  if (!status_) {
    ::kill(-pid_, SIGCONT);
  }
}

void Child::kill() {
  // Once reaped the group id may belong to someone else.
  if (status_) {
    return;
  }
  ::kill(-pid_, SIGKILL);
  // Blocks until the process is gone, so no zombie is left.
  reap(0);
}
