#include "platform/Process.h"

#include <windows.h>

#include <cstdio>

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
    // A mutex in the session's namespace, held for the life of the process;
    // the system frees it when its holder ends in any way.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\Veltrin");
    return mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  }();
  return earlier;
}

void EndNow() {
  std::fflush(nullptr);
  ExitProcess(0);
}

}  // namespace platform
