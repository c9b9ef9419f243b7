#include "platform/CommandButton.h"

#include "platform/win32/FormWidget.h"

namespace platform {

// A plain push button: never BS_DEFPUSHBUTTON, so Enter does not press it.
CommandButton::CommandButton(Form& form, std::string_view caption, TwipsRect place,
                             std::function<void()> onClick) {
  FormWidget& widget = FormWidget::of(form);
  // A click that reaches the button after its window was unloaded does nothing.
  widget.addCommand(widget.addControl(L"BUTTON", caption, WS_TABSTOP | BS_PUSHBUTTON, place),
                    [&form, onClick = std::move(onClick)] { form.handle(onClick); });
}

}  // namespace platform
