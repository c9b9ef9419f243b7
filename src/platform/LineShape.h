#pragma once

#include <cstdint>
#include <vector>

#include "platform/DiscSpans.h"
#include "platform/DotRings.h"
#include "platform/Rgb.h"

namespace platform {

class Form;
class FormWidget;

// A line drawn with a round pen. This program only gives it two equal ends,
// so it shows as the pen's mark: a dot as wide as the border width. Changes
// made within one event are drawn together once it is over, and only the
// pixels that differ from what the window shows are sent.
class LineShape {
 public:
  LineShape(Form& form, Rgb borderColor, std::int16_t borderWidth);

  void setEnds(int x1, int y1, int x2, int y2);
  [[nodiscard]] std::int16_t borderWidth() const { return width_; }
  void setBorderWidth(std::int16_t width);
  void setBorderColor(Rgb colour);

 private:
  void redraw();  // after an expose: the whole dot
  void draw();    // the difference between what is shown and what should be
  // The backend's part: whether the window shows, its background, and the
  // rings drawn and sent to the screen.
  [[nodiscard]] bool windowShown() const;
  [[nodiscard]] Rgb windowBackground() const;
  void paint(const std::vector<Ring>& rings);

  FormWidget& widget_;
  int x_ = 0;
  int y_ = 0;
  bool placed_ = false;
  bool changed_ = false;  // since the last draw
  std::int16_t width_;
  Rgb colour_;
  PaintedDot shown_;  // what the window shows now
  std::vector<Ring> rings_;
  std::vector<Segment> runs_;
};

}  // namespace platform
