#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "platform/Form.h"

namespace platform {

// What a window that covers the screen needs to keep it covered: a black
// cover over every further monitor, a place above every other window, the
// system's keys that switch away swallowed, and a 1 ms timer resolution so
// that a 10 ms timer keeps its beat. The layout is looked at again on a short
// beat, as not every system tells of a change.
class ScreenLock {
 public:
  ScreenLock(HWND window, std::function<void(Input)> onInput,
             std::function<void()> onLayoutChanged);
  ~ScreenLock();
  ScreenLock(const ScreenLock&) = delete;
  ScreenLock& operator=(const ScreenLock&) = delete;
  ScreenLock(ScreenLock&&) = delete;
  ScreenLock& operator=(ScreenLock&&) = delete;

  // Whether a lock is held, and its window, which owns the program's other
  // windows meanwhile; null when none is held.
  static bool Held();
  static HWND Window();

  void followScreens();  // after the screens may have changed
  // The lock's beat, by its timer id; false for another timer.
  bool beat(UINT_PTR timer);

 private:
  static LRESULT CALLBACK CoverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK KeyHook(int code, WPARAM wParam, LPARAM lParam);
  void layOut(std::vector<RECT> monitors);
  void hold();

  HWND window_;
  std::function<void(Input)> onInput_;
  std::function<void()> onLayoutChanged_;
  std::vector<RECT> monitors_;  // the primary one first
  std::vector<HWND> covers_;
  HHOOK hook_ = nullptr;
};

}  // namespace platform
