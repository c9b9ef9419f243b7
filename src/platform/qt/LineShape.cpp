#include "platform/LineShape.h"

#include <QAbstractEventDispatcher>

#include "platform/qt/FormWidget.h"
#include "platform/wayland/SessionLock.h"
#include "platform/x11/X11.h"

namespace platform {

LineShape::LineShape(Form& form, Rgb borderColor, std::int16_t borderWidth)
    : widget_(FormWidget::of(form)), width_(borderWidth), colour_(borderColor) {
  widget_.paintNatively([this] { redraw(); });
  // Once the event loop has run what was due and waits again, so that one
  // tick's changes go out together without another pass through the loop.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   &widget_, [this] {
                     if (changed_) {
                       draw();
                     }
                   });
}

bool LineShape::windowShown() const { return widget_.isVisible(); }

Rgb LineShape::windowBackground() const { return widget_.background(); }

void LineShape::paint(const std::vector<Ring>& rings) {
  // Only the window that locks the screen has a line, and the compositor shows it.
  if (wayland::SessionLock* lock = wayland::SessionLock::Chosen()) {
    lock->paint(rings);
    return;
  }
  for (const Ring& ring : rings) {
    DiscRing(ring.x, ring.y, ring.inner, ring.outer, runs_);
    x11::Draw(widget_.winId(), ring.colour, runs_);
  }
  x11::Flush();
}

}  // namespace platform
