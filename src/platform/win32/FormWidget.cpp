#include "platform/win32/FormWidget.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "platform/win32/Input.h"
#include "platform/win32/ScreenLock.h"
#include "platform/win32/Text.h"

namespace platform {

namespace {

constexpr wchar_t kClass[] = L"VeltrinForm";
constexpr UINT kLaterMessage = WM_APP + 1;
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which Enter and Escape send

// Activate runs when a window becomes active after another of ours had been.
const Form* lastActivated = nullptr;
std::vector<FormWidget*> widgets;

void RegisterClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS | CS_OWNDC;
    windowClass.lpfnWndProc = &FormWidget::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

struct Styles {
  DWORD style;
  DWORD extended;
};

// No window has a task-bar button: every one is a tool window.
Styles StylesFor(const FormDesign& design) {
  Styles styles{WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW};
  if (design.border == Border::FixedToolWindow) {
    styles.style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // a close box, nothing to resize
  }
  if (design.locksScreen || ScreenLock::Held()) {
    styles.extended |= WS_EX_TOPMOST;
  }
  return styles;
}

// The forms are designed in 8-point MS Sans Serif; MS Shell Dlg is its
// TrueType stand-in. Made here at the window's DPI: the stock GUI font
// already carries the system's DPI, and scaling it again would count it twice.
const Font kFormFont{.family = "MS Shell Dlg", .points = 8};

HFONT MakeFont(const Font& design, UINT dpi) {
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(std::lround(design.points * dpi / 72.0));
  font.lfWeight = design.bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  const std::wstring face = win32::Widen(design.family);
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

}  // namespace

FormWidget::FormWidget(Form& form, const FormDesign& design)
    : form_(form), background_(design.background), dialogLike_(!design.locksScreen) {
  RegisterClassOnce();
  const Styles styles = StylesFor(design);
  // Over a locked screen the program's other windows belong to the saver,
  // which keeps them above it.
  const HWND owner = design.locksScreen ? nullptr : ScreenLock::Window();
  window_ = CreateWindowExW(styles.extended, kClass, win32::Widen(design.title).c_str(),
                            styles.style, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, owner, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  widgets.push_back(this);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  dc_ = GetDC(window_);  // the class's own DC, kept for the window's life
  dpi_ = GetDpiForWindow(window_);
  fonts_.push_back({kFormFont});
  makeFonts();
  if (design.locksScreen) {
    lock_ = std::make_unique<ScreenLock>(
        window_, [this](Input input) { report(input); },
        [&form] { form.handle([&form] { form.onLayoutChanged(); }); });
  } else {
    RECT frame{0, 0, pixels(design.clientWidthTwips), pixels(design.clientHeightTwips)};
    AdjustWindowRectExForDpi(&frame, styles.style, FALSE, styles.extended, dpi());
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

FormWidget::~FormWidget() {
  if (lastActivated == &form_) {
    lastActivated = nullptr;
  }
  std::erase(widgets, this);
  lock_.reset();
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  for (const Face& face : fonts_) {
    DeleteObject(face.made);
  }
}

bool FormWidget::PreTranslate(MSG& message) {
  const HWND root = GetAncestor(message.hwnd, GA_ROOT);
  const auto found = std::find_if(widgets.begin(), widgets.end(),
                                  [root](const FormWidget* w) { return w->window_ == root; });
  return found != widgets.end() && (*found)->dialogLike_ && IsDialogMessageW(root, &message) != 0;
}

UINT FormWidget::dpi() const { return dpi_; }

int FormWidget::pixels(int twips) const {
  return MulDiv(twips, static_cast<int>(dpi()), kTwipsPerPixel * USER_DEFAULT_SCREEN_DPI);
}

COLORREF FormWidget::fill() const {
  return background_ ? RGB(background_->r, background_->g, background_->b)
                     : GetSysColor(COLOR_BTNFACE);
}

bool FormWidget::isVisible() const { return IsWindowVisible(window_) != 0; }

HWND FormWidget::addControl(const wchar_t* windowClass, std::string_view text, DWORD style,
                            TwipsRect place, const Font* font, bool fitText) {
  static int nextId = kFirstControlId;
  std::size_t face = 0;
  if (font != nullptr) {
    face = fonts_.size();
    fonts_.push_back({*font, MakeFont(*font, dpi_)});
  }
  const DWORD extended = std::wstring_view(windowClass) == L"EDIT" ? WS_EX_CLIENTEDGE : 0;
  const HWND control = CreateWindowExW(extended, windowClass, win32::Widen(text).c_str(),
                                       WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)),
                                       GetModuleHandleW(nullptr), nullptr);
  controls_.push_back({control, place, face, fitText});
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[face].made), FALSE);
  placeControl(controls_.back());
  return control;
}

void FormWidget::placeControl(const Control& control) const {
  SIZE size{pixels(control.place.width), pixels(control.place.height)};
  if (control.fitsText) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control.window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control.window, text.data(), static_cast<int>(text.size()))));
    const HDC dc = GetDC(control.window);
    SelectObject(dc, fonts_[control.font].made);
    RECT extent{};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ReleaseDC(control.window, dc);
    size = {extent.right, extent.bottom};
  }
  SetWindowPos(control.window, nullptr, pixels(control.place.left), pixels(control.place.top),
               size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The fonts again at dpi_, and the controls laid out in them.
void FormWidget::makeFonts() {
  std::vector<HFONT> old;
  for (Face& face : fonts_) {
    old.push_back(face.made);
    face.made = MakeFont(face.design, dpi_);
  }
  for (const Control& control : controls_) {
    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[control.font].made),
                 TRUE);
    placeControl(control);
  }
  for (HFONT font : old) {
    DeleteObject(font);
  }
}

// Moved to a monitor of another DPI: the system's rectangle for the window
// there, except for the lock's, which follows its monitor by itself.
void FormWidget::changeDpi(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  makeFonts();
  if (lock_) {
    return;
  }
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (fitted_ && dialogLike_) {
    fitChildren();
  }
}

void FormWidget::addCommand(HWND button, std::function<void()> onClick) {
  commands_.emplace(GetDlgCtrlID(button), std::move(onClick));
}

UINT_PTR FormWidget::addTimer(std::function<void()> onTick) {
  const UINT_PTR id = timers_.size() + 1;
  timers_.emplace(id, std::move(onTick));
  return id;
}

void FormWidget::paintNatively(std::function<void()> repaint, std::function<void()> flush) {
  repaint_ = std::move(repaint);
  flush_ = std::move(flush);
}

// A label that auto-sizes past the client area's edge would be cut off; the
// window grows to keep its text whole.
void FormWidget::fitChildren() {
  RECT client{};
  GetClientRect(window_, &client);
  RECT needed = client;
  for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    needed.right = std::max(needed.right, place.right);
    needed.bottom = std::max(needed.bottom, place.bottom);
  }
  if (needed.right == client.right && needed.bottom == client.bottom) {
    return;
  }
  RECT frame{};
  GetWindowRect(window_, &frame);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + needed.right - client.right,
               frame.bottom - frame.top + needed.bottom - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWidget::show() {
  if (!fitted_ && dialogLike_) {
    fitChildren();
  }
  fitted_ = true;
  ShowWindow(window_, SW_SHOW);
  SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void FormWidget::hide() { ShowWindow(window_, SW_HIDE); }

// The program's active window is the one it showed last: it has the keys,
// in its first control that takes them unless one of its own has them.
void FormWidget::activate() {
  SetForegroundWindow(window_);
  const HWND focus = GetFocus();
  if (focus == nullptr || GetAncestor(focus, GA_ROOT) != window_) {
    focusControl();
  }
  if (lastActivated != &form_) {
    lastActivated = &form_;
    form_.onActivate();
  }
}

void FormWidget::report(Input input) {
  form_.handle([this, input] { form_.onInput(input); });
}

void FormWidget::focusControl() {
  if (focus_ == nullptr) {
    focus_ = GetNextDlgTabItem(window_, nullptr, FALSE);
  }
  SetFocus(focus_ != nullptr ? focus_ : window_);
}

void FormWidget::runModal() {
  // The loop keeps its own share of the flag: the window may be gone by the
  // time the loop looks at it again.
  const auto running = std::make_shared<bool>(true);
  modalRunning_ = running;
  MSG message{};
  while (*running) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // Not ended, so not unloaded: the window is still there.
      modalRunning_.reset();
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
      return;
    }
    if (!PreTranslate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // The window may already be gone here: touch nothing of it.
}

void FormWidget::endModal() {
  if (const auto running = modalRunning_.lock()) {
    *running = false;
  }
  modalRunning_.reset();
}

void FormWidget::destroyLater(std::function<void()> later) {
  later_ = std::move(later);
  PostMessageW(window_, kLaterMessage, 0, 0);
}

LRESULT CALLBACK FormWidget::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<FormWidget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == kLaterMessage) {
    const std::function<void()> later = std::move(self->later_);
    later();  // may delete self
    return 0;
  }
  // An exception cannot cross the system's frames, and ending the program would
  // end the lock: a message that fails for want of memory is left undone.
  try {
    const LRESULT result = self->handle(message, wParam, lParam);
    if (self->flush_) {
      self->flush_();
    }
    return result;
  } catch (const std::bad_alloc&) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT FormWidget::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto command = commands_.find(LOWORD(wParam));
      if (HIWORD(wParam) == BN_CLICKED && command != commands_.end()) {
        command->second();
        return 0;
      }
      break;
    }
    case WM_TIMER: {
      const auto timer = timers_.find(wParam);
      if (timer != timers_.end()) {
        timer->second();
        return 0;
      }
      if (lock_ && lock_->beat(wParam)) {
        return 0;
      }
      break;
    }
    case WM_CLOSE:
      form_.handle([this] {
        if (form_.onCloseRequest()) {
          form_.unload();
        }
      });
      return 0;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window_, &client);
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetDCBrushColor(dc, fill());
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
      return 1;
    }
    case WM_PAINT:
      if (repaint_) {
        PAINTSTRUCT paint{};
        BeginPaint(window_, &paint);
        repaint_();
        EndPaint(window_, &paint);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // The keys go back to the control that had them, or to the first.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus) != 0) {
          focus_ = focus;
        }
      } else if (dialogLike_) {
        focusControl();
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      // A label's text cells too, not only the rest of its box.
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, fill());
      SetDCBrushColor(dc, fill());
      return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    case WM_DPICHANGED:
      changeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_MOUSEACTIVATE:
      // A click on the saver under a prompt must not take the keys from it.
      if (lock_ && Form::TopWidget() != this) {
        return MA_NOACTIVATE;
      }
      break;
    case WM_DISPLAYCHANGE:
      if (lock_) {
        lock_->followScreens();
      }
      break;
    case WM_SYSKEYDOWN:
      win32::ReportInput(message, [this](Input input) { report(input); });
      break;  // Alt+F4 goes on to become a close request
    default:
      if (lock_ && win32::ReportInput(message, [this](Input input) { report(input); })) {
        return 0;
      }
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace platform
