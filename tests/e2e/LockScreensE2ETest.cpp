// A display of two X screens: the saver covers both, started on either, and keeps the other
// screen's cover as it keeps its own window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Desktop.h"
#include "TestClient.h"

using namespace std::chrono_literals;

namespace {

// As the saver's other repairs (LockAttackE2ETest.cpp).
constexpr std::chrono::milliseconds kCoverDeadline = 1s;

struct ScreensCase {
  std::string name;
  bool windowManager;
  int startOn;  // the screen in the saver's DISPLAY
};

void PrintTo(const ScreensCase& c, std::ostream* os) { *os << c.name; }

// The root's child stacked on top, on the screen the name asks for.
xcb_window_t topmost(const std::string& displayName) {
  int number = 0;
  xcb_connection_t* c = xcb_connect(displayName.c_str(), &number);
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < number; ++i) {
    xcb_screen_next(&roots);
  }
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(c, xcb_query_tree(c, roots.data->root), nullptr);
  const int count = tree != nullptr ? xcb_query_tree_children_length(tree) : 0;
  const xcb_window_t top =
      count > 0 ? xcb_query_tree_children(tree)[count - 1] : xcb_window_t{XCB_WINDOW_NONE};
  std::free(tree);
  xcb_disconnect(c);
  return top;
}

// Nothing of another client's colour shows on the screen.
bool showsNoClient(Display& display) {
  const Size size = display.screenSize();
  const std::vector<std::uint32_t> pixels = display.image({0, 0, size.width, size.height});
  constexpr std::uint32_t kForeign = std::uint32_t{TestClient::kColour.red} << 16 |
                                     std::uint32_t{TestClient::kColour.green} << 8 |
                                     TestClient::kColour.blue;
  return std::none_of(pixels.begin(), pixels.end(),
                      [](std::uint32_t p) { return (p & 0xffffffU) == kForeign; });
}

class LockScreensE2ETest : public ::testing::TestWithParam<ScreensCase> {};

TEST_P(LockScreensE2ETest, EveryScreenIsCoveredAndStaysSo) {
  const ScreensCase& param = GetParam();
  Desktop desktop({.windowManager = param.windowManager, .screens = 2});
  desktop.home().writeSettings("[Settings]\nPassword=secret\n");
  const std::string own = desktop.displayName() + "." + std::to_string(param.startOn);
  const std::string other = desktop.displayName() + "." + std::to_string(1 - param.startOn);
  Display ownScreen(own);
  Display otherScreen(other);
  TestClient work(own, 100, 100);
  TestClient otherWork(other, 100, 100);
  ASSERT_TRUE(work.show());
  ASSERT_TRUE(otherWork.show());
  Program saver(own, desktop.home(), {"/S"});
  ASSERT_TRUE(ownScreen.waitForWindow("Veltrin")) << saver.output();
  ASSERT_TRUE(waitFor([&] { return ownScreen.inputGrabbed(); })) << saver.output();
  EXPECT_TRUE(waitFor([&] { return showsNoClient(ownScreen); })) << saver.output();
  EXPECT_TRUE(waitFor([&] { return showsNoClient(otherScreen); })) << saver.output();

  // On the other screen, another client unmaps the cover, then puts up a window of its own
  // that no window manager stacks.
  otherWork.unmap(topmost(other));
  EXPECT_TRUE(waitFor([&] { return showsNoClient(otherScreen); }, kCoverDeadline))
      << saver.output();
  TestClient popup(other, 300, 300, TestClient::Kind::Popup);
  ASSERT_TRUE(popup.show());
  EXPECT_TRUE(waitFor([&] { return showsNoClient(otherScreen); }, kCoverDeadline))
      << saver.output();
  EXPECT_NE(saver.output().find("Veltrin.scr: another client unmapped the cover of another "
                                "screen; mapping it again\n"),
            std::string::npos)
      << saver.output();

  // The prompt opens on the saver's own screen, and the password ends it.
  ownScreen.tap('a');
  ASSERT_TRUE(waitFor([&] {
    const std::vector<xcb_window_t> titled = ownScreen.windows("Password");
    return std::any_of(titled.begin(), titled.end(), [&](xcb_window_t window) {
      return ownScreen.geometry(window).size() == Desktop::kPromptSize &&
             ownScreen.inputFocus() == window;
    });
  })) << saver.output();
  ownScreen.type("secret");
  ownScreen.tap(key::Tab);
  ownScreen.tap(key::Space);
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  EXPECT_EQ(work.keyPresses() + otherWork.keyPresses() + popup.keyPresses(), 0);
}

const ScreensCase kScreensCases[] = {
    {"BareOnScreen0", false, 0},
    {"BareOnScreen1", false, 1},
    {"OpenboxOnScreen0", true, 0},
    {"OpenboxOnScreen1", true, 1},
};

INSTANTIATE_TEST_SUITE_P(, LockScreensE2ETest, ::testing::ValuesIn(kScreensCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
