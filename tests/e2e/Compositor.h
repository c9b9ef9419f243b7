#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Child.h"
#include "Geometry.h"
#include "TempHome.h"

// The compositors with the session lock that the tests' set-up puts in its root.
enum class LockCompositor { Sway, Labwc };

std::string_view lockCompositorName(LockCompositor compositor);
inline void PrintTo(LockCompositor compositor, std::ostream* os) {
  *os << lockCompositorName(compositor);
}

// A private headless Wayland compositor with a runtime folder of its own.
class Compositor {
 public:
  // Debian 12's weston, which offers no session lock.
  static std::unique_ptr<Compositor> Weston(TempHome& home);
  // Debian 13's sway or labwc, which offer the session lock, in the root that the tests' set-up
  // built (wayland-root.sh), as an unprivileged user since sway refuses root. Its outputs are
  // HEADLESS-1, HEADLESS-2, ... of these sizes, side by side, each showing kBackground once
  // this returns.
  static std::unique_ptr<Compositor> Start(LockCompositor compositor, TempHome& home,
                                           const std::vector<Size>& outputs);
  // Why Start() cannot run compositor here, when it cannot: the set-up's own line.
  static std::optional<std::string> Missing(LockCompositor compositor);
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  ~Compositor();

  // The value for WAYLAND_DISPLAY: the socket's absolute path, which needs no runtime folder.
  const std::string& socket() const { return socket_; }
  // home's environment for Veltrin on displayName as a Wayland session would give it: the
  // compositor named, and no Qt platform asked for.
  std::vector<std::string> environment(const TempHome& home, const std::string& displayName) const;

  // An output's pixels as 0xRRGGBB, row by row (grim), with its size; empty when the
  // compositor would not show it.
  std::vector<std::uint32_t> image(const std::string& output, Size* size = nullptr);
  // Types text through a virtual keyboard (wtype); true if it was delivered.
  bool type(const std::string& text);
  // Drives a virtual pointer of its own: {"click"}, {"click", x, y, layout width, layout
  // height}, {"move", "40", "30"} (by that much), or {"move", x, y, layout width, layout height}.
  bool pointer(const std::vector<std::string>& action);
  // A pointer that stays plugged in while the result lives, as a mouse would: sway takes the
  // seat's pointer away, and the surface under it leaves, when its last pointer goes. With
  // {x, y, layout width, layout height} its button is held down there.
  std::unique_ptr<Child> plugPointer(const std::vector<std::string>& pressAt = {});
  // Adds an output to the right of the others, or takes one away; the new output's name, or
  // empty if the compositor would not (labwc has one to add).
  std::string addOutput();
  bool removeOutput(const std::string& output);
  // Gives an output a whole scale: its surfaces then measure its pixels divided by it.
  bool setScale(const std::string& output, int scale);
  // Puts in folder a command of the name that runs the root's program on the root's loader and
  // libraries, as this process's user, so that what it starts is this system's: swayidle, of
  // sway's own release, which the host need not have.
  static void InstallFromRoot(const std::string& program, const std::filesystem::path& folder);

  // What the compositor shows where no client's surface is: the lock hides it.
  static constexpr std::uint32_t kBackground = 0x204080;

 private:
  explicit Compositor(TempHome& home) : home_(home) {}
  void startSway(const std::vector<Size>& outputs);
  void startLabwc(const std::vector<Size>& outputs);
  void waitUntilListening(const std::string& what);
  void waitUntilShown(const std::vector<Size>& outputs);
  bool run(const std::vector<std::string>& argv, const std::string& stem);
  // In the root, as the compositor's user.
  bool runInside(const std::vector<std::string>& argv, const std::string& stem);
  bool swaymsg(const std::string& command);
  [[nodiscard]] std::string inside() const;  // the runtime folder, as the compositor sees it
  [[nodiscard]] std::vector<std::string> asRootsUser(const std::vector<std::string>& command) const;

  TempHome& home_;
  LockCompositor kind_ = LockCompositor::Sway;
  std::size_t outputs_ = 0;  // how many it has had
  std::size_t spares_ = 0;   // labwc's, switched off until added
  int right_ = 0;            // where labwc's outputs end
  std::filesystem::path runtime_;
  std::string socket_;
  std::unique_ptr<Child> server_;
};
