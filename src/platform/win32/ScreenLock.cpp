#include "platform/win32/ScreenLock.h"

#include <timeapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/LockChoice.h"
#include "platform/win32/Input.h"

namespace platform {

// Windows has one way to lock: the program's own windows and keyboard hook.
void ChooseLock() {}

namespace {

constexpr wchar_t kCoverClass[] = L"VeltrinCover";
constexpr UINT_PTR kBeatTimer = 0x7e1;
constexpr UINT kBeatMs = 250;

ScreenLock* held = nullptr;

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC /*dc*/, LPRECT /*place*/, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info) != 0) {
    auto& monitors = *reinterpret_cast<std::vector<RECT>*>(list);
    if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
      monitors.insert(monitors.begin(), info.rcMonitor);
    } else {
      monitors.push_back(info.rcMonitor);
    }
  }
  return TRUE;
}

// The saver goes on without the hook: it still covers the screen, and the
// system then acts on the keys that switch away.
void ReportNoHook(DWORD error) {
  const std::string message = "Veltrin.scr: the keyboard hook could not be set (error " +
                              std::to_string(error) +
                              "): the Windows keys, Alt+Tab and Alt+Esc are not held\n";
  OutputDebugStringA(message.c_str());
  std::fputs(message.c_str(), stderr);
}

// Empty while no output is on.
std::vector<RECT> Monitors() {
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

bool SameLayout(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const RECT& x, const RECT& y) { return EqualRect(&x, &y) != 0; });
}

void RegisterCoverClassOnce(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kCoverClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

void PlaceOnTop(HWND window, const RECT& place) {
  SetWindowPos(window, HWND_TOPMOST, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOACTIVATE);
}

bool InPlace(HWND window, const RECT& place) {
  RECT now{};
  return GetWindowRect(window, &now) != 0 && EqualRect(&now, &place) != 0;
}

struct Overlap {
  HWND window;
  bool found = false;
};

BOOL CALLBACK LookAbove(HWND top, LPARAM data) {
  auto& overlap = *reinterpret_cast<Overlap*>(data);
  if (top == overlap.window) {
    return FALSE;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(top, &process);
  overlap.found = process != GetCurrentProcessId() && IsWindowVisible(top) != 0;
  return overlap.found ? FALSE : TRUE;
}

// Whether a shown window of another program is above `window`. EnumWindows
// goes down from the top over a list taken as it starts, so that a z-order
// changed meanwhile cannot keep it going, as it could a walk with GetWindow.
bool Overlapped(HWND window) {
  Overlap overlap{window};
  EnumWindows(&LookAbove, reinterpret_cast<LPARAM>(&overlap));
  return overlap.found;
}

}  // namespace

ScreenLock::ScreenLock(HWND window, std::function<void(Input)> onInput,
                       std::function<void()> onLayoutChanged)
    : window_(window), onInput_(std::move(onInput)), onLayoutChanged_(std::move(onLayoutChanged)) {
  held = this;
  RegisterCoverClassOnce(&CoverProcedure);
  timeBeginPeriod(1);
  hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &KeyHook, GetModuleHandleW(nullptr), 0);
  if (hook_ == nullptr) {
    ReportNoHook(GetLastError());
  }
  std::vector<RECT> monitors = Monitors();
  if (monitors.empty()) {
    monitors.push_back({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  }
  layOut(std::move(monitors));
  SetTimer(window_, kBeatTimer, kBeatMs, nullptr);
}

ScreenLock::~ScreenLock() {
  KillTimer(window_, kBeatTimer);
  for (HWND cover : covers_) {
    DestroyWindow(cover);
  }
  if (hook_ != nullptr) {
    UnhookWindowsHookEx(hook_);
  }
  timeEndPeriod(1);
  held = nullptr;
}

bool ScreenLock::Held() { return held != nullptr; }

HWND ScreenLock::Window() { return held != nullptr ? held->window_ : nullptr; }

void ScreenLock::layOut(std::vector<RECT> monitors) {
  monitors_ = std::move(monitors);
  PlaceOnTop(window_, monitors_.front());
  for (HWND cover : covers_) {
    DestroyWindow(cover);
  }
  covers_.clear();
  for (auto monitor = monitors_.begin() + 1; monitor != monitors_.end(); ++monitor) {
    covers_.push_back(CreateWindowExW(
        WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kCoverClass, L"", WS_POPUP | WS_VISIBLE, monitor->left,
        monitor->top, monitor->right - monitor->left, monitor->bottom - monitor->top, window_,
        nullptr, GetModuleHandleW(nullptr), nullptr));
  }
}

// With no monitor to go by (every output off, the screen's metrics a pixel),
// the windows stay where they are: shrinking them would uncover the screen
// once an output is on again.
void ScreenLock::followScreens() {
  std::vector<RECT> monitors = Monitors();
  if (monitors.empty() || SameLayout(monitors, monitors_)) {
    return;
  }
  layOut(std::move(monitors));
  onLayoutChanged_();
}

bool ScreenLock::beat(UINT_PTR timer) {
  if (timer != kBeatTimer) {
    return false;
  }
  followScreens();
  hold();
  return true;
}

// Back in place if a window manager moved them, and above every other
// window; the windows the lock owns stay above their owner by themselves.
// Only when needed: under Wine a SetWindowPos costs some twenty round trips
// to its server, and looking costs one.
void ScreenLock::hold() {
  const auto keep = [](HWND window, const RECT& place) {
    if (!InPlace(window, place) || Overlapped(window)) {
      PlaceOnTop(window, place);
    }
  };
  keep(window_, monitors_.front());
  for (std::size_t i = 0; i < covers_.size(); ++i) {
    keep(covers_[i], monitors_[i + 1]);
  }
}

LRESULT CALLBACK ScreenLock::CoverProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (held != nullptr && message == WM_MOUSEACTIVATE) {
    return MA_NOACTIVATE;
  }
  if (held != nullptr && win32::ReportInput(message, held->onInput_)) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Swallows the keys that would switch away from the saver: the Windows keys,
// Alt+Tab, Alt+Esc and Ctrl+Esc. Ctrl+Alt+Del never reaches a program.
LRESULT CALLBACK ScreenLock::KeyHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const bool alt = (key.flags & LLKHF_ALTDOWN) != 0;
    const bool control = GetAsyncKeyState(VK_CONTROL) < 0;
    if (key.vkCode == VK_LWIN || key.vkCode == VK_RWIN ||
        (alt && (key.vkCode == VK_TAB || key.vkCode == VK_ESCAPE)) ||
        (control && key.vkCode == VK_ESCAPE)) {
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace platform
