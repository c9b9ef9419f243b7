#include "WineDesktop.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Processes whose environment names this prefix. Now and then a few of Wine's
// services outlive their server, in sessions of their own, and never end.
std::vector<pid_t> ProcessesOf(const fs::path& prefix) {
  const std::string mark = "WINEPREFIX=" + prefix.string();
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
      continue;
    }
    std::ifstream environ(entry.path() / "environ");
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == mark) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// The prepared prefix is hundreds of MB: its files are linked, not copied,
// by symbolic links where the temporary folder is on another file system.
// The registry files are copied, as this prefix's runs write them.
void CopyPrefix(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (auto entry = fs::recursive_directory_iterator(from);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const fs::path relative = entry->path().lexically_relative(from);
    const fs::path target = to / relative;
    if (entry->is_symlink()) {
      entry.disable_recursion_pending();
      // The user's folders lead to the real home: this prefix gets empty ones.
      if (*relative.begin() == "drive_c") {
        fs::create_directory(target);
      } else {
        fs::copy_symlink(entry->path(), target);
      }
    } else if (entry->is_directory()) {
      fs::create_directory(target);
    } else if (entry->path().extension() == ".reg") {
      fs::copy_file(entry->path(), target);
    } else {
      std::error_code error;
      fs::create_hard_link(entry->path(), target, error);
      if (error == std::errc::cross_device_link) {
        fs::create_symlink(fs::absolute(entry->path()), target);
      } else if (error) {
        throw fs::filesystem_error("CopyPrefix", entry->path(), target, error);
      }
    }
  }
}

XServer ServerFor(TempHome& home, bool twoMonitors) {
  if (twoMonitors) {
    return XServer(home, fs::path(VELTRIN_E2E_DATA) / "xorg-dummy-two-monitors.conf");
  }
  return XServer(home, 1024, 768);
}

}  // namespace

WineDesktop::WineDesktop(bool windowManager, bool twoMonitors)
    : server_(ServerFor(home_, twoMonitors)),
      display_(server_.name()),
      requests_(xcb_connect(server_.name().c_str(), nullptr)),
      prefix_(home_.newLogPath("wine").parent_path() / "prefix") {
  if (windowManager) {
    session_ = std::make_unique<SessionPrograms>(Session::Openbox, home_, server_.name());
  }
  CopyPrefix(VELTRIN_WINE_TEMPLATE, prefix_);
  if (!windowManager) {
    // Unmanaged windows on bare X: a managed one waits for a window manager
    // that never comes each time it hides.
    std::ofstream(prefix_ / "user.reg", std::ios::app)
        << "\n[Software\\\\Wine\\\\X11 Driver]\n\"Managed\"=\"N\"\n";
  }
  // One server for the test's runs, started with the display so that Wine
  // takes its size from it.
  wineserver_ = std::make_unique<Child>(std::vector<std::string>{"wineserver", "-f", "-p"},
                                        environment(), home_.newLogPath("wineserver"));
}

// Ends every process of the prefix: the services Wine starts outlive the
// programs and would be left behind by killing the server alone.
WineDesktop::~WineDesktop() {
  // The server kills them as it goes: wait until it has gone.
  for (const char* step : {"-k", "-w"}) {
    Child(std::vector<std::string>{"wineserver", step}, environment(), home_.newLogPath("end"))
        .waitExit(kPatience);
  }
  for (const pid_t process : ProcessesOf(prefix_)) {
    ::kill(process, SIGKILL);
  }
  xcb_disconnect(requests_);
}

bool WineDesktop::focus(xcb_window_t window) {
  if (display_.hasWindowManager()) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(requests_)).data;
    const std::string name = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        requests_,
        xcb_intern_atom(requests_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    message.data.data32[0] = 2;  // on behalf of the user
    message.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    xcb_send_event(requests_, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(requests_);
  }
  return waitFor([&] { return display_.inputFocus() == window; });
}

std::vector<std::string> WineDesktop::environment() const {
  std::vector<std::string> environment = home_.environment(server_.name());
  environment.push_back("WINEPREFIX=" + prefix_.string());
  environment.push_back("WINEDEBUG=-all");
  // A crash ends the run instead of waiting in the debugger.
  environment.push_back("WINEDLLOVERRIDES=winedbg.exe=d;mscoree=d;mshtml=d");
  return environment;
}

std::unique_ptr<Child> WineDesktop::start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELTRIN_WINDOWS_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return wine(std::move(argv), "veltrin");
}

std::unique_ptr<Child> WineDesktop::launch(const std::vector<std::string>& args) {
  return wine(args, "program");
}

std::unique_ptr<Child> WineDesktop::wine(std::vector<std::string> args, const std::string& log) {
  args.insert(args.begin(), "wine");
  return std::make_unique<Child>(args, environment(), home_.newLogPath(log));
}

int WineDesktop::run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path log = home_.newLogPath("run");
  Child child(argv, environment(), log);
  const std::optional<int> status = child.waitExit(kPatience);
  if (!status) {
    throw std::runtime_error("WineDesktop: wine did not end: " + args.front());
  }
  lastOutput_ = log;
  return *status;
}

int WineDesktop::xrandr(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xrandr"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child(argv, home_.environment(server_.name()), home_.newLogPath("xrandr"));
  return child.waitExit(kPatience).value_or(-1);
}

std::optional<std::string> WineDesktop::storedPassword() {
  if (run({"reg", "query", "HKCU\\Software\\Veltrin\\Settings", "/v", "Password"}) != 0) {
    return std::nullopt;
  }
  std::ifstream file(lastOutput_);
  std::string line;
  const std::string type = "REG_SZ";
  while (std::getline(file, line)) {
    if (!line.ends_with('\r')) {
      line += '\r';
    }
    line.pop_back();
    const auto at = line.find(type);
    if (line.find("Password") != std::string::npos && at != std::string::npos) {
      // reg puts four spaces between the type and the data.
      return at + type.size() + 4 <= line.size() ? line.substr(at + type.size() + 4) : "";
    }
  }
  return std::nullopt;
}

void WineDesktop::storeValue(const std::string& type, const std::string& data) {
  if (run({"reg", "add", "HKCU\\Software\\Veltrin\\Settings", "/v", "Password", "/t", type, "/d",
           data, "/f"}) != 0) {
    throw std::runtime_error("WineDesktop: reg add failed");
  }
}

std::optional<xcb_window_t> WineDesktop::passwordWindow(std::optional<xcb_window_t> other) {
  for (const xcb_window_t window : display_.windows("Password")) {
    if (window != other) {
      return window;
    }
  }
  return std::nullopt;
}

std::optional<xcb_window_t> WineDesktop::openPrompt() {
  const auto saver = display_.waitForWindow("Veltrin");
  if (!saver || !focus(*saver)) {
    return std::nullopt;
  }
  display_.tap('a');
  std::optional<xcb_window_t> found;
  if (!waitFor([&] { return (found = passwordWindow()).has_value(); }) || !focus(*found)) {
    return std::nullopt;
  }
  return found;
}

void WineDesktop::answer(std::string_view text) {
  display_.type(text);
  display_.tap(key::Tab);
  display_.tap(key::Space);
}

bool WineDesktop::storePassword(const std::string& password) {
  const std::unique_ptr<Child> setup = start({"/A"});
  std::optional<xcb_window_t> dialog;
  if (!waitFor([&] { return (dialog = passwordWindow()).has_value(); }) || !focus(*dialog)) {
    return false;
  }
  answer(password);
  return setup->waitExit(kPatience) == 0;
}
