#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A private HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, removed with everything in them on
// destruction, so that no test sees the real user's settings or another test's.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  std::filesystem::path settingsPath() const;
  std::filesystem::path homePath() const { return root_ / "home"; }
  // The environment of a child that shows its windows on displayName.
  std::vector<std::string> environment(const std::string& displayName) const;
  // A new file name under root() for a child's output.
  std::filesystem::path newLogPath(const std::string& stem);

  void writeSettings(const std::string& contents) const;
  // The Password value in the [Settings] group, unquoted; nullopt when there is none.
  std::optional<std::string> storedPassword() const;

 private:
  std::filesystem::path root_;
  int logs_ = 0;
};
