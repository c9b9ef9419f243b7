#include "platform/LineShape.h"

#include "platform/DiscSpans.h"
#include "platform/FormWidget.h"
#include "platform/X11.h"

namespace platform {

LineShape::LineShape(Form& form, Rgb borderColor, std::int16_t borderWidth)
    : widget_(FormWidget::of(form)), width_(borderWidth), colour_(borderColor) {
  widget_.paintNatively([this] { redraw(); });
}

void LineShape::setEnds(int x1, int y1, int /*x2*/, int /*y2*/) {
  x_ = x1;
  y_ = y1;
  placed_ = true;
  update();
}

void LineShape::setBorderWidth(std::int16_t width) {
  width_ = width;
  update();
}

void LineShape::setBorderColor(Rgb colour) {
  colour_ = colour;
  update();
}

void LineShape::redraw() {
  shownWidth_ = 0;
  update();
}

void LineShape::update() {
  if (!placed_ || !widget_.isVisible()) {
    return;
  }
  const WId window = widget_.winId();
  const Rgb background = widget_.background();
  const int width = std::max<int>(width_, 0);
  if (x_ != shownX_ || y_ != shownY_) {
    x11::Fill(window, background, DiscRing(shownX_, shownY_, 0, shownWidth_));
    shownWidth_ = 0;
  }
  if (colour_ != shownColour_) {
    x11::Fill(window, background, DiscRing(x_, y_, width, shownWidth_));
    x11::Fill(window, colour_, DiscRing(x_, y_, 0, width));
  } else if (width > shownWidth_) {
    x11::Fill(window, colour_, DiscRing(x_, y_, shownWidth_, width));
  } else if (width < shownWidth_) {
    x11::Fill(window, background, DiscRing(x_, y_, width, shownWidth_));
  }
  shownX_ = x_;
  shownY_ = y_;
  shownWidth_ = width;
  shownColour_ = colour_;
}

}  // namespace platform
