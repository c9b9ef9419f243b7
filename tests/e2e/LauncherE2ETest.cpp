#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Child.h"
#include "Desktop.h"
#include "Program.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Qt's xcb debug lines stand for any warning written to standard error once the program has
// connected to the display.
std::vector<std::string> talkativeEnvironment(const TempHome& home,
                                              const std::string& displayName) {
  std::vector<std::string> environment = home.environment(displayName);
  environment.emplace_back("QT_LOGGING_RULES=qt.qpa.xcb.debug=true");
  return environment;
}

// The saver has the keyboard and its dot grows: the screen is locked and alive.
void expectLockedAndGrowing(Desktop& desktop) {
  Display& display = desktop.display();
  ASSERT_TRUE(display.waitForWindow("Veltrin"));
  ASSERT_TRUE(desktop.waitForGrabs());
  EXPECT_TRUE(
      waitFor([&] { return display.pixel(desktop.centreX() + 100, desktop.centreY()) == kWhite; }));
}

struct DescriptorCase {
  std::string name;
  std::vector<int> closed;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptorsE2ETest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ClosedDescriptorsE2ETest, SaverLocksAndEndsOnAKey) {
  Desktop desktop;
  Child saver({VELTRIN_PROGRAM, "/S"}, talkativeEnvironment(desktop.home(), desktop.displayName()),
              desktop.home().newLogPath("veltrin"), -1, GetParam().closed);
  expectLockedAndGrowing(desktop);
  for (const int fd : GetParam().closed) {
    const fs::path descriptor =
        "/proc/" + std::to_string(saver.pid()) + "/fd/" + std::to_string(fd);
    EXPECT_EQ(fs::read_symlink(descriptor), fs::path("/dev/null")) << descriptor;
  }
  desktop.display().tap('q');
  EXPECT_EQ(saver.waitExit(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(, ClosedDescriptorsE2ETest,
                         ::testing::Values(DescriptorCase{"OutputAndError", {1, 2}},
                                           DescriptorCase{"All", {0, 1, 2}}),
                         [](const auto& info) { return info.param.name; });

// The README's line, less the "&" that puts it in the background.
const char* const kXautolockLine = R"(xautolock -time 10 -locker "Veltrin.scr /S")";

// Time for xautolock to take the message and the saver to show, with room for a loaded machine.
constexpr std::chrono::milliseconds kLockNowAnswer = 3s;
constexpr std::chrono::milliseconds kLockNowPatience = 3 * kPatience;

TEST(LauncherE2ETest, XautolockLocksNowAndTheRightPasswordUnlocks) {
  Desktop desktop;
  TempHome& home = desktop.home();
  Display& display = desktop.display();
  ASSERT_TRUE(desktop.storePassword("secret"));
  const std::vector<std::string> environment =
      withProgramOnPath(talkativeEnvironment(home, desktop.displayName()));
  Child xautolock({"sh", "-c", kXautolockLine}, environment, home.newLogPath("xautolock"));

  // -locknow fails until the running xautolock has announced itself on the display, and even
  // then, in its first moments, xautolock may drop the message and start no locker. It is sent
  // again until the saver shows; while its locker runs, xautolock starts no other.
  ASSERT_TRUE(waitFor(
      [&] {
        Child locknow({"xautolock", "-locknow"}, environment, home.newLogPath("locknow"));
        return locknow.waitExit(kPatience) == 0 &&
               display.waitForWindow("Veltrin", kLockNowAnswer).has_value();
      },
      kLockNowPatience));
  expectLockedAndGrowing(desktop);
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("secret");
  EXPECT_TRUE(waitFor([&] { return display.windows("Veltrin").empty(); }));
  EXPECT_TRUE(waitFor([&] { return display.inputFree(); }));
  EXPECT_TRUE(xautolock.running());
}

// The README's line, less the "&".
const char* const kXssLockLine = "xss-lock -- Veltrin.scr /S";

// Time for a Lock signal to reach xss-lock and its locker's hint to come back.
constexpr std::chrono::milliseconds kLockSignalAnswer = 2s;

// xss-lock asks logind for its session, and aborts when it locks without one. A private bus
// stands in for the system bus, with a stand-in logind that writes down the locked hints.
class XssLock {
 public:
  explicit XssLock(Desktop& desktop)
      : desktop_(desktop),
        log_(desktop.home().newLogPath("logind")),
        bus_(desktop.home().newLogPath("bus")),
        child_({"dbus-run-session", "--", "sh", "-c",
                std::string("export DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\"\n"
                            "printf %s \"$DBUS_SYSTEM_BUS_ADDRESS\" >'") +
                    bus_.string() +
                    "'\n"
                    "/usr/bin/python3 " FAKE_LOGIND " >'" +
                    log_.string() +
                    "' &\n"
                    "gdbus wait --system org.freedesktop.login1\n" +
                    kXssLockLine},
               withProgramOnPath(desktop.home().environment(desktop.displayName())),
               desktop.home().newLogPath("xss-lock")) {}

  // The hints and calls so far, one a line.
  std::string log() const { return contents(log_); }
  bool waitForLog(const std::string& text) {
    return waitFor([&] { return log() == text; });
  }
  // Locks the session through logind, as `loginctl lock-session` does. xss-lock sets up its
  // session after it has asked for it, with calls to the bus alone that the stand-in never sees,
  // and only then hears the session's Lock signal: one sent sooner is lost, so it is sent again
  // until xss-lock says it has started its locker. From then on its session is set up.
  bool lockThroughLogind() {
    return waitFor(
        [&] {
          std::vector<std::string> environment =
              desktop_.home().environment(desktop_.displayName());
          environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + contents(bus_));
          Child lock({"gdbus", "call", "--system", "--dest", "org.freedesktop.login1",
                      "--object-path", "/org/freedesktop/login1", "--method",
                      "org.freedesktop.login1.Manager.LockSession", "c1"},
                     environment, desktop_.home().newLogPath("lock-session"));
          return lock.waitExit(kPatience) == 0 &&
                 waitFor([&] { return log().find("locked hint: yes") != std::string::npos; },
                         kLockSignalAnswer);
        },
        3 * kPatience);
  }
  bool running() { return child_.running(); }

 private:
  static std::string contents(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  Desktop& desktop_;
  fs::path log_;
  fs::path bus_;
  Child child_;
};

// What the stand-in logind hears while xss-lock's locker runs, and once it has ended.
const char* const kLockedLog = "session\nlocked hint: yes\n";
const char* const kUnlockedLog = "session\nlocked hint: yes\nlocked hint: no\n";

// Starts the X server's screen saver, as its timeout would.
bool activateScreenSaver(Desktop& desktop) {
  Child xset({"xset", "s", "activate"}, desktop.home().environment(desktop.displayName()),
             desktop.home().newLogPath("xset"));
  return xset.waitExit(kPatience) == 0;
}

// A copy that gave way at once ended within its start-up, well under a second even under the
// sanitizers, and xss-lock then said "unlocked" at once: this is long enough to see it wait.
constexpr std::chrono::milliseconds kGivingWayWindow = 2s;

TEST(LauncherE2ETest, XssLockLocksOnTheScreenSaverAndSeesTheKeyEndIt) {
  Desktop desktop;
  XssLock xssLock(desktop);
  // A first lock through logind, ended by a key, shows that xss-lock has set up its session.
  ASSERT_TRUE(xssLock.lockThroughLogind()) << xssLock.log();
  expectLockedAndGrowing(desktop);
  desktop.display().tap('q');
  ASSERT_TRUE(xssLock.waitForLog(kUnlockedLog)) << xssLock.log();
  ASSERT_TRUE(waitFor([&] { return desktop.display().windows("Veltrin").empty(); }));

  ASSERT_TRUE(activateScreenSaver(desktop));
  expectLockedAndGrowing(desktop);
  EXPECT_TRUE(xssLock.waitForLog(std::string(kUnlockedLog) + "locked hint: yes\n"))
      << xssLock.log();
  desktop.display().tap('q');
  EXPECT_TRUE(waitFor([&] { return desktop.display().windows("Veltrin").empty(); }));
  EXPECT_TRUE(xssLock.waitForLog(std::string(kUnlockedLog) + "locked hint: yes\nlocked hint: no\n"))
      << xssLock.log();
  EXPECT_TRUE(xssLock.running());
}

TEST(LauncherE2ETest, XssLockBesideARunningSaverSeesTheLockEndWhenTheSaverEnds) {
  Desktop desktop;
  Program saver = desktop.start({"/S"});
  ASSERT_TRUE(desktop.display().waitForWindow("Veltrin")) << saver.output();
  ASSERT_TRUE(desktop.waitForGrabs());
  XssLock xssLock(desktop);
  ASSERT_TRUE(xssLock.lockThroughLogind()) << xssLock.log();
  ASSERT_TRUE(xssLock.waitForLog(kLockedLog)) << xssLock.log();
  EXPECT_TRUE(
      holdsFor([&] { return xssLock.log() == kLockedLog && saver.running(); }, kGivingWayWindow))
      << xssLock.log();
  desktop.display().tap('q');
  EXPECT_EQ(saver.waitExit(), 0);
  EXPECT_TRUE(xssLock.waitForLog(kUnlockedLog)) << xssLock.log();
}

}  // namespace
