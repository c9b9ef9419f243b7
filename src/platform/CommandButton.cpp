/*
 * Puts a Qt push button on a form's window, its twips converted to pixels, and connects its click
 * to the callback.
 */
#include "platform/CommandButton.h"

#include <QPushButton>

#include "platform/FormWidget.h"

namespace platform {

CommandButton::CommandButton(Form& form, std::string_view caption, TwipsRect place,
                             std::function<void()> onClick) {
  // The window is the button's parent, so Qt deletes the button along with it.
  auto* button =
      new QPushButton(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                      &FormWidget::of(form));
  button->setAutoDefault(false);
  button->setGeometry(FromTwips(place.left), FromTwips(place.top), FromTwips(place.width),
                      FromTwips(place.height));
  QObject::connect(button, &QPushButton::clicked, std::move(onClick));
}

}  // namespace platform
