#include "platform/qt/MessageWindow.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/qt/WindowFrame.h"

namespace platform {

void MessageWindow::Run(const QString& text, const QString& title) {
  WindowFrame frame;
  frame.setWindowTitle(title);
  // The saver and the prompt take no input meanwhile.
  frame.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  new MessageWindow(frame, text, loop);  // the frame's child
  frame.show();
  loop.exec();
}

MessageWindow::MessageWindow(WindowFrame& frame, const QString& text, QEventLoop& loop)
    : QWidget(&frame), loop_(loop) {
  auto* icon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                      .pixmap(iconSize, iconSize));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setCenterButtons(
      style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this) != 0);
  connect(buttons, &QDialogButtonBox::accepted, this, &QWidget::close);
  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(new QLabel(text, this), 0, 1);
  layout->addWidget(buttons, 1, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->activate();
  buttons->button(QDialogButtonBox::Ok)->setFocus();
  frame.hold(*this);
}

void MessageWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  loop_.quit();
}

// As in a message box, Escape closes it as it goes down. Return presses OK,
// the default button, and Space OK too, which has the focus.
void MessageWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace platform
