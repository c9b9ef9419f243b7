#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Child.h"
#include "TempHome.h"

// A private headless Wayland compositor with a runtime folder of its own.
class Compositor {
 public:
  // Debian 12's weston, which offers no session lock.
  static std::unique_ptr<Compositor> Weston(TempHome& home);
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  ~Compositor();

  // The value for WAYLAND_DISPLAY: the socket's absolute path, which needs no runtime folder.
  const std::string& socket() const { return socket_; }
  // home's environment for Veltrin on displayName as a Wayland session would give it: the
  // compositor named, and no Qt platform asked for.
  std::vector<std::string> environment(const TempHome& home, const std::string& displayName) const;

 private:
  Compositor() = default;
  void waitUntilListening(const std::string& what) const;

  std::string runtime_;
  std::string socket_;
  std::unique_ptr<Child> server_;
};
