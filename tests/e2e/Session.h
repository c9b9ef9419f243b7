#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Child.h"
#include "TempHome.h"

// The desktops the lock is tried under.
enum class Session {
  Bare,
  Openbox,
  // Four workspaces and its own compositor, as Xfce starts it.
  Xfwm4,
  // A tiling manager, with no bar.
  I3,
  // Its default configuration: a bar along the top with tags, window titles and a clock.
  Awesome,
  // A compositor that redirects every window, over a stacking manager.
  OpenboxPicom,
  // Its standard profile: a shelf along the bottom, its own compositor and notifications.
  Enlightenment,
  // GNOME Shell 43 on X11, drawing with Mesa's software renderer.
  GnomeShell,
};

std::string_view sessionName(Session session);
inline void PrintTo(Session session, std::ostream* os) { *os << sessionName(session); }

// The programs of a session on a private display, each with the test's home and a message
// bus of the session's own, ended with it. Returns from the constructor once the window
// manager frames new windows and the compositor, if any, paints the screen.
class SessionPrograms {
 public:
  SessionPrograms(Session session, TempHome& home, const std::string& displayName);
  SessionPrograms(const SessionPrograms&) = delete;
  SessionPrograms& operator=(const SessionPrograms&) = delete;

  // Starts dunst and returns once it takes notifications.
  void startNotifications();
  // Starts xfwm4 again in place of the running one, as its --replace does, and returns once
  // its compositor paints the screen.
  void replaceXfwm4();
  // Runs a client of the session to its end; its output if it ended with status 0.
  std::optional<std::string> run(const std::vector<std::string>& argv);

 private:
  void startBus();
  std::unique_ptr<Child> start(const std::vector<std::string>& argv);
  void startWindowManager(Session session);
  void waitForXfwm4Compositor();
  void startCompositor();

  TempHome& home_;
  std::string displayName_;
  std::vector<std::string> environment_;
  // Declared in the order they start, so that each ends before what it needs.
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> windowManager_;
  std::unique_ptr<Child> compositor_;
  std::unique_ptr<Child> notifications_;
};
