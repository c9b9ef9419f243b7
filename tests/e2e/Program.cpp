#include "Program.h"

#include <fstream>
#include <iterator>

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
