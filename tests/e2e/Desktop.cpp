/*
 * These helpers set up an isolated X server for one test and drive the program on it through a
 * client connection. Construction picks the server and session from the options, and the other
 * steps then look at that server through display_ and start programs with its name and the same
 * home. Most steps are polling waits: a window is looked up again on each try, because frames and
 * dialogs come and go while the test watches. Input goes out only after a wait for the focus.
 */
#include "Desktop.h"

#include <algorithm>

// The monitor options come before the plain server, and twoMonitors wins if both are set. Width,
// height and screens count only in the last return, because the dummy configurations bring their
// own sizes.
XServer Desktop::startServer(TempHome& home, const Options& options) {
  const std::filesystem::path data(VELTRIN_E2E_DATA);
  if (options.twoMonitors) {
    return XServer(home, data / "xorg-dummy-two-monitors.conf");
  }
  if (options.oneMonitor) {
    return XServer(home, data / "xorg-dummy-one-monitor.conf");
  }
  return XServer(home, options.width, options.height, options.screens);
}

// windowManager counts only while session is Bare: Bare with windowManager gives Openbox, and any
// other session stays as asked.
Session Desktop::sessionOf(const Options& options) {
  return options.session == Session::Bare && options.windowManager ? Session::Openbox
                                                                   : options.session;
}

// Members are built in the order of their declaration: home_ must exist before the server that
// takes it, and the server before the connection and the session programs that need its name.
Desktop::Desktop(const Options& options)
    : server_(startServer(home_, options)),
      display_(server_.name()),
      session_(sessionOf(options), home_, server_.name()) {}

Program Desktop::start(const std::vector<std::string>& args) {
  return Program(server_.name(), home_, args);
}

std::optional<xcb_window_t> Desktop::prompt() {
  for (const xcb_window_t window : display_.windows("Password")) {
    if (display_.geometry(window).size() == kPromptSize) {
      return window;
    }
  }
  return std::nullopt;
}

std::optional<xcb_window_t> Desktop::messageBox() {
  // The server is looked at one window after another: a prompt hidden meanwhile can show as
  // its frame without the client area. A second look must agree.
  std::optional<xcb_window_t> first = frameHoldingNoPrompt();
  // Both looks must name the same window, so a frame caught in mid-change counts as no message box
  // and a polling caller tries again.
  return first && frameHoldingNoPrompt() == first ? first : std::nullopt;
}

std::optional<xcb_window_t> Desktop::frameHoldingNoPrompt() {
  const std::vector<xcb_window_t> titled = display_.windows("Password");
  std::vector<Rect> prompts;
  for (const xcb_window_t window : titled) {
    if (const Rect area = display_.geometry(window); area.size() == kPromptSize) {
      prompts.push_back(area);
    }
  }
  // Edges may touch. An outer area at 100,100 of 300x200 holds an inner one at 104,124 of 292x172,
  // since 396 <= 400 and 296 <= 300.
  const auto holds = [](const Rect& outer, const Rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
  };
  for (const xcb_window_t window : titled) {
    const Rect area = display_.geometry(window);
    if (area.size() != kPromptSize &&
        std::none_of(prompts.begin(), prompts.end(),
                     [&](const Rect& prompt) { return holds(area, prompt); })) {
      return window;
    }
  }
  return std::nullopt;
}

std::vector<std::string> Desktop::titlesSeenUntilExit(Program& program) {
  std::vector<std::string> seen;
  waitFor([&] {
    // Titles are read before the check for the end, so even a program that has already ended gets
    // one look. A title is added again on each pass that sees it.
    for (std::string& title : display_.titles()) {
      seen.push_back(std::move(title));
    }
    return !program.running();
  });
  return seen;
}

bool Desktop::waitForGrabs() {
  return waitFor([&] { return display_.inputGrabbed(); });
}

bool Desktop::waitForFocus(xcb_window_t window) {
  return waitFor([&] { return display_.inputFocus() == window; });
}

bool Desktop::waitForSaverFocus() {
  return waitFor([&] {
    // The list is read anew on each try, and focus on any one of the saver's windows is enough.
    const std::vector<xcb_window_t> saver = display_.windows("Veltrin");
    return std::find(saver.begin(), saver.end(), display_.inputFocus()) != saver.end();
  });
}

std::optional<xcb_window_t> Desktop::openPrompt() {
  waitForSaverFocus();
  // Held until the prompt has the keys, so that the release goes there, as a
  // person's would, and not to the saver behind it.
  display_.tap('a', [&] {
    const std::optional<xcb_window_t> shown = prompt();
    return shown && display_.inputFocus() == *shown;
  });
  std::optional<xcb_window_t> found;
  // The prompt is looked up again after the key is released, and this search decides the result,
  // not the outcome of the tap.
  if (!waitFor([&] { return (found = prompt()).has_value(); }) || !waitForFocus(*found)) {
    return std::nullopt;
  }
  return found;
}

void Desktop::answer(std::string_view text) {
  display_.type(text);
  display_.tap(key::Tab);
  display_.tap(key::Space);
}

bool Desktop::storePassword(const std::string& password) {
  Program setup = start({"/A"});
  const std::optional<xcb_window_t> dialog = display_.waitForWindow("Password");
  if (!dialog || !waitForFocus(*dialog)) {
    return false;
  }
  answer(password);
  return setup.waitExit() == 0;
}
