#pragma once

#include <QObject>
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
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct zxdg_output_manager_v1;

class QSocketNotifier;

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

  // Asks for the lock, for a window of this background. onResized runs once the first
  // output's surface has a size, or a new one; the window should then draw itself again.
  void hold(Rgb background, std::function<void(int width, int height)> onResized,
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
  Rgb background_;
  std::function<void(int, int)> onResized_;
  std::function<void(Input)> onInput_;
  std::vector<Segment> runs_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform::wayland
