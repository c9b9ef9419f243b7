#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Child.h"
#include "Display.h"
#include "Session.h"
#include "TempHome.h"
#include "XServer.h"

// One test's private Windows: a home, an X server (bare or under openbox), a
// Wine prefix of its own copied from the prepared one, and its wineserver.
class WineDesktop {
 public:
  // Xvfb at 1024x768, or two 1024x768 monitors side by side on Xorg's dummy
  // driver; Windows at the given system DPI.
  explicit WineDesktop(bool windowManager, bool twoMonitors = false, int dpi = 96);
  ~WineDesktop();
  WineDesktop(const WineDesktop&) = delete;
  WineDesktop& operator=(const WineDesktop&) = delete;

  Display& display() { return display_; }
  const std::string& displayName() const { return server_.name(); }
  int centreX() { return display_.screenSize().width / 2; }
  int centreY() { return display_.screenSize().height / 2; }

  // Veltrin.scr with these arguments.
  std::unique_ptr<Child> start(const std::vector<std::string>& args);
  // Another Windows program of the prefix, such as reg; its exit code.
  int run(const std::vector<std::string>& args);
  // Another Windows program, left running.
  std::unique_ptr<Child> launch(const std::vector<std::string>& args);

  // xrandr on the test's display; its exit code.
  int xrandr(const std::vector<std::string>& args);

  // HKCU\Software\Veltrin\Settings, value Password, read through `wine reg`.
  std::optional<std::string> storedPassword();
  void storeValue(const std::string& type, const std::string& data);

  // A mapped window titled "Password" other than `other`: the prompt, the
  // setup dialog and the message box share the title, and the box comes
  // only once the prompt has gone.
  std::optional<xcb_window_t> passwordWindow(std::optional<xcb_window_t> other = std::nullopt);
  // Waits until the window has the keys. Under a window manager it first asks
  // for the window as a pager or a click would: openbox does not focus a new
  // window that skips the task bar, and Wine 8 does not ask it to.
  bool focus(xcb_window_t window);
  // Presses a key on a running saver; the prompt, once it has the keys.
  std::optional<xcb_window_t> openPrompt();
  // Types into the focused entry box and presses OK with Tab and Space.
  void answer(std::string_view text);
  // Runs /A and answers it; true when it then ended with 0.
  bool storePassword(const std::string& password);

 private:
  std::vector<std::string> environment() const;
  std::unique_ptr<Child> wine(std::vector<std::string> args, const std::string& log);

  TempHome home_;
  XServer server_;
  Display display_;
  std::unique_ptr<SessionPrograms> session_;  // openbox, when asked for
  xcb_connection_t* requests_;                // for the window manager
  std::filesystem::path prefix_;
  std::filesystem::path lastOutput_;  // of the last run()
  // Declared last so that it ends first.
  std::unique_ptr<Child> wineserver_;
};
