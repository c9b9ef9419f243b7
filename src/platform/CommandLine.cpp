/*
 * Holds the arguments as one string, joined by single spaces without quoting.
 */
#include <string>

#include "platform/Application.h"
#include "platform/Process.h"

namespace platform {

namespace {
std::string commandLine;
}

void SetCommandLine(int argc, char** argv) {
  commandLine.clear();
  // Starts at 1, leaving out the program's name.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      commandLine += ' ';
    }
    commandLine += argv[i];
  }
}

std::string CommandLine() { return commandLine; }

}  // namespace platform
