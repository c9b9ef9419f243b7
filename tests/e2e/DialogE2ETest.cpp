/*
 * Each dialog the program can show from its command line is opened on a fresh desktop, checked for
 * size and window type, closed, and followed to a clean exit. A table of cases is crossed with a
 * flag for the window manager, so both ways of closing in Display::close are used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Desktop.h"
#include "PromptLayout.h"

using ::testing::Contains;
using ::testing::Not;

namespace {

struct DialogCase {
  std::string name;
  std::vector<std::string> args;
  std::string title;
  Size clientSize;
  // The About box widens when its credit line, in the stand-in face, is
  // longer than the design allows.
  bool mayWiden = false;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogE2ETest
    : public ::testing::TestWithParam<std::tuple<DialogCase, bool /* window manager */>> {};

TEST_P(DialogE2ETest, FixedToolWindowThatEndsTheProgramWhenClosed) {
  const auto& [c, windowManager] = GetParam();
  Desktop desktop({.windowManager = windowManager});
  Display& display = desktop.display();
  Program program = desktop.start(c.args);
  const std::optional<xcb_window_t> dialog = display.waitForWindow(c.title);
  ASSERT_TRUE(dialog) << program.output();
  EXPECT_THAT(display.windows("Veltrin"), ::testing::IsEmpty());

  const Size size = display.geometry(*dialog).size();
  if (c.mayWiden) {
    EXPECT_GE(size.width, c.clientSize.width);
    // Up to a tenth wider is accepted, in whole pixels: 279 * 11 / 10 gives 306.
    EXPECT_LE(size.width, c.clientSize.width * 11 / 10);
    EXPECT_EQ(size.height, c.clientSize.height);
  } else {
    EXPECT_EQ(size, c.clientSize);
  }
  EXPECT_EQ(display.fixedSize(*dialog), size);
  EXPECT_THAT(display.windowTypes(*dialog), Contains("_NET_WM_WINDOW_TYPE_UTILITY"));

  display.close(*dialog);
  // Titles are gathered from the close request until the exit, so a saver window that shows only
  // briefly on the way out can be noticed too.
  EXPECT_THAT(desktop.titlesSeenUntilExit(program), Not(Contains("Veltrin")));
  // No further time is given, because the line before has already waited for the end.
  EXPECT_EQ(program.waitExit(std::chrono::milliseconds(0)), 0) << program.output();
}

// Four cases times two flags make eight tests, with names such as AboutOpenbox and SetupBare. The
// names must be unique and hold no characters that GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(
    , DialogE2ETest,
    ::testing::Combine(
        ::testing::Values(
            DialogCase{"About", {"/C"}, "About", {279, 31}, true},
            DialogCase{"AboutWithWindowNumber", {"/c:123"}, "About", {279, 31}, true},
            DialogCase{"Setup", {"/A"}, "Password", prompt_layout::kSetupClient},
            DialogCase{
                "SetupWithWindowNumber", {"/a", "456"}, "Password", prompt_layout::kSetupClient}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::get<0>(info.param).name + (std::get<1>(info.param) ? "Openbox" : "Bare");
    });

}  // namespace
