#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/Form.h"

namespace {

// Two screens side by side, the primary on the left.
constexpr const char* kScreens = R"({"screens": [
  {"name": "left", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
  {"name": "right", "x": 800, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1}
]})";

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

QWidget* WindowAt(const QRect& geometry) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->geometry() == geometry) {
      return top;
    }
  }
  return nullptr;
}

TEST(ScreenLock, CoversEveryScreenAndEachCoverTakesInput) {
  const std::string config = testing::TempDir() + "screens.json";
  std::ofstream(config) << kScreens;
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);

  Locked& locked = platform::form<Locked>();
  locked.show();
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  EXPECT_EQ(locked.width(), 800);
  EXPECT_EQ(locked.height(), 600);

  QWidget* cover = WindowAt(QRect(800, 0, 640, 480));
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->palette().color(QPalette::Window), Qt::black);
  QTest::keyClick(cover, Qt::Key_A);
  QTest::mouseClick(cover, Qt::LeftButton);
  QTest::mouseMove(cover, QPoint(10, 10));
  using platform::Input;
  EXPECT_EQ(locked.inputs, (std::vector<Input>{Input::KeyDown, Input::KeyPress, Input::KeyUp,
                                               Input::MouseDown, Input::MouseUp, Input::Click}));

  locked.hide();
  EXPECT_EQ(WindowAt(QRect(800, 0, 640, 480)), nullptr);
  locked.unload();
  QApplication::sendPostedEvents();
}

}  // namespace
