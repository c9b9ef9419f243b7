#include "Compositor.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Wait.h"

namespace fs = std::filesystem;

namespace {

bool accepts(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<Compositor> Compositor::Weston(TempHome& home) {
  std::unique_ptr<Compositor> compositor(new Compositor);
  compositor->runtime_ = home.newLogPath("weston-runtime").string();
  fs::create_directory(compositor->runtime_);
  chmod(compositor->runtime_.c_str(), 0700);
  compositor->socket_ = compositor->runtime_ + "/wayland-test";
  const char* path = std::getenv("PATH");
  compositor->server_ = std::make_unique<Child>(
      std::vector<std::string>{"weston", "--backend=headless-backend.so", "--no-config",
                               "--socket=wayland-test"},
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + compositor->runtime_,
                               std::string("PATH=") + (path != nullptr ? path : "/usr/bin")},
      home.newLogPath("weston").string());
  compositor->waitUntilListening("weston");
  return compositor;
}

Compositor::~Compositor() = default;

void Compositor::waitUntilListening(const std::string& what) const {
  if (!waitFor([&] { return accepts(socket_); })) {
    throw std::runtime_error("Compositor: " + what + " never listened on " + socket_);
  }
}

std::vector<std::string> Compositor::environment(const TempHome& home,
                                                 const std::string& displayName) const {
  std::vector<std::string> environment;
  for (std::string& entry : home.environment(displayName)) {
    if (!entry.starts_with("QT_QPA_PLATFORM=")) {
      environment.push_back(std::move(entry));
    }
  }
  environment.push_back("WAYLAND_DISPLAY=" + socket_);
  return environment;
}
