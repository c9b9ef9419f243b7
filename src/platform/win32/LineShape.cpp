#include "platform/LineShape.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/win32/FormWidget.h"

namespace platform {

namespace {

// Which side of the centre the offset (dx, dy) lies nearest: the ring's
// top, bottom, left or right quarter, each a flat box.
std::size_t Side(int dx, int dy) {
  if (std::abs(dy) > std::abs(dx)) {
    return dy < 0 ? 0U : 1U;
  }
  return dx < 0 ? 2U : 3U;
}

}  // namespace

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
// around all drawn since its last flush, and its GdiFlush does nothing; so a
// ring drawn at once would send the box of its whole disc each tick. Drawn a
// quarter at a time, each flushed (GetAsyncKeyState flushes under Wine and
// costs next to nothing on Windows), it sends four flat boxes that cover 40%
// of that. Each run is a line of a one-pixel pen, which GDI draws exactly, its
// end one pixel past the run's last (GDI leaves out a line's end).
void LineShape::paint(const std::vector<Ring>& rings) {
  static std::array<std::vector<POINT>, 4> ends;
  static std::vector<DWORD> counts;
  const HDC dc = widget_.dc();
  SelectObject(dc, GetStockObject(DC_PEN));
  for (const Ring& ring : rings) {
    DiscRing(ring.x, ring.y, ring.inner, ring.outer, runs_);
    if (runs_.empty()) {
      continue;
    }
    for (std::vector<POINT>& sector : ends) {
      sector.clear();
    }
    for (const Segment& run : runs_) {
      const bool row = run.y1 == run.y2;
      std::vector<POINT>& sector =
          ends[Side(run.x1 + run.x2 - 2 * ring.x, run.y1 + run.y2 - 2 * ring.y)];
      sector.push_back({run.x1, run.y1});
      sector.push_back({row ? run.x2 + 1 : run.x2, row ? run.y2 : run.y2 + 1});
    }
    SetDCPenColor(dc, RGB(ring.colour.r, ring.colour.g, ring.colour.b));
    for (const std::vector<POINT>& sector : ends) {
      if (sector.empty()) {
        continue;
      }
      counts.assign(sector.size() / 2, 2);
      PolyPolyline(dc, sector.data(), counts.data(), static_cast<DWORD>(counts.size()));
      GetAsyncKeyState(VK_SHIFT);
    }
  }
  GdiFlush();
}

}  // namespace platform
