/*
 * Paints the shape as a filled disc around its first end and touches few pixels to do so. The
 * setters only record the wanted state and set changed_; before the event loop blocks, draw()
 * compares that with the shown state and paints the difference. A native repaint goes through
 * redraw() instead.
 */
#include "platform/LineShape.h"

#include <QAbstractEventDispatcher>

#include "platform/x11/FormWidget.h"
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

void LineShape::setEnds(int x1, int y1, int /*x2*/, int /*y2*/) {
  x_ = x1;
  y_ = y1;
  placed_ = true;
  changed_ = true;
}

void LineShape::setBorderWidth(std::int16_t width) {
  width_ = width;
  changed_ = true;
}

void LineShape::setBorderColor(Rgb colour) {
  colour_ = colour;
  changed_ = true;
}

void LineShape::redraw() {
  // What was painted counts as lost: from a shown width of 0, draw() fills the disc from its
  // centre.
  shownWidth_ = 0;
  draw();
}

void LineShape::fill(Rgb colour, int cx, int cy, int inner, int outer) {
  DiscRing(cx, cy, inner, outer, runs_);
  x11::Draw(widget_.winId(), colour, runs_);
}

void LineShape::draw() {
  changed_ = false;
  if (!placed_ || !widget_.isVisible()) {
    return;
  }
  const Rgb background = widget_.background();
  const int width = std::max<int>(width_, 0);
  // After a move the old disc is wiped whole, and the width of 0 has the new one painted from its
  // centre.
  if (x_ != shownX_ || y_ != shownY_) {
    fill(background, shownX_, shownY_, 0, shownWidth_);
    shownWidth_ = 0;
  }
  if (colour_ != shownColour_) {
    fill(background, x_, y_, width, shownWidth_);
    fill(colour_, x_, y_, 0, width);
  } else if (width > shownWidth_) {
    // Only the ring between the widths is painted: growing from 10 to 14 fills 10 to 14, and
    // shrinking back wipes the same ring.
    fill(colour_, x_, y_, shownWidth_, width);
  } else if (width < shownWidth_) {
    fill(background, x_, y_, width, shownWidth_);
  }
  x11::Flush();
  shownX_ = x_;
  shownY_ = y_;
  shownWidth_ = width;
  shownColour_ = colour_;
}

}  // namespace platform
