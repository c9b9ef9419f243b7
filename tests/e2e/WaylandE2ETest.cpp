/*
 * Checks how the program behaves when started in a Wayland session that also has an X display.
 * Each test builds an environment from the fixture's compositor and desktop, starts the program
 * with one argument, then watches the X display, the exit status or the output. The saver must
 * fail without opening an X window unless X11 is forced, while the forms must open there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Compositor.h"
#include "Desktop.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each test has an X server too, as a session with XWayland would: the saver must not fall
// back to it, and the forms and a forced X11 saver still use it.
class WaylandSessionE2ETest : public ::testing::Test {
 protected:
  // Must stay declared before weston_, whose initializer uses its home; destruction then stops the
  // compositor first.
  Desktop desktop_;
  std::unique_ptr<Compositor> weston_ = Compositor::Weston(desktop_.home());

  std::vector<std::string> environment() {
    return weston_->environment(desktop_.home(), desktop_.displayName());
  }
};

TEST_F(WaylandSessionE2ETest, SaverWithoutTheSessionLockSaysSoAndShowsNothing) {
  Program program(environment(), desktop_.home(), {"/S"});
  EXPECT_THAT(desktop_.titlesSeenUntilExit(program), IsEmpty());
  EXPECT_EQ(program.waitExit(), 1);
  EXPECT_EQ(program.output(),
            "Veltrin.scr: cannot lock the screen: the Wayland compositor offers no "
            "ext-session-lock-v1\n");
}

TEST_F(WaylandSessionE2ETest, SaverWithAnUnreachableCompositorFails) {
  std::vector<std::string> environment = this->environment();
  // Replaces the last entry, so it relies on WAYLAND_DISPLAY being last in the compositor's
  // environment.
  environment.back() = "WAYLAND_DISPLAY=" + weston_->socket() + "-gone";
  Program program(environment, desktop_.home(), {"/S"});
  EXPECT_THAT(desktop_.titlesSeenUntilExit(program), IsEmpty());
  EXPECT_EQ(program.waitExit(), 1);
  EXPECT_THAT(program.output(), HasSubstr("cannot connect to the Wayland display"));
}

TEST_F(WaylandSessionE2ETest, SaverForcedOntoX11LocksTheXDisplay) {
  std::vector<std::string> environment = this->environment();
  environment.emplace_back("QT_QPA_PLATFORM=xcb");
  Program program(environment, desktop_.home(), {"/S"});
  EXPECT_TRUE(desktop_.display().waitForWindow("Veltrin")) << program.output();
  // The key is sent only once the grabs are in place, so that it goes to the saver.
  EXPECT_TRUE(desktop_.waitForGrabs());
  desktop_.display().tap('q');
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}

struct FormCase {
  std::string name;
  std::string arg;
  std::string title;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class WaylandFormE2ETest : public WaylandSessionE2ETest,
                           public ::testing::WithParamInterface<FormCase> {};

// The About box and the setup dialog hold no lock: they open as they always did.
TEST_P(WaylandFormE2ETest, OpensAsAnOrdinaryWindow) {
  Program program(environment(), desktop_.home(), {GetParam().arg});
  EXPECT_TRUE(desktop_.display().waitForWindow(GetParam().title)) << program.output();
  EXPECT_TRUE(program.running());
}

// The name generator gives readable test names, ending in /About and /Setup rather than /0 and /1.
INSTANTIATE_TEST_SUITE_P(, WaylandFormE2ETest,
                         ::testing::Values(FormCase{"About", "/C", "About"},
                                           FormCase{"Setup", "/A", "Password"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
