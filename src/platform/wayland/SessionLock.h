#pragma once

#include <wayland-util.h>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DiscSpans.h"
#include "platform/DotRings.h"
#include "platform/Form.h"

struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct zxdg_output_manager_v1;

class QSocketNotifier;
class QWidget;
class QWindow;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::wayland {

class LockSurface;

// The screen locked by the compositor (ext-session-lock-v1): it then shows
// only this program's surfaces, one per output, and sends them all input,
// and keeps the screen locked should the program die. The first output's
// (the leftmost's) surface shows the window that locks the screen, which otherwise lives on
// Qt's offscreen platform; the others are its background colour.
class SessionLock : public QObject {
 public:
  // Made by ChooseLock on a compositor that offers the lock; null elsewhere.
  static SessionLock* Chosen();
  // Takes the connection; false, and nothing chosen, when the compositor offers no lock.
  static bool Choose(wl_display* display);
  ~SessionLock() override;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  SessionLock(SessionLock&&) = delete;
  SessionLock& operator=(SessionLock&&) = delete;

  // Asks for the lock, for the window that covers the screen, of this background. onResized
  // runs once the first output's surface has a size, or a new one; the window should then draw
  // itself again. Input goes to onInput, or to the program's other windows while one is shown:
  // they show over the middle of the first output.
  void hold(QWidget& window, Rgb background, std::function<void(int width, int height)> onResized,
            std::function<void(Input)> onInput);
  // Paints on the first output's surface and sends it.
  void paint(const std::vector<Ring>& rings);
  // Gives the screen back, for a program that ends now.
  void release();

 private:
  struct Output;
  explicit SessionLock(wl_display* display);
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, uint32_t name);
  static void Capabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void Locked(void* data, ext_session_lock_v1* lock);
  static void Finished(void* data, ext_session_lock_v1* lock);
  void place(Output& output);
  void cover(Output& output);
  void followFirstOutput();
  void dispatch();
  void flush();
  void showForms();  // the other windows, painted over the first output
  [[nodiscard]] QWindow* keysWindow() const;
  void key(uint32_t key, bool pressed);
  void button(bool pressed);
  void pointTo(wl_fixed_t x, wl_fixed_t y);
  [[nodiscard]] QWindow* formAt(QPoint* origin) const;
  void hover();
  void pointerGone();
  static void Keymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
  static void Key(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t time, uint32_t key,
                  uint32_t state);
  static void Modifiers(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t depressed,
                        uint32_t latched, uint32_t locked, uint32_t group);
  static void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                           wl_fixed_t x, wl_fixed_t y);
  static void PointerLeave(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface);
  static void Motion(void* data, wl_pointer* pointer, uint32_t time, wl_fixed_t x, wl_fixed_t y);
  static void Button(void* data, wl_pointer* pointer, uint32_t serial, uint32_t time,
                     uint32_t button, uint32_t state);
  [[nodiscard]] LockSurface* first() const;

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  ext_session_lock_manager_v1* manager_ = nullptr;
  zxdg_output_manager_v1* places_ = nullptr;
  ext_session_lock_v1* lock_ = nullptr;
  bool locked_ = false;
  std::vector<std::unique_ptr<Output>> outputs_;
  LockSurface* shown_ = nullptr;  // the surface the window is on
  QWidget* window_ = nullptr;
  Rgb background_;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* keys_ = nullptr;
  LockSurface* pointerOn_ = nullptr;
  QPointF pointerAt_;  // on that surface, in its buffer's pixels
  bool buttonDown_ = false;
  QPointer<QWindow>
      pressed_;  // the window a button went down on, which has the pointer till it is up
  QPoint pressedAt_;
  QPointer<QWindow> under_;  // the window the pointer is over, told when it leaves
  std::function<void(int, int)> onResized_;
  std::function<void(Input)> onInput_;
  std::vector<Segment> runs_;
  std::vector<QPointer<QWidget>> forms_;  // shown over the first output, as its overlays
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform::wayland
