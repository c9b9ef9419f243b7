#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Rgb.h"

namespace platform {

class FormWidget;

enum class Border {
  None,             // no frame at all
  FixedToolWindow,  // title and close box, no minimise or maximise box, fixed size
};

// The input events a window can see. Mouse motion is deliberately absent.
enum class Input { Click, DblClick, KeyDown, KeyPress, KeyUp, MouseDown, MouseUp };

struct FormDesign {
  std::string title;
  Border border = Border::FixedToolWindow;
  std::optional<Rgb> background;
  // Opens over the whole primary screen, blacks out the others and keeps
  // every key and click for the program while it is shown.
  bool locksScreen = false;
  int clientWidthTwips = 0;  // ignored when locksScreen
  int clientHeightTwips = 0;
};

// One window of the program. Each kind exists at most once and is reached
// through form<F>(), which creates it from its design on first use and runs
// its Load. Unloading destroys it, so the next use starts afresh.
// No window ever appears in the task bar.
class Form {
 public:
  explicit Form(const FormDesign& design);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  Form(Form&&) = delete;
  Form& operator=(Form&&) = delete;

  void show();       // visible and active; brings it to the front when already up
  void showModal();  // like show, but returns once the window is unloaded or hidden
  void hide();
  // From here on the window takes no input and runs no handler. It is destroyed
  // once none of its handlers is running and control is back in the event loop
  // it was unloaded from, so the handler that unloads it may go on using it.
  void unload();
  [[nodiscard]] bool loaded() const { return slot_ != nullptr; }

  void setTitle(std::string_view title);
  [[nodiscard]] int width() const;  // outer size in pixels
  [[nodiscard]] int height() const;
  // Whether the keys and clicks are the program's alone: not so while another program holds
  // the keyboard or the pointer that a window locking the screen asks for, and what is typed
  // into a window opened meanwhile may go to that program.
  [[nodiscard]] bool holdsInput() const;

  // Gives the focus back to the most recently shown window still visible.
  static void ActivateTop();
  // That window, or null when none is shown.
  static FormWidget* TopWidget();

  // Windows still loaded; the program ends by itself when none is left.
  static int loadedCount();

 protected:
  virtual void onLoad() {}
  virtual void onActivate() {}
  virtual void onInput(Input /*input*/) {}
  // The screens changed; a window that covers them has been resized.
  virtual void onLayoutChanged() {}
  // A close request from the close box or the window manager. Returning true
  // unloads the window.
  virtual bool onCloseRequest() { return true; }

 private:
  friend class FormWidget;
  friend class CommandButton;
  friend class Timer;
  template <class F>
  friend F& form();
  class Running;

  void attach(Form** slot);
  // Runs one of the window's handlers, unless it has been unloaded.
  void handle(const std::function<void()>& handler);
  // Deletes the form; the program ends with its last window.
  static void Dispose(Form* form);

  // The backend's part, in its own Form.cpp; the rest is shared.
  void showWindow();    // visible, in front and active
  void runModal();      // shows it modally, until it is hidden or unloaded
  void hideWindow();    // and ends a modal show
  void dropInput();     // including what the window system has queued for it
  void destroyLater();  // calls Dispose once the event loop it was unloaded from runs again

  std::unique_ptr<FormWidget> widget_;
  Form** slot_ = nullptr;
  int running_ = 0;  // handlers and modal shows of this window on the stack
};

template <class F>
F& form() {
  static Form* instance = nullptr;
  if (instance == nullptr) {
    auto* created = new F;  // owned by the toolkit side until unload
    created->attach(&instance);
    static_cast<Form*>(created)->onLoad();
  }
  return static_cast<F&>(*instance);
}

}  // namespace platform
