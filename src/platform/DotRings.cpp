#include "platform/DotRings.h"

namespace platform {

void RingsToFill(const PaintedDot& shown, const PaintedDot& wanted, Rgb background,
                 std::vector<Ring>& rings) {
  rings.clear();
  const auto fill = [&rings](Rgb colour, const PaintedDot& at, int inner, int outer) {
    if (outer > 0 && inner != outer) {
      rings.push_back({colour, at.x, at.y, inner, outer});
    }
  };
  int shownWidth = shown.width;
  if (wanted.x != shown.x || wanted.y != shown.y) {
    fill(background, shown, 0, shown.width);
    shownWidth = 0;
  }
  // A new colour: what the old dot has outside the new one goes back to the
  // background, and the new one is filled whole.
  if (wanted.colour != shown.colour) {
    fill(background, wanted, wanted.width, shownWidth);
    fill(wanted.colour, wanted, 0, wanted.width);
  } else if (wanted.width > shownWidth) {
    fill(wanted.colour, wanted, shownWidth, wanted.width);
  } else if (wanted.width < shownWidth) {
    fill(background, wanted, wanted.width, shownWidth);
  }
}

}  // namespace platform
