#include "platform/TextBox.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "platform/qt/FormWidget.h"
#include "platform/qt/WindowSystem.h"

namespace platform {

// Over a locked screen the entry box takes only what is typed into it: no
// paste from the clipboard or the primary selection, and no drop, so that no
// one can try the owner's clipboard blind.
class TextBox::Edit : public QLineEdit {
 public:
  Edit(QWidget* parent, bool locked) : QLineEdit(parent), locked_(locked) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (locked_ && event->matches(QKeySequence::Paste)) {
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
  // The middle button pastes the primary selection as it is let go.
  void mousePressEvent(QMouseEvent* event) override {
    if (!locked_ || event->button() != Qt::MiddleButton) {
      QLineEdit::mousePressEvent(event);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!locked_ || event->button() != Qt::MiddleButton) {
      QLineEdit::mouseReleaseEvent(event);
    }
  }
  // Refused here, a drag never gets as far as a drop.
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (locked_) {
      event->ignore();
    } else {
      QLineEdit::dragEnterEvent(event);
    }
  }

 private:
  bool locked_;
};

TextBox::TextBox(Form& form, TwipsRect place, int maxLength)
    : edit_(new Edit(&FormWidget::of(form), LockHeld())) {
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
  if (LockHeld()) {
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
  }
}

namespace {

// Only a string that nothing else shares is wiped in place: writing to a
// shared one would copy it first.
template <class Text>
void Wipe(Text& text) {
  if (text.isDetached()) {
    crypto::Cleanse({reinterpret_cast<unsigned char*>(text.data()),
                     static_cast<std::size_t>(text.size()) * sizeof(*text.data())});
  }
}

template <class Text>
struct WipedOnExit {
  Text& text;
  ~WipedOnExit() { Wipe(text); }
};

}  // namespace

Secret TextBox::takeText() {
  QString typed = edit_->text();  // shares the control's buffer
  // Setting a text lets that buffer go, so that the one copy left is ours to
  // wipe, and empties the undo history of the typed characters (QLineEdit
  // keeps its memory, unwiped, until the box goes).
  edit_->setText(QString());
  const WipedOnExit<QString> typedWiped{typed};
  QByteArray utf8 = typed.toUtf8();
  const WipedOnExit<QByteArray> utf8Wiped{utf8};
  return Secret({utf8.constData(), static_cast<std::size_t>(utf8.size())});
}

}  // namespace platform
