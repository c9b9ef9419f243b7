#include "XServer.h"

#include <cstdlib>

#include "ReadyLine.h"

namespace {

std::vector<std::string> pathOnly() {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin")};
}

}  // namespace

XServer::XServer(TempHome& home, int width, int height, int screens) {
  std::vector<std::string> argv{"Xvfb"};
  for (int screen = 0; screen < screens; ++screen) {
    argv.insert(argv.end(), {"-screen", std::to_string(screen),
                             std::to_string(width) + "x" + std::to_string(height) + "x24"});
  }
  start(home, "xvfb", argv);
}

XServer::XServer(TempHome& home, const std::filesystem::path& xorgConfig) {
  // An empty folder of its own, so that no system-wide snippet changes the monitors.
  const std::filesystem::path configDir = home.newLogPath("xorg-conf.d");
  std::filesystem::create_directory(configDir);
  start(home, "xorg",
        {"Xorg", "-config", xorgConfig.string(), "-configdir", configDir.string(), "-logfile",
         home.newLogPath("xorg-server").string()});
}

void XServer::start(TempHome& home, const std::string& stem, std::vector<std::string> argv) {
  // No auto-repeat (-r): a key the harness holds until a window has the focus, which takes
  // long on a loaded machine, would repeat into that window after 660 ms.
  argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset", "-r"});
  // The server writes the display number it chose, then a newline, once it accepts clients.
  name_ = ":" + readReadyLine(
                    [&](int fd) {
                      std::vector<std::string> args = argv;
                      args.insert(args.end(), {"-displayfd", std::to_string(fd)});
                      server_ =
                          std::make_unique<Child>(args, pathOnly(), home.newLogPath(stem), fd);
                    },
                    "XServer: " + argv.front());
}
