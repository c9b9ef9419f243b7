#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Display.h"
#include "Program.h"
#include "PromptLayout.h"
#include "Session.h"
#include "TempHome.h"
#include "XServer.h"

// One test's private world: a home, an X server with a session's programs and a client
// connection to look and type, plus the steps many tests share.
class Desktop {
 public:
  struct Options {
    int width = 1024;
    int height = 768;
    // Openbox, when no other session is asked for.
    bool windowManager = false;
    Session session = Session::Bare;
    // Xorg's dummy driver with two 1024x768 monitors side by side, in place of Xvfb.
    bool twoMonitors = false;
    // Xorg's dummy driver with one 1024x768 monitor that xrandr can switch to 1280x1024 or
    // 800x600, in place of Xvfb, whose screen cannot change size.
    bool oneMonitor = false;
    // X screens of Xvfb, each of width x height: :N.0, :N.1, ...
    int screens = 1;
  };

  Desktop() : Desktop(Options{}) {}
  explicit Desktop(const Options& options);

  TempHome& home() { return home_; }
  Display& display() { return display_; }
  SessionPrograms& session() { return session_; }
  // The value for DISPLAY, for clients of a test's own.
  const std::string& displayName() const { return server_.name(); }
  Program start(const std::vector<std::string>& args);
  int centreX() const { return display_.screenSize().width / 2; }
  int centreY() const { return display_.screenSize().height / 2; }

  // Titles of all windows shown while program runs, until it ends (or patience runs out).
  std::vector<std::string> titlesSeenUntilExit(Program& program);

  // Mapped "Password" windows. Over a locked screen the saver draws their frames itself, and
  // the frame carries the title too. The prompt is the client area of the designed size;
  // the message box is the window that holds no such client area.
  static constexpr Size kPromptSize = prompt_layout::kClient;
  std::optional<xcb_window_t> prompt();
  std::optional<xcb_window_t> messageBox();
  // Presses a key on a running saver and returns its prompt once it has the keyboard focus.
  std::optional<xcb_window_t> openPrompt();
  // Types the text into the focused entry box and presses OK with Tab and Space.
  void answer(std::string_view text);
  // Waits until window has the keyboard focus, so that typing reaches it.
  bool waitForFocus(xcb_window_t window);
  // The saver takes no focus: it is ready for input once it holds the keyboard and the pointer.
  bool waitForGrabs();
  // A key reaches the saver once one of its windows has the focus: until then, as while a
  // window manager keeps it a moment after the grab or a message box that has just gone
  // still holds it, a key goes to the grab's root window, and is lost.
  bool waitForSaverFocus();
  // Runs /A, types password and presses OK; true if the program then ended with 0.
  bool storePassword(const std::string& password);

 private:
  std::optional<xcb_window_t> frameHoldingNoPrompt();
  static XServer startServer(TempHome& home, const Options& options);
  static Session sessionOf(const Options& options);

  TempHome home_;
  XServer server_;
  Display display_;
  SessionPrograms session_;
};
