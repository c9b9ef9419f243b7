#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Child.h"
#include "TempHome.h"

// A private Xvfb on the first free display number, optionally with openbox managing it.
class XServer {
 public:
  XServer(TempHome& home, int width, int height);
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The value for DISPLAY, such as ":3".
  const std::string& name() const { return name_; }
  // Returns once openbox has announced itself on the root window.
  void startWindowManager(TempHome& home);

 private:
  std::string name_;
  std::unique_ptr<Child> xvfb_;
  // Declared last so that it ends first and never sees its server vanish.
  std::unique_ptr<Child> windowManager_;
};
