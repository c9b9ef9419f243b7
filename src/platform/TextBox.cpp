#include "platform/TextBox.h"

#include <QLineEdit>

#include "platform/FormWidget.h"
#include "platform/ScreenLock.h"

namespace platform {

class TextBox::Edit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
};

TextBox::TextBox(Form& form, TwipsRect place, int maxLength)
    : edit_(new Edit(&FormWidget::of(form))) {
  edit_->setGeometry(FromTwips(place.left), FromTwips(place.top), FromTwips(place.width),
                     FromTwips(place.height));
  edit_->setMaxLength(maxLength);
  // Password mode also keeps the text off the clipboard; the style sheet picks
  // "*" as the mask over the style's own dot.
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  // A popup menu takes the grabs while it is open and lets them go when it
  // closes, which over a locked screen would free the keys until the lock's
  // next beat.
  if (ScreenLock::Held()) {
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
  }
}

std::string TextBox::text() const { return edit_->text().toStdString(); }

void TextBox::setText(std::string_view text) {
  edit_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace platform
