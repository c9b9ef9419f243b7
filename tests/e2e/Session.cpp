#include "Session.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Display.h"
#include "Observer.h"
#include "ReadyLine.h"
#include "TestClient.h"
#include "Wait.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = VELTRIN_E2E_DATA;

std::string variable(const std::vector<std::string>& environment, const std::string& name) {
  for (const std::string& entry : environment) {
    if (entry.starts_with(name + "=")) {
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

std::string contents(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string_view sessionName(Session session) {
  switch (session) {
    case Session::Bare:
      return "Bare";
    case Session::Openbox:
      return "Openbox";
    case Session::Xfwm4:
      return "Xfwm4";
    case Session::I3:
      return "I3";
    case Session::Awesome:
      return "Awesome";
    case Session::OpenboxPicom:
      return "OpenboxPicom";
    case Session::Enlightenment:
      return "Enlightenment";
    case Session::GnomeShell:
      return "GnomeShell";
  }
  return "?";
}

SessionPrograms::SessionPrograms(Session session, TempHome& home, const std::string& displayName)
    : home_(home), displayName_(displayName), environment_(home.environment(displayName)) {
  // No accessibility bus: it would start daemons of its own that outlive the session.
  environment_.emplace_back("NO_AT_BRIDGE=1");
  if (session == Session::Bare) {
    return;
  }
  startBus();
  startWindowManager(session);
  if (session == Session::OpenboxPicom) {
    startCompositor();
  }
}

std::unique_ptr<Child> SessionPrograms::start(const std::vector<std::string>& argv) {
  return std::make_unique<Child>(argv, environment_, home_.newLogPath(fs::path(argv[0]).stem()));
}

void SessionPrograms::startBus() {
  // The session's programs need a bus that answers, not the home's one that is not there.
  const std::string address = readReadyLine(
      [&](int fd) {
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nosyslog",
                                     "--address=unix:tmpdir=/tmp",
                                     "--print-address=" + std::to_string(fd)},
            environment_, home_.newLogPath("dbus-daemon"), fd);
      },
      "Session: dbus-daemon");
  const std::string name = "DBUS_SESSION_BUS_ADDRESS=";
  std::erase_if(environment_, [&](const std::string& entry) { return entry.starts_with(name); });
  environment_.push_back(name + address);
}

void SessionPrograms::startWindowManager(Session session) {
  const std::string name(sessionName(session));
  switch (session) {
    case Session::Openbox:
    case Session::OpenboxPicom:
      windowManager_ = start({"openbox"});
      break;
    case Session::Xfwm4: {
      // Read by the xfconfd that the session bus starts for it.
      const fs::path channels =
          fs::path(variable(environment_, "XDG_CONFIG_HOME")) / "xfce4/xfconf/xfce-perchannel-xml";
      fs::create_directories(channels);
      fs::copy_file(kData / "xfwm4.xml", channels / "xfwm4.xml");
      // Its compositor renders with XRender: there is no GL to wait for a vertical blank.
      windowManager_ = start({"xfwm4", "--compositor=on", "--vblank=off"});
      break;
    }
    case Session::I3:
      windowManager_ = start({"i3", "-c", (kData / "i3.config").string()});
      break;
    case Session::Awesome:
      windowManager_ = start({"awesome", "-c", "/etc/xdg/awesome/rc.lua"});
      break;
    case Session::Enlightenment: {
      // Without a profile of its own it opens its first-run wizard and waits for answers.
      const fs::path profiles = fs::path(variable(environment_, "HOME")) / ".e/e/config";
      fs::create_directories(profiles);
      fs::copy("/usr/share/enlightenment/data/config/standard", profiles / "standard",
               fs::copy_options::recursive);
      windowManager_ = start({"enlightenment_start", "-profile", "standard"});
      break;
    }
    case Session::GnomeShell:
      // It asks logind on the system bus, and starts without it only if the bus answers:
      // the session's own does. No session manager to register with.
      environment_.push_back("DBUS_SYSTEM_BUS_ADDRESS=" +
                             variable(environment_, "DBUS_SESSION_BUS_ADDRESS"));
      environment_.emplace_back("XDG_SESSION_TYPE=x11");
      environment_.emplace_back("LIBGL_ALWAYS_SOFTWARE=1");
      windowManager_ = start({"gnome-shell", "--x11", "--replace", "--sm-disable"});
      break;
    case Session::Bare:
      return;
  }
  Display display(displayName_);
  Observer root(displayName_);
  if (!waitFor([&] { return display.hasWindowManager(); })) {
    throw std::runtime_error("Session: " + name + " did not start");
  }
  // It announces itself a moment before it takes map requests, and a window mapped in that
  // moment never shows: it is ready once it frames a probe window.
  if (!waitFor([&] {
        TestClient probe(displayName_, 0, 0);
        return probe.show(std::chrono::milliseconds(200)) && probe.framed();
      })) {
    throw std::runtime_error("Session: " + name + " does not frame windows");
  }
  if (session == Session::Xfwm4) {
    waitForXfwm4Compositor();
  }
  if (session == Session::Enlightenment &&
      !waitFor([&] { return root.selectionOwned("_NET_WM_CM_S0"); })) {
    throw std::runtime_error("Session: Enlightenment has no compositor");
  }
}

void SessionPrograms::waitForXfwm4Compositor() {
  Observer root(displayName_);
  if (!waitFor([&] {
        return root.selectionOwned("_NET_WM_CM_S0") &&
               root.rootCardinal("_NET_NUMBER_OF_DESKTOPS") == 4;
      })) {
    throw std::runtime_error("Session: xfwm4 has no compositor or not four workspaces");
  }
}

void SessionPrograms::replaceXfwm4() {
  auto replacement = start({"xfwm4", "--replace", "--compositor=on", "--vblank=off"});
  // The one it replaces ends once it has let go of the screen.
  if (!windowManager_->waitExit(kPatience)) {
    throw std::runtime_error("Session: xfwm4 --replace left the old one running");
  }
  windowManager_ = std::move(replacement);
  waitForXfwm4Compositor();
}

void SessionPrograms::startCompositor() {
  // XRender: the private servers have no GL. No configuration file: the defaults.
  compositor_ = start({"picom", "--backend", "xrender", "--config", "/dev/null"});
  Observer root(displayName_);
  if (!waitFor([&] { return root.selectionOwned("_NET_WM_CM_S0"); })) {
    throw std::runtime_error("Session: picom did not start");
  }
}

void SessionPrograms::startNotifications() {
  if (!bus_) {
    startBus();
  }
  notifications_ = start({"dunst", "-config", (kData / "dunstrc").string()});
  const std::vector<std::string> ask{"dbus-send",
                                     "--session",
                                     "--print-reply",
                                     "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.NameHasOwner",
                                     "string:org.freedesktop.Notifications"};
  if (!waitFor([&] { return run(ask).value_or("").find("boolean true") != std::string::npos; })) {
    throw std::runtime_error("Session: dunst takes no notifications");
  }
}

std::optional<std::string> SessionPrograms::run(const std::vector<std::string>& argv) {
  const fs::path log = home_.newLogPath(fs::path(argv[0]).stem());
  Child child(argv, environment_, log);
  if (child.waitExit(kPatience) != 0) {
    return std::nullopt;
  }
  return contents(log);
}
