/*
 * Runs the program under test as a child process whose output goes to a log in the private home,
 * and can link it into a folder at the front of the PATH. log_ is declared before child_ and so is
 * ready when child_ is built from it. output() reads the log afresh on each call.
 */
#include "Program.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::vector<std::string> commandLine(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELTRIN_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

Program::Program(const std::string& displayName, TempHome& home,
                 const std::vector<std::string>& args)
    : log_(home.newLogPath("veltrin")),
      child_(commandLine(args), home.environment(displayName), log_) {}

Program::Program(const std::vector<std::string>& environment, TempHome& home,
                 const std::vector<std::string>& args)
    : log_(home.newLogPath("veltrin")), child_(commandLine(args), environment, log_) {}

std::string Program::output() const {
  std::ifstream file(log_);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> withProgramOnPath(std::vector<std::string> environment) {
  const auto home =
      std::find_if(environment.begin(), environment.end(),
                   [](const std::string& entry) { return entry.starts_with("HOME="); });
  const auto path =
      std::find_if(environment.begin(), environment.end(),
                   [](const std::string& entry) { return entry.starts_with("PATH="); });
  // Both iterators are dereferenced below, so both entries must exist.
  if (home == environment.end() || path == environment.end()) {
    throw std::runtime_error("withProgramOnPath: no HOME or PATH");
  }
  // HOME=/tmp/h gives /tmp/h/.local/bin; PATH=/usr/bin then becomes
  // PATH=/tmp/h/.local/bin:/usr/bin.
  const std::filesystem::path bin = std::filesystem::path(home->substr(5)) / ".local" / "bin";
  std::filesystem::create_directories(bin);
  // Throws if the link exists, so a home takes one call.
  std::filesystem::create_symlink(VELTRIN_PROGRAM, bin / "Veltrin.scr");
  *path = "PATH=" + bin.string() + ":" + path->substr(5);
  return environment;
}
