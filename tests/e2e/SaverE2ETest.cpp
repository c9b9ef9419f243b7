/*
 * Starts the saver with /S on a Desktop and judges it from outside, by its windows, pixels and
 * exit code. Tests that send input first wait for the window and then for waitForGrabs(), so that
 * the input does not come too early. Cases that differ only in the desktop, the ending or the
 * holder of the name are parameters of one test body. Two helpers play the other clients: a
 * process that holds the socket name and a window with the saver's title.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "Desktop.h"

using namespace std::chrono_literals;

namespace {

// A process of another user that holds the name by which the saver's copies find each other,
// as anyone on the machine could before the saver's first copy starts.
class OtherUsersName {
 public:
  static constexpr uid_t kNobody = 65534;

  OtherUsersName(const std::string& displayName, bool listening) {
    // Built before the fork, so it carries the uid of the test and not kNobody.
    const std::string name = "veltrin-" + std::to_string(getuid()) + "-" + displayName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The zero byte left at the start of sun_path puts the name in Linux's abstract namespace,
    // where the length is part of the name. With uid 0 and display :99 the name is veltrin-0-:99,
    // so the length is the offset plus 1 plus 13; one byte more would be another name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int ready[2];
    if (pipe(ready) != 0) {
      throw std::runtime_error("OtherUsersName: pipe failed");
    }
    // setresuid gives up root for the whole process, so it has to happen in a child and leave the
    // test its own rights.
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      // The uid changes before listen, because that is when Linux records the credentials a
      // connecting peer can ask for. A failed step skips the rest and sends 0.
      const char ok = setresuid(kNobody, kNobody, kNobody) == 0 &&
                      bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                      (!listening || listen(fd, 1) == 0);
      if (write(ready[1], &ok, 1) == 1 && ok) {
        pause();
      }
      // Skips the exit handlers and stream buffers copied from the test process.
      _exit(0);
    }
    // While this copy stayed open, the read below would never see end of file from a child that
    // died without writing.
    close(ready[1]);
    char ok = 0;
    held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok;
    close(ready[0]);
  }
  ~OtherUsersName() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // Reaps the child, so that no zombie is left and the name is free for the next case.
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would kill and reap the same pid a second time.
  OtherUsersName(const OtherUsersName&) = delete;
  OtherUsersName& operator=(const OtherUsersName&) = delete;

  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// A window of another client that carries the saver's title.
class TitledWindow {
 public:
  TitledWindow(const std::string& displayName, const std::string& title)
      : connection_(xcb_connect(displayName.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, title.size(), title.c_str());
    xcb_map_window(connection_, window);
    // Sends the queued requests but does not wait for the server, so the caller has to wait until
    // the window is there.
    xcb_flush(connection_);
  }
  // The server destroys the window when its connection closes, so the window lives as long as this
  // object.
  ~TitledWindow() { xcb_disconnect(connection_); }
  TitledWindow(const TitledWindow&) = delete;
  TitledWindow& operator=(const TitledWindow&) = delete;

 private:
  xcb_connection_t* connection_;
};

// The name becomes the end of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct ScreenCase {
  std::string name;
  Desktop::Options options;
};

// GoogleTest finds this by the argument's type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class SaverScreenE2ETest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(SaverScreenE2ETest, CoversTheScreenHidesThePointerAndAnimates) {
  Desktop desktop(GetParam().options);
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();

  EXPECT_EQ(display.geometry(*window),
            (Rect{0, 0, GetParam().options.width, GetParam().options.height}));
  EXPECT_TRUE(waitFor([&] { return display.pointerHidden(); }));

  const int x = desktop.centreX();
  const int y = desktop.centreY();
  // A small white dot first, then it grows past a point 100 px away...
  EXPECT_TRUE(waitFor(
      [&] { return display.pixel(x, y) == kWhite && display.pixel(x + 100, y) == kBlack; }));
  EXPECT_TRUE(waitFor([&] { return display.pixel(x + 100, y) == kWhite; }));
  // ...and once it has grown past the screen's edges it starts over in green.
  EXPECT_TRUE(waitFor([&] { return display.pixel(x, y) == kGreen; }));
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, SaverScreenE2ETest,
                         ::testing::Values(ScreenCase{"Bare", {1024, 768, false}},
                                           ScreenCase{"Openbox", {1024, 768, true}},
                                           ScreenCase{"SmallScreenOpenbox", {640, 480, true}}),
                         [](const auto& info) { return info.param.name; });

struct EndingCase {
  std::string name;
  std::function<void(Desktop&)> act;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class SaverEndingE2ETest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SaverEndingE2ETest, OneInputEndsItWithoutPassword) {
  Desktop desktop;
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  GetParam().act(desktop);
  // A saver still running gives nullopt and one ended by a signal gives 128 or more, so both fail
  // here as well.
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(
    , SaverEndingE2ETest,
    ::testing::Values(EndingCase{"Key", [](Desktop& d) { d.display().tap('q'); }},
                      EndingCase{"Click",
                                 [](Desktop& d) { d.display().click(d.centreX(), d.centreY()); }}),
    [](const auto& info) { return info.param.name; });

TEST(SaverE2ETest, MouseMotionAloneDoesNotEndIt) {
  Desktop desktop;
  Display& display = desktop.display();
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  int step = 0;
  EXPECT_TRUE(holdsFor(
      [&] {
        ++step;
        // Each call moves the pointer: step 1 goes to 137, 153 and step 22 wraps x round to 114.
        // The remainders keep x within 100 to 899 and y within 100 to 599.
        display.moveTo(100 + (step * 37) % 800, 100 + (step * 53) % 500);
        return saver.running();
      },
      1s));
  // Shows that the saver was still taking input and had not merely hung through the motion.
  display.tap('q');
  EXPECT_EQ(saver.waitExit(), 0);
}

// A second copy that gave way at once ended within its start-up, well under a second even
// under the sanitizers on a busy machine: one still running after this long waits.
constexpr std::chrono::milliseconds kGivingWayWindow = 2s;

struct FirstEndCase {
  std::string name;
  std::function<void(Desktop&, Program&)> end;
};

void PrintTo(const FirstEndCase& c, std::ostream* os) { *os << c.name; }

class SecondSaverE2ETest : public ::testing::TestWithParam<FirstEndCase> {};

TEST_P(SecondSaverE2ETest, ShowsNothingAndEndsWhenTheFirstEnds) {
  Desktop desktop;
  Display& display = desktop.display();
  Program first = desktop.start({"/S"});
  ASSERT_TRUE(display.waitForWindow("Veltrin")) << first.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  // Taken once the first copy is up, so any title the second one adds makes the lists differ.
  const std::vector<std::string> shown = display.titles();

  Program second = desktop.start({"/S"});
  EXPECT_TRUE(
      holdsFor([&] { return second.running() && first.running() && display.titles() == shown; },
               kGivingWayWindow))
      << second.output();
  GetParam().end(desktop, first);
  ASSERT_TRUE(waitFor([&] { return !first.running(); }));
  // The second copy must exit with 0 even when the first was killed and could not tell it
  // anything.
  EXPECT_EQ(second.waitExit(), 0) << second.output();
}

INSTANTIATE_TEST_SUITE_P(
    , SecondSaverE2ETest,
    ::testing::Values(FirstEndCase{"FirstEndedByAKey",
                                   [](Desktop& d, Program&) { d.display().tap('q'); }},
                      FirstEndCase{"FirstKilled", [](Desktop&, Program& first) { first.kill(); }}),
    [](const auto& info) { return info.param.name; });

TEST(SaverE2ETest, RunsAgainAfterEarlierSaverWasKilled) {
  Desktop desktop;
  Display& display = desktop.display();
  {
    Program killed = desktop.start({"/S"});
    ASSERT_TRUE(display.waitForWindow("Veltrin")) << killed.output();
    killed.kill();
  }
  // With the old window still there, the wait below could find it in place of the new saver's.
  ASSERT_TRUE(waitFor([&] { return display.windows("Veltrin").empty(); }));
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = display.waitForWindow("Veltrin");
  ASSERT_TRUE(window) << saver.output();
  EXPECT_TRUE(
      waitFor([&] { return display.pixel(desktop.centreX(), desktop.centreY()) == kWhite; }));
  EXPECT_TRUE(saver.running());
}

struct OtherUserCase {
  std::string name;
  // When true, a connect succeeds though nobody ever accepts it; when false, it is refused
  // although the name is taken.
  bool listening;
};

void PrintTo(const OtherUserCase& c, std::ostream* os) { *os << c.name; }

class OtherUsersNameE2ETest : public ::testing::TestWithParam<OtherUserCase> {};

TEST_P(OtherUsersNameE2ETest, DoesNotStopTheSaverFromLocking) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root";
  }
  Desktop desktop;
  Display& display = desktop.display();
  const OtherUsersName name(desktop.displayName(), GetParam().listening);
  ASSERT_TRUE(name.held());
  const TitledWindow decoy(desktop.displayName(), "Veltrin");
  // The decoy has to be on the screen first, so that the count below starts from one.
  ASSERT_TRUE(display.waitForWindow("Veltrin"));

  Program saver = desktop.start({"/S"});
  // The decoy and the saver's own window make two; a saver that gave way would leave the count at
  // one.
  EXPECT_TRUE(waitFor([&] { return display.windows("Veltrin").size() == 2; })) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs()) << saver.output();
  display.tap('q');
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

INSTANTIATE_TEST_SUITE_P(, OtherUsersNameE2ETest,
                         ::testing::Values(OtherUserCase{"Listening", true},
                                           OtherUserCase{"BoundOnly", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
