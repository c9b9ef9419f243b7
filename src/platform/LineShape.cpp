#include "platform/LineShape.h"

#include <algorithm>

// The part both backends share; each draws the rings in its own LineShape.cpp.
namespace platform {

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
  shown_.width = 0;
  draw();
}

void LineShape::draw() {
  changed_ = false;
  if (!placed_ || !windowShown()) {
    return;
  }
  const PaintedDot wanted{x_, y_, std::max<int>(width_, 0), colour_};
  RingsToFill(shown_, wanted, windowBackground(), rings_);
  paint(rings_);
  shown_ = wanted;
}

}  // namespace platform
