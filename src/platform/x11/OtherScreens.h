#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <vector>

namespace platform::x11 {

// The display's other X screens (:0.1 beside :0.0), where Qt puts no window: each gets a
// black window over its whole root, bypassing any window manager, that needs no painting but
// its background. The lock keeps each mapped, whole, in place, on its root and on top, and
// tells the log of each repair.
class OtherScreens {
 public:
  OtherScreens();  // covers them at once
  ~OtherScreens();
  OtherScreens(const OtherScreens&) = delete;
  OtherScreens& operator=(const OtherScreens&) = delete;
  OtherScreens(OtherScreens&&) = delete;
  OtherScreens& operator=(OtherScreens&&) = delete;

  // Whether a native event is news of another screen's windows, for hold() to answer.
  [[nodiscard]] bool concerns(const QByteArray& eventType, const void* message) const;
  // Checks every cover and repairs what another client changed.
  void hold();

 private:
  struct Cover {
    xcb_screen_t* screen;
    xcb_window_t window;
  };
  void repair(Cover& cover);

  std::vector<Cover> covers_;
};

}  // namespace platform::x11
