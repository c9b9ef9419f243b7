#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Child.h"
#include "Desktop.h"

namespace fs = std::filesystem;

namespace {

// Where the README's lines look for the program: `cmake --install` puts it there.
fs::path installInHome(const TempHome& home, const std::string& displayName) {
  for (const std::string& entry : home.environment(displayName)) {
    if (entry.starts_with("HOME=")) {
      const fs::path bin = fs::path(entry.substr(5)) / ".local" / "bin";
      fs::create_directories(bin);
      fs::create_symlink(VELTRIN_PROGRAM, bin / "Veltrin.scr");
      return bin;
    }
  }
  throw std::runtime_error("installInHome: no HOME");
}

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
  ASSERT_TRUE(desktop.waitForKeyboardGrab());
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
const char* const kXautolockLine =
    R"(xautolock -time 10 -locker "$HOME/.local/bin/Veltrin.scr /S")";

TEST(LauncherE2ETest, XautolockLocksNowAndTheRightPasswordUnlocks) {
  Desktop desktop;
  TempHome& home = desktop.home();
  Display& display = desktop.display();
  installInHome(home, desktop.displayName());
  ASSERT_TRUE(desktop.storePassword("secret"));
  const std::vector<std::string> environment = talkativeEnvironment(home, desktop.displayName());
  Child xautolock({"sh", "-c", kXautolockLine}, environment, home.newLogPath("xautolock"));

  // -locknow fails until the running xautolock has announced itself on the display.
  ASSERT_TRUE(waitFor([&] {
    Child locknow({"xautolock", "-locknow"}, environment, home.newLogPath("locknow"));
    return locknow.waitExit(kPatience) == 0;
  }));
  expectLockedAndGrowing(desktop);
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("secret");
  EXPECT_TRUE(waitFor([&] { return display.windows("Veltrin").empty(); }));
  EXPECT_TRUE(waitFor([&] { return !display.keyboardGrabbed(); }));
  EXPECT_TRUE(xautolock.running());
}

}  // namespace
