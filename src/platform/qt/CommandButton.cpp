#include "platform/CommandButton.h"

#include <QPushButton>

#include "platform/qt/FormWidget.h"

namespace platform {

CommandButton::CommandButton(Form& form, std::string_view caption, TwipsRect place,
                             std::function<void()> onClick) {
  auto* button =
      new QPushButton(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                      &FormWidget::of(form));
  button->setAutoDefault(false);
  button->setGeometry(FromTwips(place.left), FromTwips(place.top), FromTwips(place.width),
                      FromTwips(place.height));
  // A click that reaches the button after its window was unloaded does nothing.
  QObject::connect(button, &QPushButton::clicked,
                   [&form, onClick = std::move(onClick)] { form.handle(onClick); });
}

}  // namespace platform
