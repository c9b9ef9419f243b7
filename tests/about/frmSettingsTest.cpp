/*
 * Shows the about form through the platform layer and checks the Qt widgets behind it: the
 * window's title and type, the credit label's text and font, and its place in the window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>

#include "about/frmSettings.h"
#include "platform/Form.h"
#include "platform/FormTest.h"
#include "platform/qt/FormWidget.h"

namespace {

using About = FormTest;

TEST_F(About, ShowsTheCreditInTheStandInFace) {
  platform::form<frmSettings>().show();
  const QWidget* about = platform::Form::TopWidget();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About");
  EXPECT_EQ(about->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  const auto* label = about->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  // The credit line: "Created By: " and then a name.
  const QString credit = label->text();
  EXPECT_TRUE(credit.startsWith("Created By: ")) << credit.toStdString();
  // The prefix is 12 characters long, so this is the name alone.
  EXPECT_FALSE(credit.mid(12).trimmed().isEmpty()) << credit.toStdString();
  EXPECT_EQ(label->font().family(), "Comic Sans MS");
  EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 15.75);
  EXPECT_TRUE(label->font().bold());
  // QFont keeps the family that was asked for, while QFontInfo tells which one Qt matched to it,
  // so the two names differ.
  const QFontInfo shown(label->font());
  EXPECT_EQ(shown.family(), "Comic Neue");
  EXPECT_TRUE(shown.bold());
  // The whole line fits in the window.
  EXPECT_TRUE(about->rect().contains(label->geometry()));
  platform::form<frmSettings>().unload();
}

}  // namespace
