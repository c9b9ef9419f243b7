#include "TempHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "veltrin-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("TempHome: mkdtemp failed");
  }
  root_ = pattern;
  fs::create_directories(root_ / "home" / ".config");
  fs::create_directory(root_ / "runtime");
  // The XDG base directory rules require the runtime folder to be private.
  chmod((root_ / "runtime").c_str(), 0700);
}

TempHome::~TempHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path TempHome::settingsPath() const {
  return root_ / "home" / ".config" / "Veltrin" / "Veltrin.conf";
}

std::vector<std::string> TempHome::environment(const std::string& displayName) const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> environment{
      "DISPLAY=" + displayName,
      "HOME=" + (root_ / "home").string(),
      "XDG_CONFIG_HOME=" + (root_ / "home" / ".config").string(),
      "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
      std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
      "QT_QPA_PLATFORM=xcb",
      // A bus that is not there: without an address, a client's D-Bus library starts a bus
      // of its own that outlives the test.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "no-bus").string(),
  };
  // The sanitizer build's settings reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      environment.push_back(std::string(name) + "=" + value);
    }
  }
  return environment;
}

fs::path TempHome::newLogPath(const std::string& stem) {
  return root_ / (stem + "-" + std::to_string(++logs_) + ".log");
}

void TempHome::writeSettings(const std::string& contents) const {
  fs::create_directories(settingsPath().parent_path());
  std::ofstream(settingsPath()) << contents;
}

std::optional<std::string> TempHome::storedPassword() const {
  std::ifstream file(settingsPath());
  std::string line;
  std::string group;
  while (std::getline(file, line)) {
    if (line.starts_with('[')) {
      group = line;
      continue;
    }
    const std::string key = "Password=";
    if (group != "[Settings]" || !line.starts_with(key)) {
      continue;
    }
    std::string value = line.substr(key.size());
    // The INI writer quotes values holding characters such as '$' or '='.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}
