#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Child.h"
#include "TempHome.h"

// A private X server on the first free display number.
class XServer {
 public:
  // Xvfb with so many X screens of this size (:N.0, :N.1, ...).
  XServer(TempHome& home, int width, int height, int screens = 1);
  // Xorg with the given configuration, such as the dummy driver's monitors. It reads no
  // other configuration and hot-plugs no input devices.
  XServer(TempHome& home, const std::filesystem::path& xorgConfig);
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The value for DISPLAY, such as ":3".
  const std::string& name() const { return name_; }

 private:
  void start(TempHome& home, const std::string& stem, std::vector<std::string> argv);

  std::string name_;
  std::unique_ptr<Child> server_;
};
