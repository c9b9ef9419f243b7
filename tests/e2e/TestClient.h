#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"
#include "Wait.h"

// A top-level window of another client, on a connection of its own: what reaches it
// shows what the program lets through to other clients.
class TestClient {
 public:
  static constexpr int kSize = 200;
  // Colours the saver never draws, so that the screen shows whether the window is covered.
  static constexpr Rgb kColour{255, 0, 255};
  static constexpr Rgb kPanelColour{255, 255, 0};
  static constexpr int kPanelHeight = 32;

  enum class Kind {
    Normal,
    // Override-redirect: no window manager places or stacks it.
    Popup,
    // Asks the window manager to keep it above ordinary windows.
    OnTop,
    // A panel as polybar or tint2 make it: kPanelHeight along the top of the screen, the
    // space reserved by a strut, in kPanelColour.
    Dock,
  };

  // An unmapped kSize x kSize window that asks to be placed at x, y (a Dock ignores both).
  TestClient(const std::string& displayName, int x, int y, Kind kind = Kind::Normal);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  xcb_window_t window() const { return window_; }
  Rgb colour() const { return colour_; }
  // Maps the window; true once the server has mapped it (through a window manager, if there
  // is one) within timeout.
  bool show(std::chrono::milliseconds timeout = kPatience);
  // Asks to go on top of its siblings, as a client raising itself does.
  void raise();
  // Whether a window manager has put the window into a frame of its own.
  bool framed();
  void focus();
  // Requests on any window, as a hostile client would make them.
  void unmap(xcb_window_t window);
  void destroy(xcb_window_t window);
  void place(xcb_window_t window, const Rect& area);
  // Asks the window manager to iconify the window (WM_CHANGE_STATE).
  void iconify(xcb_window_t window);
  // Takes the keyboard grab on the root, as a menu or another locker does; true if it held.
  bool grabKeyboard();
  void ungrabKeyboard();
  // The same for the pointer.
  bool grabPointer();
  void ungrabPointer();
  // Grabs each keyboard other than the master through XInput 2 (XIGrabDevice), the way past
  // a grab on the master; true if every one held.
  bool grabKeyboardDevices();
  // Sets no background on any window: once mapped again, it shows what was there before.
  void clearBackground(xcb_window_t window);
  // Key and button presses received so far.
  int keyPresses();
  int buttonPresses();

 private:
  xcb_atom_t atom(std::string_view name);
  std::vector<std::uint16_t> slaveKeyboards();
  void receive();
  void sync();

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  Rgb colour_ = kColour;
  bool mapped_ = false;
  int keyPresses_ = 0;
  int buttonPresses_ = 0;
};
