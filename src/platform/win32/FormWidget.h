#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Form.h"
#include "platform/Label.h"
#include "platform/Twips.h"

namespace platform {

class ScreenLock;

// The Win32 window behind a Form: it turns the window's messages into the
// Form's handlers and owns the controls and timers created on it.
class FormWidget {
 public:
  FormWidget(Form& form, const FormDesign& design);
  ~FormWidget();
  FormWidget(const FormWidget&) = delete;
  FormWidget& operator=(const FormWidget&) = delete;
  FormWidget(FormWidget&&) = delete;
  FormWidget& operator=(FormWidget&&) = delete;

  static FormWidget& of(Form& form) { return *form.widget_; }
  // Gives a dialog-like window its keyboard navigation (Tab between controls).
  static bool PreTranslate(MSG& message);

  [[nodiscard]] HWND handle() const { return window_; }
  [[nodiscard]] UINT dpi() const;
  [[nodiscard]] int pixels(int twips) const;  // at the window's own DPI
  [[nodiscard]] bool isVisible() const;
  [[nodiscard]] Rgb background() const { return background_.value_or(Rgb{}); }

  // A child control at a place in twips, in the window's font unless given
  // one; `fitText` makes it exactly as large as its text instead.
  HWND addControl(const wchar_t* windowClass, std::string_view text, DWORD style, TwipsRect place,
                  const Font* font = nullptr, bool fitText = false);
  void addCommand(HWND button, std::function<void()> onClick);
  UINT_PTR addTimer(std::function<void()> onTick);
  // Something that lives as long as the window.
  void keep(std::shared_ptr<void> owned) { owned_.push_back(std::move(owned)); }

  // For windows that draw on their own: `repaint` after the window was
  // uncovered, `flush` once each message has been handled.
  void paintNatively(std::function<void()> repaint, std::function<void()> flush);
  [[nodiscard]] HDC dc() const { return dc_; }

  void show();
  void hide();
  void activate();
  void runModal();
  void endModal();
  // Runs `later` once the handler that asked for it has returned.
  void destroyLater(std::function<void()> later);

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // Kept in twips, to be laid out again at another DPI.
  struct Control {
    HWND window;
    TwipsRect place;
    std::size_t font;  // in fonts_
    bool fitsText;
  };
  struct Face {
    Font design;
    HFONT made = nullptr;  // at dpi_
  };

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  [[nodiscard]] COLORREF fill() const;
  void placeControl(const Control& control) const;
  void makeFonts();
  void changeDpi(UINT dpi, const RECT& suggested);
  void fitChildren();
  void focusControl();
  void report(Input input);  // to the form, while it is loaded

  Form& form_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  std::optional<Rgb> background_;
  bool dialogLike_;
  bool fitted_ = false;
  HWND focus_ = nullptr;  // the control that has the keys while the window is active
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::vector<Face> fonts_;  // the window's own first
  std::vector<Control> controls_;
  std::map<int, std::function<void()>> commands_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  std::vector<std::shared_ptr<void>> owned_;
  std::function<void()> repaint_;
  std::function<void()> flush_;
  std::function<void()> later_;
  std::weak_ptr<bool> modalRunning_;
  std::unique_ptr<ScreenLock> lock_;
};

}  // namespace platform
