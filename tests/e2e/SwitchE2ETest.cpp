/*
 * Runs the program with one command line per case and checks how it ends or what it shows: a quiet
 * exit with 0, the saver's window, or exit 1 with a message. The cases are value parameters, so
 * one test body serves a whole table of arguments or platforms. Tests that need a screen make
 * their own Desktop, so no case sees another's windows or settings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Child.h"
#include "Desktop.h"
#include "UnusedDisplay.h"

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

struct SwitchCase {
  std::string name;
  std::vector<std::string> args;
};

// Readable parameters in test output instead of a byte dump.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest takes only letters, digits and underscores here, and no name twice in a suite, so a
// case is named in words and not by its arguments.
std::string caseName(const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; }

class QuietSwitchE2ETest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(QuietSwitchE2ETest, EndsWithZeroAndShowsNoWindow) {
  Desktop desktop;
  Program program = desktop.start(GetParam().args);
  EXPECT_THAT(desktop.titlesSeenUntilExit(program), ::testing::IsEmpty());
  // No further wait is granted: the program must have ended by the time the titles are gathered.
  EXPECT_EQ(program.waitExit(0ms), 0) << program.output();
}

// A tab before /S ends quietly, while the spaces around /s in the saver's table still start it.
INSTANTIATE_TEST_SUITE_P(
    , QuietSwitchE2ETest,
    ::testing::Values(SwitchCase{"Preview", {"/P"}}, SwitchCase{"PreviewLowerCase", {"/p"}},
                      SwitchCase{"PreviewPadded", {"  /p 1234  "}}, SwitchCase{"Unknown", {"/X"}},
                      SwitchCase{"DashStyle", {"-style", "x"}},
                      SwitchCase{"TabBeforeSaver", {"\t/S"}}, SwitchCase{"SlashOnly", {"/"}}),
    caseName);

class SaverSwitchE2ETest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SaverSwitchE2ETest, ShowsTheSaver) {
  Desktop desktop;
  Program program = desktop.start(GetParam().args);
  EXPECT_TRUE(desktop.display().waitForWindow("Veltrin")) << program.output();
  EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(, SaverSwitchE2ETest,
                         ::testing::Values(SwitchCase{"NoArguments", {}},
                                           SwitchCase{"Saver", {"/S"}},
                                           SwitchCase{"LowerCasePadded", {"  /s  "}},
                                           SwitchCase{"ExtraCharacters", {"/sxyz"}},
                                           SwitchCase{"ExtraArgument", {"/S", "99"}}),
                         caseName);

struct PlatformCase {
  std::string name;
  std::string platform;
};

void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.name; }

class OtherPlatformE2ETest : public ::testing::TestWithParam<PlatformCase> {};

// The lock's grabs and stacking are X11 requests: asked for another Qt platform, the saver
// still runs on X11 and locks, and never shows without the lock.
TEST_P(OtherPlatformE2ETest, SaverStillLocksTheXDisplay) {
  Desktop desktop;
  std::vector<std::string> environment = desktop.home().environment(desktop.displayName());
  // The entry is rewritten in place, so the name is not in the list twice. If the list had no such
  // entry, nothing would change and the case would test the default platform.
  for (std::string& entry : environment) {
    if (entry.starts_with("QT_QPA_PLATFORM=")) {
      entry = "QT_QPA_PLATFORM=" + GetParam().platform;
    }
  }
  Child saver({VELTRIN_PROGRAM, "/S"}, environment, desktop.home().newLogPath("veltrin"));
  EXPECT_TRUE(desktop.display().waitForWindow("Veltrin"));
  EXPECT_TRUE(desktop.waitForGrabs());
  // Sent after the wait for the grabs, since an earlier key could miss the saver. This home stores
  // no password, so one key is enough to end it with 0.
  desktop.display().tap('q');
  EXPECT_EQ(saver.waitExit(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(, OtherPlatformE2ETest,
                         ::testing::Values(PlatformCase{"Offscreen", "offscreen"},
                                           PlatformCase{"Wayland", "wayland"}),
                         [](const auto& info) { return info.param.name; });

class NoDisplayE2ETest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(NoDisplayE2ETest, SaysSoAndFails) {
  TempHome home;
  // Declared before the program, so it is destroyed after it.
  const UnusedDisplay dead;
  Program program(dead.name(), home, GetParam().args);
  EXPECT_EQ(program.waitExit(), 1);
  EXPECT_THAT(program.output(), HasSubstr("cannot open the X display"));
}

INSTANTIATE_TEST_SUITE_P(, NoDisplayE2ETest,
                         ::testing::Values(SwitchCase{"Saver", {"/S"}}, SwitchCase{"About", {"/C"}},
                                           SwitchCase{"Setup", {"/A"}}),
                         caseName);

}  // namespace
