#include "platform/LineShape.h"

#include <vector>

#include "platform/win32/FormWidget.h"

namespace platform {

// Drawn with GDI from the exact disc's runs: GDI's own round pens and
// ellipses miss it by a pixel here and there. Changes made while a message is
// handled go out together once it is over.
LineShape::LineShape(Form& form, Rgb borderColor, std::int16_t borderWidth)
    : widget_(FormWidget::of(form)), width_(borderWidth), colour_(borderColor) {
  widget_.paintNatively([this] { redraw(); },
                        [this] {
                          if (changed_) {
                            draw();
                          }
                        });
}

bool LineShape::windowShown() const { return widget_.isVisible(); }

Rgb LineShape::windowBackground() const { return widget_.background(); }

// Wine sends a window's drawing to the X server as one image of the box
// around all drawn since its last flush, and its GdiFlush does nothing:
// GetAsyncKeyState flushes under Wine (and costs next to nothing on Windows).
// The rings go out in that one flush, so that the screen never shows a ring
// half drawn. Each run is a line of a one-pixel pen, which GDI draws exactly,
// its end one pixel past the run's last (GDI leaves out a line's end).
void LineShape::paint(const std::vector<Ring>& rings) {
  static std::vector<POINT> ends;
  static std::vector<DWORD> counts;
  const HDC dc = widget_.dc();
  SelectObject(dc, GetStockObject(DC_PEN));
  for (const Ring& ring : rings) {
    DiscRing(ring.x, ring.y, ring.inner, ring.outer, runs_);
    if (runs_.empty()) {
      continue;
    }
    ends.clear();
    for (const Segment& run : runs_) {
      const bool row = run.y1 == run.y2;
      ends.push_back({run.x1, run.y1});
      ends.push_back({row ? run.x2 + 1 : run.x2, row ? run.y2 : run.y2 + 1});
    }
    counts.assign(ends.size() / 2, 2);
    SetDCPenColor(dc, RGB(ring.colour.r, ring.colour.g, ring.colour.b));
    PolyPolyline(dc, ends.data(), counts.data(), static_cast<DWORD>(counts.size()));
  }
  GetAsyncKeyState(VK_SHIFT);
}

}  // namespace platform
