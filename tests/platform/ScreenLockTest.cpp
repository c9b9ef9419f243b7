/*
 * Shows a form with locksScreen set on a desktop of two screens, finds the second screen's cover
 * by its geometry and sends it synthetic input, which must arrive in the form's own onInput.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <vector>

#include "platform/Form.h"
#include "platform/FormTest.h"

namespace {

class Locked : public platform::Form {
 public:
  Locked()
      : platform::Form({.title = "Locked", .border = platform::Border::None, .locksScreen = true}) {
  }
  std::vector<platform::Input> inputs;
  int layouts = 0;

 protected:
  void onInput(platform::Input input) override { inputs.push_back(input); }
  void onLayoutChanged() override { ++layouts; }
};

// Only a visible window with exactly this geometry counts, so null after hide() means that the
// cover is down, even if its widget still exists.
QWidget* WindowAt(const QRect& geometry) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->geometry() == geometry) {
      return top;
    }
  }
  return nullptr;
}

using ScreenLock = FormTest;

TEST_F(ScreenLock, CoversEveryScreenAndEachCoverTakesInput) {
  // The form tests' screens: an 800x600 primary at 640,0 and a 640x480 one at 0,0.
  Locked& locked = platform::form<Locked>();
  locked.show();
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  // The form itself takes just the primary screen's size; the side screen is left to the cover.
  EXPECT_EQ(locked.width(), 800);
  EXPECT_EQ(locked.height(), 600);

  QWidget* cover = WindowAt(QRect(0, 0, 640, 480));
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->palette().color(QPalette::Window), Qt::black);
  QTest::keyClick(cover, Qt::Key_A);
  QTest::mouseClick(cover, Qt::LeftButton);
  // The move must add nothing: the list expected below ends with the three inputs of the mouse
  // click.
  QTest::mouseMove(cover, QPoint(10, 10));
  using platform::Input;
  EXPECT_EQ(locked.inputs, (std::vector<Input>{Input::KeyDown, Input::KeyPress, Input::KeyUp,
                                               Input::MouseDown, Input::MouseUp, Input::Click}));

  locked.hide();
  EXPECT_EQ(WindowAt(QRect(0, 0, 640, 480)), nullptr);
  locked.unload();
  QApplication::sendPostedEvents();
}

}  // namespace
