/*
 * Runs a headless Wayland compositor and drives it with command-line tools. A factory makes the
 * runtime folder, starts the server as a Child and waits until its socket accepts connections;
 * Start() also waits for the background on the outputs. After that, grim, wtype and the virtual
 * pointer connect through socket_ from outside the chroot, while swaymsg and wlr-randr run inside
 * it as the compositor's user. The output calls choose their tool by kind_, and outputs_, spares_
 * and right_ carry over what addOutput() needs to name and place the next output.
 */
#include "Compositor.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ReadyLine.h"
#include "Wait.h"

namespace fs = std::filesystem;

namespace {

// sway drops root for nobody's uid in the root it runs in.
constexpr uid_t kUnprivileged = 65534;

// A Child gets only the environment it is handed, so PATH has to be passed on explicitly.
std::string pathVariable() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
}

// A socket file can be there before anyone listens on it, so only a connection that succeeds
// counts.
bool accepts(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// mkdtemp fills in the XXXXXX within name itself and makes a folder that only its owner can enter,
// so it has to be handed over when the compositor runs as another user.
fs::path makePrivateFolder(const fs::path& parent, uid_t owner) {
  std::string name = (parent / "veltrin-wl-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr || chown(name.c_str(), owner, owner) != 0) {
    throw std::runtime_error("Compositor: cannot make a runtime folder in " + parent.string());
  }
  return name;
}

// The headless backend's name for its output number index, from 0.
std::string outputName(std::size_t index) { return "HEADLESS-" + std::to_string(index + 1); }

}  // namespace

std::unique_ptr<Compositor> Compositor::Weston(TempHome& home) {
  std::unique_ptr<Compositor> compositor(new Compositor(home));
  compositor->runtime_ = makePrivateFolder(fs::temp_directory_path(), getuid());
  compositor->socket_ = (compositor->runtime_ / "wayland-test").string();
  compositor->server_ = std::make_unique<Child>(
      std::vector<std::string>{"weston", "--backend=headless-backend.so", "--no-config",
                               "--socket=wayland-test"},
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + compositor->runtime_.string(), pathVariable()},
      home.newLogPath("weston").string());
  compositor->waitUntilListening("weston");
  return compositor;
}

// Missing() puts these names in lower case to find the program files, so apart from case they must
// stay the programs' own names.
std::string_view lockCompositorName(LockCompositor compositor) {
  switch (compositor) {
    case LockCompositor::Sway:
      return "Sway";
    case LockCompositor::Labwc:
      return "Labwc";
  }
  return "?";
}

// Labwc, for example, is looked for as usr/bin/labwc under the root. If it is absent, the reason
// is the first line of the file named like the root with ".skipped" added, or a line made here
// when that cannot be read.
std::optional<std::string> Compositor::Missing(LockCompositor compositor) {
  const fs::path root = VELTRIN_WAYLAND_ROOT;
  std::string program(lockCompositorName(compositor));
  std::transform(program.begin(), program.end(), program.begin(), ::tolower);
  if (fs::exists(root / "usr/bin" / program)) {
    return std::nullopt;
  }
  std::ifstream reason(root.string() + ".skipped");
  std::string line;
  return std::getline(reason, line) ? line : "no " + program + " in the root at " + root.string();
}

std::unique_ptr<Compositor> Compositor::Start(LockCompositor compositor, TempHome& home,
                                              const std::vector<Size>& outputs) {
  std::unique_ptr<Compositor> started(new Compositor(home));
  started->kind_ = compositor;
  started->outputs_ = outputs.size();
  // The folder lies in the root's own tmp because the compositor, once in the chroot, can reach
  // nothing outside the root.
  started->runtime_ = makePrivateFolder(fs::path(VELTRIN_WAYLAND_ROOT) / "tmp", kUnprivileged);
  if (compositor == LockCompositor::Sway) {
    started->startSway(outputs);
  } else {
    started->startLabwc(outputs);
  }
  started->waitUntilShown(outputs);
  return started;
}

void Compositor::startSway(const std::vector<Size>& outputs) {
  std::ofstream config(runtime_ / "config");
  config << "xwayland disable\n";
  // std::hex writes no leading zeros: 0x204080 comes out as the six digits needed, but a colour
  // below 0x100000 would have to be padded.
  config << "output * bg #" << std::hex << kBackground << std::dec << " solid_color\n";
  int x = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    config << "output " << outputName(i) << " mode " << outputs[i].width << "x" << outputs[i].height
           << " position " << x << " 0\n";
    // Outputs 800 and 640 wide start at 0 and 800, and the next would start at 1440.
    x += outputs[i].width;
  }
  // Closing writes out what is still buffered, which must happen before sway starts and reads the
  // file.
  config.close();
  // The only socket in a folder of its own.
  socket_ = (runtime_ / "wayland-1").string();
  // The NAME=value words end up behind the env -i of asRootsUser(), which sets them for the
  // program that follows them.
  server_ = std::make_unique<Child>(
      asRootsUser({"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                   "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size()), "sway", "-c",
                   inside() + "/config"}),
      std::vector<std::string>{pathVariable()}, home_.newLogPath("sway").string());
  waitUntilListening("sway");
}

// labwc has no command to make an output at run time: it starts with one more than asked,
// switched off until addOutput(). It places and sizes them only as told (wlr-randr), and its
// Xwayland, which it cannot be told to leave out, listens on an abstract X socket of a network
// namespace of its own, not on the one of the tests' X servers.
void Compositor::startLabwc(const std::vector<Size>& outputs) {
  // swaybg -c shades its colour on labwc; a tiled image of it comes out exact.
  fs::copy_file(fs::path(VELTRIN_E2E_DATA) / "background.png", runtime_ / "background.png");
  socket_ = (runtime_ / "wayland-0").string();
  std::vector<std::string> argv =
      asRootsUser({"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                   "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size() + 1), "labwc", "-C",
                   inside(), "-s", "swaybg -m tile -i " + inside() + "/background.png"});
  // In front of chroot, so that the namespace is made with this process's rights, before chroot
  // changes to the unprivileged user.
  argv.insert(argv.begin(), {"unshare", "--net"});
  server_ = std::make_unique<Child>(argv, std::vector<std::string>{pathVariable()},
                                    home_.newLogPath("labwc").string());
  waitUntilListening("labwc");
  std::vector<std::string> randr{"wlr-randr"};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    randr.insert(randr.end(),
                 {"--output", outputName(i), "--custom-mode",
                  std::to_string(outputs[i].width) + "x" + std::to_string(outputs[i].height),
                  "--pos", std::to_string(right_) + ",0"});
    right_ += outputs[i].width;
  }
  // Names count from 1 and indexes from 0: with two outputs asked for, outputName(2) is
  // HEADLESS-3, the extra one.
  randr.insert(randr.end(), {"--output", outputName(outputs.size()), "--off"});
  spares_ = 1;
  if (!runInside(randr, "wlr-randr")) {
    throw std::runtime_error("Compositor: labwc would not place its outputs");
  }
}

void Compositor::waitUntilShown(const std::vector<Size>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // An output that cannot be captured yet gives no pixels and leaves size at 0 x 0, so it counts
    // as not shown. The test asks in whole numbers for more than 99 percent: of 10000 pixels, 9901
    // pass and 9900 do not.
    if (!waitFor([&] {
          Size size;
          const std::vector<std::uint32_t> pixels = image(outputName(i), &size);
          // All but the pointer.
          return size == outputs[i] && std::count(pixels.begin(), pixels.end(), kBackground) * 100 >
                                           static_cast<std::ptrdiff_t>(pixels.size()) * 99;
        })) {
      throw std::runtime_error("Compositor: " + outputName(i) + " never showed the background");
    }
  }
}

// With the root at /srv/root, a runtime folder /srv/root/tmp/x becomes /tmp/x.
std::string Compositor::inside() const {
  return "/" + fs::relative(runtime_, VELTRIN_WAYLAND_ROOT).string();
}

// env -i drops whatever environment reaches it, so command sees only the variables listed here and
// those it sets itself in leading NAME=value words. WAYLAND_DISPLAY is the bare file name, which
// clients look up in XDG_RUNTIME_DIR, because the socket's path on the host does not hold inside
// the root. Both runtime_ and socket_ must therefore be set before this is called.
std::vector<std::string> Compositor::asRootsUser(const std::vector<std::string>& command) const {
  const std::string user = std::to_string(kUnprivileged);
  std::vector<std::string> argv{"chroot",
                                "--userspec=" + user + ":" + user,
                                VELTRIN_WAYLAND_ROOT,
                                "/usr/bin/env",
                                "-i",
                                "PATH=/usr/bin:/bin",
                                "XDG_RUNTIME_DIR=" + inside(),
                                "HOME=" + inside(),
                                "WAYLAND_DISPLAY=" + fs::path(socket_).filename().string()};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

Compositor::~Compositor() {
  // The server is killed and reaped first, so that it no longer uses the folder being removed.
  // This also happens when a factory throws after its wait, since its unique_ptr already owns the
  // object.
  server_.reset();
  std::error_code ignored;
  fs::remove_all(runtime_, ignored);
}

void Compositor::waitUntilListening(const std::string& what) {
  if (!waitFor([&] { return accepts(socket_); })) {
    throw std::runtime_error("Compositor: " + what + " never listened on " + socket_);
  }
}

std::vector<std::string> Compositor::environment(const TempHome& home,
                                                 const std::string& displayName) const {
  std::vector<std::string> environment;
  for (std::string& entry : home.environment(displayName)) {
    // Qt would take its platform from this variable and not from the session.
    if (!entry.starts_with("QT_QPA_PLATFORM=")) {
      environment.push_back(std::move(entry));
    }
  }
  environment.push_back("WAYLAND_DISPLAY=" + socket_);
  return environment;
}

bool Compositor::run(const std::vector<std::string>& argv, const std::string& stem) {
  Child child(argv, {pathVariable(), "WAYLAND_DISPLAY=" + socket_},
              home_.newLogPath(stem).string());
  // A program still running after kPatience gives nullopt, which does not equal 0, so it counts as
  // failed; child's destructor then kills it.
  return child.waitExit(kPatience) == 0;
}

std::vector<std::uint32_t> Compositor::image(const std::string& output, Size* size) {
  const fs::path file = home_.newLogPath("grim");
  if (!run({"grim", "-t", "ppm", "-o", output, file.string()}, "grim")) {
    return {};
  }
  // A binary PPM: "P6 width height 255", one white space, then RGB bytes.
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Reading maximum stops right behind its digits. Without this step the white space would count
  // as the first RGB byte and shift all the colours.
  in.get();
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  // The length check also turns away a picture cut short: 236 x 63 pixels need 3 * 236 * 63 =
  // 44604 bytes.
  if (magic != "P6" || maximum != 255 || bytes.size() != 3UL * width * height) {
    return {};
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // The bytes 0x20, 0x40 and 0x80 make 0x204080, the same layout as kBackground.
    pixels[i] = bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
  }
  // Set only on success, so a caller's size keeps its old value when the result is empty.
  if (size != nullptr) {
    *size = {width, height};
  }
  return pixels;
}

bool Compositor::runInside(const std::vector<std::string>& command, const std::string& stem) {
  Child child(asRootsUser(command), {pathVariable()}, home_.newLogPath(stem).string());
  return child.waitExit(kPatience) == 0;
}

bool Compositor::pointer(const std::vector<std::string>& action) {
  std::vector<std::string> argv{VIRTUAL_POINTER};
  argv.insert(argv.end(), action.begin(), action.end());
  return run(argv, "virtual-pointer");
}

std::unique_ptr<Child> Compositor::plugPointer(const std::vector<std::string>& pressAt) {
  // Declared outside the callback so that the process lives on after the wait for its ready line
  // and ends when the caller lets go of the result.
  std::unique_ptr<Child> plugged;
  readReadyLine(
      [&](int fd) {
        std::vector<std::string> argv{VIRTUAL_POINTER, "plug", std::to_string(fd)};
        argv.insert(argv.end(), pressAt.begin(), pressAt.end());
        plugged =
            std::make_unique<Child>(argv, std::vector<std::string>{"WAYLAND_DISPLAY=" + socket_},
                                    home_.newLogPath("virtual-pointer").string(), fd);
      },
      "Compositor: virtual_pointer plug");
  return plugged;
}

bool Compositor::swaymsg(const std::string& command) {
  // sway names its command socket after its process.
  for (const auto& entry : fs::directory_iterator(runtime_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sway-ipc.")) {
      // The folder is searched by its host path, but swaymsg runs in the chroot and needs the path
      // as seen from there.
      return runInside({"swaymsg", "-s", inside() + "/" + name, command}, "swaymsg");
    }
  }
  return false;
}

std::string Compositor::addOutput() {
  // The name is worked out, not read back from the compositor: after two outputs, the next is
  // HEADLESS-3. outputs_ must therefore count every output made so far, and removeOutput(), which
  // only switches one off, leaves it alone.
  const std::string added = outputName(outputs_);
  bool ok = false;
  if (kind_ == LockCompositor::Sway) {
    ok = swaymsg("create_output");
  } else if (spares_ > 0) {
    // Used up before the attempt, so a spare that fails to switch on is not tried again.
    --spares_;
    // labwc places an output switched on again where it chooses, not after the others.
    ok = runInside({"wlr-randr", "--output", added, "--on", "--pos", std::to_string(right_) + ",0"},
                   "wlr-randr");
  }
  if (!ok) {
    return {};
  }
  ++outputs_;
  return added;
}

bool Compositor::removeOutput(const std::string& output) {
  return kind_ == LockCompositor::Sway
             ? swaymsg("output " + output + " disable")
             : runInside({"wlr-randr", "--output", output, "--off"}, "wlr-randr");
}

bool Compositor::setScale(const std::string& output, int scale) {
  return kind_ == LockCompositor::Sway
             ? swaymsg("output " + output + " scale " + std::to_string(scale))
             : runInside({"wlr-randr", "--output", output, "--scale", std::to_string(scale)},
                         "wlr-randr");
}

// Writes a shell script that starts the root's loader, which in turn loads the program and passes
// its arguments on unchanged. Unlike LD_LIBRARY_PATH, --library-path is not inherited, so programs
// started from there use the host's libraries. The paths stand in single quotes and so must not
// contain one.
void Compositor::InstallFromRoot(const std::string& program, const fs::path& folder) {
  const std::string libraries = std::string(VELTRIN_WAYLAND_ROOT) + "/usr/lib/x86_64-linux-gnu";
  const fs::path command = folder / program;
  // The unnamed stream is closed at the end of this statement, so the script is complete before it
  // becomes executable.
  std::ofstream(command) << "#!/bin/sh\nexec '" << libraries
                         << "/ld-linux-x86-64.so.2' --library-path '" << libraries << "' '"
                         << VELTRIN_WAYLAND_ROOT << "/usr/bin/" << program << "' \"$@\"\n";
  fs::permissions(command, fs::perms::owner_all);
}

bool Compositor::type(const std::string& text) {
  // Keys sent at once, before the compositor has taken the new keyboard's keymap, are lost.
  return run({"wtype", "-s", "200", text}, "wtype");
}
