#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"
#include "Wait.h"

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// Readable values in assertion messages.
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "rgb(" << int{c.red} << "," << int{c.green} << "," << int{c.blue} << ")";
}

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGreen{0, 255, 0};

namespace key {
inline constexpr xcb_keysym_t Return = 0xff0d;
inline constexpr xcb_keysym_t Escape = 0xff1b;
inline constexpr xcb_keysym_t Tab = 0xff09;
inline constexpr xcb_keysym_t BackSpace = 0xff08;
inline constexpr xcb_keysym_t Space = 0x20;
inline constexpr xcb_keysym_t Right = 0xff53;
inline constexpr xcb_keysym_t Control = 0xffe3;
inline constexpr xcb_keysym_t Alt = 0xffe9;
inline constexpr xcb_keysym_t Menu = 0xff67;
inline constexpr xcb_keysym_t Super = 0xffeb;
}  // namespace key

// One step of a burst of input: a key stroke, or (keysym 0) a click of the left button at x, y.
struct Stroke {
  xcb_keysym_t keysym = 0;
  int x = 0;
  int y = 0;
};

// The Composite overlay, if a client holds it; else none. The server leaves it out of the
// root's children, though it keeps it above them all.
xcb_window_t overlayOf(xcb_connection_t* connection, xcb_window_t root);
// The windows stacked on the root, bottom to top: its children, then the overlay's.
std::vector<xcb_window_t> stackOf(xcb_connection_t* connection, xcb_window_t root);

// A client connection that looks at the screen the way a person would and acts through
// XTest as if from the keyboard and mouse.
class Display {
 public:
  explicit Display(const std::string& name);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Size screenSize() const;
  // Mapped top-level windows titled exactly title (WM_NAME or _NET_WM_NAME), including
  // clients inside a window manager's frames.
  std::vector<xcb_window_t> windows(const std::string& title);
  // Titles of all mapped top-level windows that have one.
  std::vector<std::string> titles();
  std::optional<xcb_window_t> waitForWindow(const std::string& title,
                                            std::chrono::milliseconds timeout = kPatience);
  // The client area in root coordinates.
  Rect geometry(xcb_window_t window);
  // True if upper is stacked above lower, comparing their top-level windows (their frames
  // under a window manager).
  bool stackedAbove(xcb_window_t upper, xcb_window_t lower);
  // The size when the size hints forbid resizing (minimum equals maximum).
  std::optional<Size> fixedSize(xcb_window_t window);
  std::vector<std::string> windowTypes(xcb_window_t window);
  xcb_window_t inputFocus();
  // Whether another client holds the keyboard grab, the pointer grab, both, or neither.
  bool keyboardGrabbed();
  bool pointerGrabbed();
  bool inputGrabbed() { return keyboardGrabbed() && pointerGrabbed(); }
  bool inputFree() { return !keyboardGrabbed() && !pointerGrabbed(); }
  bool hasWindowManager();
  // Whether no window manager may manage the window.
  bool overrideRedirect(xcb_window_t window);
  // What the close box does: through the window manager if there is one that
  // manages the window, else WM_DELETE_WINDOW straight to the window.
  void close(xcb_window_t window);
  // Asks the window manager to show another desktop, as a pager does.
  void switchDesktop(int desktop);

  Rgb pixel(int x, int y);
  // Raw pixel values of a part of the screen, row by row.
  std::vector<std::uint32_t> image(const Rect& area);
  bool pointerHidden();

  // Presses the key and, given pressDone, lets go only once it holds (what the
  // press does is done: a window closed, the focus moved), so that the release
  // goes where a person's would; false if it never held. Without one it lets go
  // at once: the server hands on both in order.
  bool tap(xcb_keysym_t keysym, const std::function<bool()>& pressDone = {});
  // Presses and lets go at once, as fast as the server takes it.
  void flick(xcb_keysym_t keysym);
  // Printable ASCII, with Shift where the keyboard map needs it.
  void type(std::string_view text);
  // Holds the keys down together, pressed in order, then lets them go.
  void chord(std::initializer_list<xcb_keysym_t> keysyms);
  // Lower-case letters and digits as key events sent straight to the window (XSendEvent), as a
  // client would type them that has no access to the devices.
  void send(xcb_window_t window, std::string_view text);
  void moveTo(int x, int y);
  // Button 1 is the left one, 3 the right.
  void click(int x, int y, std::uint8_t button = 1);
  // Sends all the strokes at once, each pressed and let go with no wait in between, as a
  // flood from the keyboard and mouse comes: the program finds them all queued.
  void burst(const std::vector<Stroke>& strokes);

 private:
  struct Key {
    xcb_keycode_t code = 0;
    bool shifted = false;
  };

  xcb_atom_t atom(const std::string& name);
  std::string atomName(xcb_atom_t atom);
  std::vector<std::uint8_t> property(xcb_window_t window, xcb_atom_t name);
  std::string title(xcb_window_t window);
  bool viewable(xcb_window_t window);
  std::vector<xcb_window_t> children(xcb_window_t window);
  std::vector<xcb_window_t> topLevels();
  // The root's child that holds window.
  xcb_window_t rootChildOf(xcb_window_t window);
  Key keyFor(xcb_keysym_t keysym) const;
  // Presses the key and lets it go after hold, with Shift where it needs it.
  // Presses and lets go of the key, running whilePressed (if any) in between.
  bool stroke(xcb_keysym_t keysym, const std::function<bool()>& whilePressed);
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
  void sync();

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  bool lsbFirst_;
  std::map<std::string, xcb_atom_t> atoms_;
  std::vector<xcb_keysym_t> keysyms_;
  int keysymsPerCode_ = 0;
  xcb_keycode_t minKeycode_ = 0;
};
