#include "platform/LineShape.h"

#include <QTimer>

#include "platform/FormWidget.h"
#include "platform/X11.h"

namespace platform {

LineShape::LineShape(Form& form, Rgb borderColor, std::int16_t borderWidth)
    : widget_(FormWidget::of(form)),
      pending_(new QTimer(&widget_)),
      width_(borderWidth),
      colour_(borderColor) {
  widget_.paintNatively([this] { redraw(); });
  pending_->setSingleShot(true);
  pending_->setInterval(0);
  QObject::connect(pending_, &QTimer::timeout, [this] { draw(); });
}

void LineShape::setEnds(int x1, int y1, int /*x2*/, int /*y2*/) {
  x_ = x1;
  y_ = y1;
  placed_ = true;
  pending_->start();
}

void LineShape::setBorderWidth(std::int16_t width) {
  width_ = width;
  pending_->start();
}

void LineShape::setBorderColor(Rgb colour) {
  colour_ = colour;
  pending_->start();
}

void LineShape::redraw() {
  shownWidth_ = 0;
  draw();
}

void LineShape::fill(Rgb colour, int cx, int cy, int inner, int outer) {
  DiscRing(cx, cy, inner, outer, runs_);
  x11::Draw(widget_.winId(), colour, runs_);
}

void LineShape::draw() {
  if (!placed_ || !widget_.isVisible()) {
    return;
  }
  const Rgb background = widget_.background();
  const int width = std::max<int>(width_, 0);
  if (x_ != shownX_ || y_ != shownY_) {
    fill(background, shownX_, shownY_, 0, shownWidth_);
    shownWidth_ = 0;
  }
  if (colour_ != shownColour_) {
    fill(background, x_, y_, width, shownWidth_);
    fill(colour_, x_, y_, 0, width);
  } else if (width > shownWidth_) {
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
