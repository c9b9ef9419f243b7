#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>

#include "about/frmSettings.h"
#include "platform/Form.h"

namespace {

TEST(About, ShowsTheCreditInTheStandInFace) {
  platform::form<frmSettings>().show();
  const QWidget* about = nullptr;
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible()) {
      about = top;
    }
  }
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About");
  const auto* label = about->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Created By: Veltrin contributors");
  EXPECT_EQ(label->font().family(), "Comic Sans MS");
  EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 15.75);
  EXPECT_TRUE(label->font().bold());
  const QFontInfo shown(label->font());
  EXPECT_EQ(shown.family(), "Comic Neue");
  EXPECT_TRUE(shown.bold());
  // The whole line fits in the window.
  EXPECT_TRUE(about->rect().contains(label->geometry()));
}

}  // namespace
