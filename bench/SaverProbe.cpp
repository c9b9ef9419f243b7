// Watches the saver, or the reference window, from outside as a separate X
// client, and prints key=value lines for bench/run.sh to tabulate.
//
//   SaverProbe startup RUNS COLOUR -- COMMAND...
//       exec until the window shows COLOUR at the centre of the screen
//   SaverProbe dismiss RUNS COLOUR -- COMMAND...
//       XTest key press until the process is gone
//   SaverProbe cpu SERVER_PID[,HELPER_PID] TICKS COLOUR -- COMMAND...
//       CPU ticks of the program and of the X server over TICKS 10 ms ticks,
//       and the program's peak resident set size
//   SaverProbe damage BUSY -- COMMAND...
//       pixels per tick and tick timing over one full cycle of the dot, from
//       DAMAGE events, with BUSY busy-loop processes running beside it
//   SaverProbe requests -- COMMAND...
//       pixels per tick over one full cycle as the program's own fill requests
//       carry them, read through the X RECORD extension
//   SaverProbe soak EARLY_S LATE_S COLOUR -- COMMAND...
//       resident set size EARLY_S and LATE_S seconds after the window showed
//   SaverProbe loop KIND SECONDS SERVER_PID -- COMMAND...
//       another client's window put up over the saver in a loop for SECONDS:
//       raised again and again (raise), made, mapped and destroyed (remake), or
//       a new override-redirect one each time (override); the share of screen
//       reads that show it, and the CPU of the program and of the X server
//
// COLOUR is white (the saver's first dot) or black (the reference window).
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// A process of ours. It dies with the probe, so an interrupted run leaves
// nothing behind.
class Child {
 public:
  explicit Child(const std::function<void()>& body) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) {
        _exit(1);
      }
      body();
      _exit(127);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
      Kill();
      throw std::runtime_error("pidfd_open failed");
    }
  }

  static Child Exec(const std::vector<std::string>& command) {
    return Child([&command] {
      std::vector<char*> argv;
      for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
      }
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
    });
  }

  static Child Spin() {
    return Child([] {
      volatile std::uint64_t spins = 0;
      for (;;) {
        spins = spins + 1;
      }
    });
  }

  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        pidfd_(std::exchange(other.pidfd_, -1)),
        status_(other.status_) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child& operator=(Child&&) = delete;

  ~Child() {
    Kill();
    if (pidfd_ >= 0) {
      close(pidfd_);
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // True, with the process reaped and its exit status kept, when it ended
  // before the deadline.
  bool WaitExit(Clock::time_point deadline) {
    pollfd ended{pidfd_, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (pid_ <= 0 || poll(&ended, 1, static_cast<int>(std::max<long>(left.count(), 0))) != 1) {
      return false;
    }
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return true;
  }

  [[nodiscard]] bool Running() { return pid_ > 0 && !WaitExit(Clock::now()); }

  [[nodiscard]] bool ExitedCleanly() const {
    return pid_ < 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

// User plus system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold spaces; the fields after it start at
  // field 3, and utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) {
      ticks += std::stol(field);
    }
  }
  return ticks;
}

// Time on a CPU in nanoseconds, exact where the clock ticks above are sampled.
long long CpuNs(pid_t pid) {
  return std::stoll(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
}

long StatusKb(pid_t pid, const std::string& key) {
  std::istringstream lines(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + ":")) {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  throw std::runtime_error("no " + key + " for process " + std::to_string(pid));
}

std::uint32_t ColourNamed(const std::string& name) {
  if (name == "white") {
    return 0xffffff;
  }
  if (name == "black") {
    return 0;
  }
  throw std::runtime_error("colour must be white or black, not " + name);
}

const xcb_query_extension_reply_t& Extension(xcb_connection_t* c, xcb_extension_t* id,
                                             const char* name) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, id);
  if (ext == nullptr || ext->present == 0) {
    throw std::runtime_error(std::string("the X server lacks ") + name);
  }
  return *ext;
}

class Display {
 public:
  Display() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) != 0) {
      xcb_disconnect(c_);
      throw std::runtime_error("cannot open the X display");
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    screen_ = xcb_setup_roots_iterator(setup).data;
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
      xcb_disconnect(c_);
      throw std::runtime_error("pixels are read as least significant byte first");
    }
    damageNotify_ = Extension(c_, &xcb_damage_id, "DAMAGE").first_event + XCB_DAMAGE_NOTIFY;
    Extension(c_, &xcb_test_id, "XTEST");
    // The server refuses DAMAGE requests until the version is agreed.
    Owned<xcb_damage_query_version_reply_t>(
        xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    key_ = KeycodeOf(0x61);  // the letter a
    // Top-level windows are children of the root: their mapping and
    // destruction arrive as substructure events.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    Sync();
  }

  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  ~Display() { xcb_disconnect(c_); }

  [[nodiscard]] std::uint8_t damageNotify() const { return damageNotify_; }

  // The next event, or none by the deadline.
  Owned<xcb_generic_event_t> Next(Clock::time_point deadline) {
    for (;;) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        return Owned<xcb_generic_event_t>(event);
      }
      if (xcb_connection_has_error(c_) != 0) {
        throw std::runtime_error("lost the X connection");
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return nullptr;
      }
      pollfd readable{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left.count()));
    }
  }

  // The next event, waking up now and then to notice the program ending.
  Owned<xcb_generic_event_t> NextWhile(Child& program, Clock::time_point deadline) {
    for (;;) {
      if (auto event = Next(std::min(deadline, Clock::now() + 100ms))) {
        return event;
      }
      if (!program.Running()) {
        throw std::runtime_error("the program ended early");
      }
      if (Clock::now() >= deadline) {
        throw std::runtime_error("timed out watching the program");
      }
    }
  }

  // The first window the program maps over the whole screen; any others it
  // may map are not the one measured.
  xcb_window_t WaitMapped(Child& program, Clock::time_point deadline) {
    for (;;) {
      auto event = NextWhile(program, deadline);
      if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
        continue;
      }
      const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window;
      Owned<xcb_get_geometry_reply_t> geometry(
          xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
      if (geometry && geometry->width == screen_->width_in_pixels &&
          geometry->height == screen_->height_in_pixels) {
        return window;
      }
    }
  }

  // When the centre of the screen first showed the colour. Damage anywhere on
  // the screen wakes the probe up, so it does not load the server by polling.
  Clock::time_point WaitColour(Child& program, std::uint32_t colour, Clock::time_point deadline) {
    const xcb_damage_damage_t damage = xcb_generate_id(c_);
    xcb_damage_create(c_, damage, screen_->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    while (CentrePixel() != colour) {
      for (;;) {
        auto event = NextWhile(program, deadline);
        if (event->response_type == damageNotify_) {
          xcb_damage_subtract(c_, damage, XCB_NONE, XCB_NONE);  // asks for the next report
          break;
        }
      }
    }
    const auto shown = Clock::now();
    xcb_damage_destroy(c_, damage);
    xcb_flush(c_);
    return shown;
  }

  xcb_window_t WaitShown(Child& program, std::uint32_t colour) {
    const auto deadline = Clock::now() + 20s;
    const xcb_window_t window = WaitMapped(program, deadline);
    WaitColour(program, colour, deadline);
    return window;
  }

  // So that the next run starts on a screen without the last one's window.
  void WaitDestroyed(xcb_window_t window) {
    const auto deadline = Clock::now() + 5s;
    while (auto event = Next(deadline)) {
      if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
          reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window == window) {
        return;
      }
    }
    throw std::runtime_error("the window outlived its program");
  }

  void ReportRawRectangles(xcb_window_t window) {
    xcb_damage_create(c_, xcb_generate_id(c_), window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c_);
  }

  void PressKey() {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, key_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, key_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

  // The pixel the screen shows at x, y.
  std::uint32_t PixelAt(int x, int y) {
    Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, 1, ~0U),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 3) {
      throw std::runtime_error("cannot read a pixel");
    }
    const std::uint8_t* p = xcb_get_image_data(image.get());
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  }

 private:
  void Sync() {
    Owned<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  std::uint32_t CentrePixel() {
    return PixelAt(screen_->width_in_pixels / 2, screen_->height_in_pixels / 2);
  }

  xcb_keycode_t KeycodeOf(xcb_keysym_t symbol) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Owned<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr));
    if (map) {
      const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
      const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
      const int perKey = std::max<int>(map->keysyms_per_keycode, 1);
      for (int i = 0; i < length; ++i) {
        if (symbols[i] == symbol) {
          return static_cast<xcb_keycode_t>(setup->min_keycode + i / perKey);
        }
      }
    }
    throw std::runtime_error("no key for the letter a");
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
  std::uint8_t damageNotify_ = 0;
  xcb_keycode_t key_ = 0;
};

struct Command {
  std::vector<std::string> params;
  std::vector<std::string> program;
};

Command Split(int argc, char** argv) {
  Command command;
  bool inProgram = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (!inProgram && word == "--") {
      inProgram = true;
    } else {
      (inProgram ? command.program : command.params).push_back(word);
    }
  }
  if (command.program.empty()) {
    throw std::runtime_error("no program given after --");
  }
  return command;
}

void Expect(const Command& command, std::size_t params) {
  if (command.params.size() != params) {
    throw std::runtime_error("wrong number of arguments; see the head of SaverProbe.cpp");
  }
}

// Each run is timed from just before the fork that execs the program; the
// first run warms the caches and is left out.
int Startup(const Command& command) {
  Expect(command, 2);
  const int runs = std::stoi(command.params[0]);
  const std::uint32_t colour = ColourNamed(command.params[1]);
  Display display;
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    const auto start = Clock::now();
    auto program = Child::Exec(command.program);
    const auto deadline = start + 20s;
    const xcb_window_t window = display.WaitMapped(program, deadline);
    const auto shown = display.WaitColour(program, colour, deadline);
    if (i > 0) {
      times.push_back(Ms(shown - start));
    }
    program.Kill();
    display.WaitDestroyed(window);
  }
  std::printf("startup_ms=%.1f\n", Median(times));
  return 0;
}

int Dismiss(const Command& command) {
  Expect(command, 2);
  const int runs = std::stoi(command.params[0]);
  const std::uint32_t colour = ColourNamed(command.params[1]);
  Display display;
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    auto program = Child::Exec(command.program);
    const xcb_window_t window = display.WaitShown(program, colour);
    std::this_thread::sleep_for(200ms);  // well into saving, past start-up work
    const auto pressed = Clock::now();
    display.PressKey();
    if (!program.WaitExit(pressed + 5s)) {
      throw std::runtime_error("the program did not end on a key press");
    }
    const auto gone = Clock::now();
    if (!program.ExitedCleanly()) {
      throw std::runtime_error("the program did not exit with status 0 on a key press");
    }
    if (i > 0) {
      times.push_back(Ms(gone - pressed));
    }
    display.WaitDestroyed(window);
  }
  std::printf("dismiss_ms=%.1f\n", Median(times));
  return 0;
}

int Cpu(const Command& command) {
  Expect(command, 3);
  // SERVER_PID may be followed by ",HELPER_PID": another process the program
  // makes work, such as wineserver.
  const std::string& pids = command.params[0];
  const auto server = static_cast<pid_t>(std::stol(pids));
  const std::size_t comma = pids.find(',');
  const auto helper =
      comma == std::string::npos ? pid_t{0} : static_cast<pid_t>(std::stol(pids.substr(comma + 1)));
  const int ticks = std::stoi(command.params[1]);
  const std::uint32_t colour = ColourNamed(command.params[2]);
  Display display;
  auto program = Child::Exec(command.program);
  display.WaitShown(program, colour);
  const long programBefore = CpuTicks(program.pid());
  const long serverBefore = CpuTicks(server);
  const long long programNsBefore = CpuNs(program.pid());
  const long long serverNsBefore = CpuNs(server);
  const long long helperNsBefore = helper != 0 ? CpuNs(helper) : 0;
  const auto start = Clock::now();
  std::this_thread::sleep_for(ticks * 10ms);
  const long programTicks = CpuTicks(program.pid()) - programBefore;
  const long serverTicks = CpuTicks(server) - serverBefore;
  const double programMs = static_cast<double>(CpuNs(program.pid()) - programNsBefore) / 1e6;
  const double serverMs = static_cast<double>(CpuNs(server) - serverNsBefore) / 1e6;
  const double seconds = Ms(Clock::now() - start) / 1000;
  if (helper != 0) {
    std::printf("cpu_helper_ms=%.0f\n", static_cast<double>(CpuNs(helper) - helperNsBefore) / 1e6);
  }
  std::printf("cpu_program_ticks=%ld\ncpu_server_ticks=%ld\ncpu_ticks=%ld\n", programTicks,
              serverTicks, programTicks + serverTicks);
  std::printf("cpu_program_ms=%.0f\ncpu_server_ms=%.0f\n", programMs, serverMs);
  std::printf("cpu_seconds=%.2f\ncpu_ticks_per_second=%ld\nhwm_kb=%ld\n", seconds,
              sysconf(_SC_CLK_TCK), StatusKb(program.pid(), "VmHWM"));
  return 0;
}

// The dot the saver shows, tick by tick through a cycle: 1, 4, ... 997 pixels
// wide, then 1 again in the other colour.
constexpr int kFirstDiameter = 1;
constexpr int kStep = 3;
constexpr int kDiameters = 333;

double DiscArea(int diameter) {
  return std::numbers::pi / 4 * static_cast<double>(diameter) * diameter;
}

// One drawing request's worth of damage: the events up to the first one
// without the DamageNotifyMore bit.
struct Run {
  Clock::time_point arrival;
  std::uint32_t serverMs = 0;
  long pixels = 0;
  int left = 0;
  int right = 0;
};

struct Tick {
  Clock::time_point arrival;
  std::uint32_t lastServerMs = 0;
  long pixels = 0;
  int lastWidth = 0;  // of the last request: the width of the dot now shown
};

// Turns the damage stream into ticks and finds a full cycle in it.
class Cycles {
 public:
  explicit Cycles(Clock::time_point settled) : settled_(settled) {}

  void Add(Clock::time_point arrival, const xcb_damage_notify_event_t& event) {
    if (!open_) {
      run_ = Run{arrival, event.timestamp, 0, event.area.x, event.area.x};
      open_ = true;
    }
    run_.pixels += long{event.area.width} * event.area.height;
    run_.left = std::min<int>(run_.left, event.area.x);
    run_.right = std::max<int>(run_.right, event.area.x + event.area.width);
    if ((event.level & 0x80) == 0) {  // DamageNotifyMore clear: the request is complete
      open_ = false;
      AddRun(run_);
    }
  }

  void AddRun(const Run& run) {
    // A wrap sends its requests at once, clearing the old disc and drawing the
    // new dot; the server stamps them within a millisecond of each other.
    if (hasTick_ && run.serverMs - tick_.lastServerMs <= 1) {
      tick_.lastServerMs = run.serverMs;
      tick_.pixels += run.pixels;
      tick_.lastWidth = run.right - run.left;
      return;
    }
    if (hasTick_) {
      CloseTick();
    }
    tick_ = Tick{run.arrival, run.serverMs, run.pixels, run.right - run.left};
    hasTick_ = true;
  }

  // Two wraps seen once the program settled: the ticks between them are a cycle.
  [[nodiscard]] bool Complete() const { return wraps_.size() >= 2; }

  // Pixels per tick under the given name, beside what drawing the dot's
  // bounding box would cost and the bound for drawing only what changed.
  void PrintPixels(const char* what) const {
    long total = 0;
    long most = 0;
    for (std::size_t i = wraps_[0]; i < wraps_[1]; ++i) {
      total += ticks_[i].pixels;
      most = std::max(most, ticks_[i].pixels);
    }
    const int last = kFirstDiameter + kStep * (kDiameters - 1);
    double boxes = 0;
    double rings = DiscArea(last);  // the wrap clears the old disc
    for (int k = 0; k < kDiameters; ++k) {
      const int d = kFirstDiameter + kStep * k;
      boxes += static_cast<double>(d) * d;
      if (k > 0) {
        rings += DiscArea(d) - DiscArea(d - kStep);
      }
    }
    // Whole pixels can differ from the true area by at most the perimeter. The
    // rings of a cycle add up to the widest disc, so a cycle's pixels hold two
    // disc edges: the rings' and the cleared disc's.
    const double edge = std::numbers::pi * last;
    std::printf("cycle_ticks=%zu\n%s_mean_px=%.0f\n%s_max_px=%ld\n", wraps_[1] - wraps_[0], what,
                static_cast<double>(total) / static_cast<double>(wraps_[1] - wraps_[0]), what,
                most);
    std::printf("box_mean_px=%.0f\nbox_max_px=%d\n", boxes / kDiameters, last * last);
    std::printf("ring_mean_px=%.0f\nring_max_px=%.0f\n", (rings + 2 * edge) / kDiameters,
                DiscArea(last) + edge);
  }

  // Ticks per second over the cycle, which has one tick per dot size, and the
  // largest gap between the arrivals of two ticks.
  void PrintTiming() const {
    double gap = 0;
    for (std::size_t i = wraps_[0]; i < wraps_[1]; ++i) {
      gap = std::max(gap, Ms(ticks_[i + 1].arrival - ticks_[i].arrival));
    }
    const double seconds = Ms(ticks_[wraps_[1]].arrival - ticks_[wraps_[0]].arrival) / 1000;
    std::printf("tick_rate=%.2f\nmax_gap_ms=%.2f\n", kDiameters / seconds, gap);
  }

 private:
  void CloseTick() {
    // The dot starts over small after it had been wide: a tick a fraction of
    // the width of the one before. A request's damage may reach some pixels
    // past what it drew, and a program that flushes the wrap's cleared disc
    // and new dot together (Wine does) shows it only on the tick after.
    constexpr int kWide = kFirstDiameter + 10 * kStep;
    if (!ticks_.empty() && 4 * tick_.lastWidth <= ticks_.back().lastWidth &&
        ticks_.back().lastWidth >= kWide && tick_.arrival >= settled_) {
      wraps_.push_back(ticks_.size());
    }
    ticks_.push_back(tick_);
  }

  Clock::time_point settled_;
  Run run_;
  bool open_ = false;
  Tick tick_;
  bool hasTick_ = false;
  std::vector<Tick> ticks_;
  std::vector<std::size_t> wraps_;
};

int Damage(const Command& command) {
  Expect(command, 1);
  std::vector<Child> spinners;
  for (int i = std::stoi(command.params[0]); i > 0; --i) {
    spinners.push_back(Child::Spin());
  }
  Display display;
  auto program = Child::Exec(command.program);
  const auto deadline = Clock::now() + 60s;
  const xcb_window_t window = display.WaitMapped(program, deadline);
  // The first half second holds the exposure and start-up drawing.
  Cycles cycles(Clock::now() + 500ms);
  display.ReportRawRectangles(window);
  while (!cycles.Complete()) {
    auto event = display.NextWhile(program, deadline);
    if (event->response_type == display.damageNotify()) {
      cycles.Add(Clock::now(), *reinterpret_cast<xcb_damage_notify_event_t*>(event.get()));
    }
  }
  cycles.PrintPixels("damage");
  cycles.PrintTiming();
  return 0;
}

// What the program asks the server to draw: its PolySegment and
// PolyFillRectangle requests as the X RECORD extension hands them over, each
// stamped with the server time. Segments count as level or upright thin lines,
// which is all the saver sends.
int Requests(const Command& command) {
  Expect(command, 0);
  constexpr std::uint8_t kPolySegment = 66;
  constexpr std::uint8_t kPolyFillRectangle = 70;
  xcb_connection_t* control = xcb_connect(nullptr, nullptr);
  xcb_connection_t* data = xcb_connect(nullptr, nullptr);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> ownControl(control,
                                                                                &xcb_disconnect);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> ownData(data, &xcb_disconnect);
  if (xcb_connection_has_error(control) != 0 || xcb_connection_has_error(data) != 0) {
    throw std::runtime_error("cannot open the X display");
  }
  Extension(control, &xcb_record_id, "RECORD");
  const xcb_record_context_t context = xcb_generate_id(control);
  const xcb_record_client_spec_t clients = XCB_RECORD_CS_FUTURE_CLIENTS;
  xcb_record_range_t range{};
  range.core_requests = {kPolySegment, kPolyFillRectangle};
  Owned<xcb_generic_error_t> refused(xcb_request_check(
      control, xcb_record_create_context_checked(
                   control, context, XCB_RECORD_H_TYPE_FROM_CLIENT_TIME, 1, 1, &clients, &range)));
  if (refused) {
    throw std::runtime_error("the X server refused a RECORD context");
  }
  const unsigned int enabled = xcb_record_enable_context(data, context).sequence;
  xcb_flush(data);
  std::optional<Child> program;
  std::optional<Cycles> cycles;
  const auto deadline = Clock::now() + 60s;
  while (!cycles || !cycles->Complete()) {
    void* raw = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(data, enabled, &raw, &error) == 0) {
      if (Clock::now() >= deadline || (program && !program->Running())) {
        throw std::runtime_error("the program stopped drawing");
      }
      pollfd readable{xcb_get_file_descriptor(data), POLLIN, 0};
      poll(&readable, 1, 100);
      continue;
    }
    Owned<xcb_generic_error_t> ownError(error);
    Owned<xcb_record_enable_context_reply_t> reply(
        static_cast<xcb_record_enable_context_reply_t*>(raw));
    if (!reply) {
      throw std::runtime_error("recording ended");
    }
    const auto arrival = Clock::now();
    if (reply->category == 4) {  // StartOfData: recording is on, so start the program
      program.emplace(Child::Exec(command.program));
      continue;
    }
    if (reply->category != 1) {  // anything but requests from the client
      continue;
    }
    if (reply->client_swapped != 0) {
      throw std::runtime_error("the program's byte order differs from the probe's");
    }
    const std::uint8_t* bytes = xcb_record_enable_context_data(reply.get());
    const auto size = static_cast<std::size_t>(xcb_record_enable_context_data_length(reply.get()));
    // Each element is the server time, then the request as the client sent it.
    for (std::size_t at = 0; at + 8 <= size;) {
      std::uint32_t serverMs = 0;
      std::uint16_t words = 0;
      std::memcpy(&serverMs, bytes + at, 4);
      std::memcpy(&words, bytes + at + 6, 2);
      std::size_t header = 4;
      std::uint32_t length = words;
      if (length == 0) {  // BIG-REQUESTS: the length follows in 32 bits
        std::memcpy(&length, bytes + at + 8, 4);
        header = 8;
      }
      const std::uint8_t* request = bytes + at + 4;
      const std::size_t end = at + 4 + std::size_t{length} * 4;
      if (end > size || std::size_t{length} * 4 < header + 8) {
        throw std::runtime_error("a recorded request is cut short");
      }
      Run run{arrival, serverMs, 0, 1 << 16, -(1 << 16)};
      for (const std::uint8_t* r = request + header + 8; r + 8 <= bytes + end; r += 8) {
        std::array<std::int16_t, 4> v{};  // x1 y1 x2 y2, or x y width height
        std::memcpy(v.data(), r, 8);
        if (request[0] == kPolySegment) {
          run.pixels += std::abs(v[2] - v[0]) + std::abs(v[3] - v[1]) + 1;
          run.left = std::min<int>({run.left, v[0], v[2]});
          run.right = std::max<int>({run.right, v[0] + 1, v[2] + 1});
        } else if (request[0] == kPolyFillRectangle) {
          run.pixels += long{static_cast<std::uint16_t>(v[2])} * static_cast<std::uint16_t>(v[3]);
          run.left = std::min<int>(run.left, v[0]);
          run.right = std::max<int>(run.right, v[0] + static_cast<std::uint16_t>(v[2]));
        }
      }
      if (run.pixels == 0) {
        at = end;
        continue;
      }
      if (!cycles) {
        cycles.emplace(arrival + 500ms);  // as for damage: past start-up drawing
      }
      cycles->AddRun(run);
      at = end;
    }
  }
  cycles->PrintPixels("request");
  return 0;
}

int Soak(const Command& command) {
  Expect(command, 3);
  const auto early = std::chrono::seconds(std::stoi(command.params[0]));
  const auto late = std::chrono::seconds(std::stoi(command.params[1]));
  Display display;
  auto program = Child::Exec(command.program);
  display.WaitShown(program, ColourNamed(command.params[2]));
  const auto shown = Clock::now();
  std::this_thread::sleep_until(shown + early);
  const long earlyKb = StatusKb(program.pid(), "VmRSS");
  std::this_thread::sleep_until(shown + late);
  if (!program.Running()) {
    throw std::runtime_error("the program ended during the soak");
  }
  std::printf("rss_early_kb=%ld\nrss_late_kb=%ld\n", earlyKb, StatusKb(program.pid(), "VmRSS"));
  return 0;
}

// The other client of the loop probe: on a connection of its own, each round
// waits for the server's answer, as a client that checks its requests does.
constexpr std::uint32_t kIntruder = 0xff0000;
constexpr int kIntruderAt = 100;
constexpr std::uint16_t kIntruderSide = 200;

void Intrude(const std::string& kind, const std::atomic<bool>& stop, long& rounds) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    throw std::runtime_error("cannot open the X display");
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const auto make = [&](bool overrideRedirect) {
    const xcb_window_t w = xcb_generate_id(c);
    const std::array<std::uint32_t, 2> values{kIntruder, overrideRedirect ? 1U : 0U};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, kIntruderAt, kIntruderAt,
                      kIntruderSide, kIntruderSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values.data());
    xcb_map_window(c, w);
    return w;
  };
  const auto sync = [c] {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  xcb_window_t window = make(kind == "override");
  sync();
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  for (rounds = 0; !stop; ++rounds) {
    if (kind == "raise") {
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
      xcb_destroy_window(c, window);
      window = make(kind == "override");
    }
    sync();
  }
  xcb_disconnect(c);
}

int Loop(const Command& command) {
  Expect(command, 3);
  const std::string& kind = command.params[0];
  if (kind != "raise" && kind != "remake" && kind != "override") {
    throw std::runtime_error("the loop is raise, remake or override, not " + kind);
  }
  const auto length = std::chrono::duration<double>(std::stod(command.params[1]));
  const auto server = static_cast<pid_t>(std::stol(command.params[2]));
  Display display;
  auto program = Child::Exec(command.program);
  display.WaitShown(program, ColourNamed("white"));
  std::atomic<bool> stop{false};
  long rounds = 0;
  std::thread intruder([&] { Intrude(kind, stop, rounds); });
  const long long programNsBefore = CpuNs(program.pid());
  const long long serverNsBefore = CpuNs(server);
  const auto start = Clock::now();
  long reads = 0;
  long shown = 0;
  // The middle of the other window, read from the screen as fast as the server answers.
  const int middle = kIntruderAt + kIntruderSide / 2;
  while (Clock::now() - start < length) {
    shown += display.PixelAt(middle, middle) == kIntruder ? 1 : 0;
    ++reads;
  }
  const double seconds = Ms(Clock::now() - start) / 1000;
  const double programMs = static_cast<double>(CpuNs(program.pid()) - programNsBefore) / 1e6;
  const double serverMs = static_cast<double>(CpuNs(server) - serverNsBefore) / 1e6;
  stop = true;
  intruder.join();
  std::printf("loop_rounds_per_second=%.0f\nloop_reads=%ld\nloop_shown_share=%.3f\n",
              static_cast<double>(rounds) / seconds, reads,
              static_cast<double>(shown) / static_cast<double>(std::max(reads, 1L)));
  std::printf("loop_program_core=%.3f\nloop_server_core=%.3f\n", programMs / 1000 / seconds,
              serverMs / 1000 / seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    const std::vector<std::pair<std::string, int (*)(const Command&)>> commands{
        {"startup", Startup},   {"dismiss", Dismiss}, {"cpu", Cpu},  {"damage", Damage},
        {"requests", Requests}, {"soak", Soak},       {"loop", Loop}};
    for (const auto& [name, run] : commands) {
      if (name == what) {
        return run(Split(argc, argv));
      }
    }
    throw std::runtime_error("unknown command; see the head of SaverProbe.cpp");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "SaverProbe: %s\n", error.what());
    return 1;
  }
}
