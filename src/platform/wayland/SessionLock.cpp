#include "platform/wayland/SessionLock.h"

#include <QtGui/private/qxkbcommon_p.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ext-session-lock-v1-client.h"
#include "platform/Process.h"
#include "platform/wayland/LockSurface.h"
#include "xdg-output-unstable-v1-client.h"

namespace platform::wayland {

namespace {

SessionLock* chosen = nullptr;

[[noreturn]] void Fail(const char* reason) {
  std::fprintf(stderr, "Veltrin.scr: %s\n", reason);
  std::_Exit(EXIT_FAILURE);
}

// The keys already down when the lock takes the keyboard count for nothing.
void KeyboardEnter(void* /*data*/, wl_keyboard* /*keyboard*/, uint32_t /*serial*/,
                   wl_surface* /*surface*/, wl_array* /*keys*/) {}
void KeyboardLeave(void* /*data*/, wl_keyboard* /*keyboard*/, uint32_t /*serial*/,
                   wl_surface* /*surface*/) {}
void RepeatInfo(void* /*data*/, wl_keyboard* /*keyboard*/, int32_t /*rate*/, int32_t /*delay*/) {}

void Axis(void* /*data*/, wl_pointer* /*pointer*/, uint32_t /*time*/, uint32_t /*axis*/,
          wl_fixed_t /*value*/) {}
void Frame(void* /*data*/, wl_pointer* /*pointer*/) {}
void AxisSource(void* /*data*/, wl_pointer* /*pointer*/, uint32_t /*source*/) {}
void AxisStop(void* /*data*/, wl_pointer* /*pointer*/, uint32_t /*time*/, uint32_t /*axis*/) {}
void AxisDiscrete(void* /*data*/, wl_pointer* /*pointer*/, uint32_t /*axis*/,
                  int32_t /*discrete*/) {}

}  // namespace

struct SessionLock::Output {
  uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* place = nullptr;
  int x = 0;  // where the compositor puts it
  int y = 0;
  int scale = 1;
  SessionLock* lock = nullptr;
  std::unique_ptr<LockSurface> surface;

  ~Output() {
    surface.reset();
    if (place != nullptr) {
      zxdg_output_v1_destroy(place);
    }
    wl_output_destroy(output);
  }
};

SessionLock* SessionLock::Chosen() { return chosen; }

bool SessionLock::Choose(wl_display* display) {
  auto lock = std::unique_ptr<SessionLock>(new SessionLock(display));
  // The globals, then where each output is (a roundtrip more for xdg-output's answers).
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0 ||
      wl_display_roundtrip(display) < 0) {
    Fail("the connection to the Wayland compositor broke");
  }
  if (lock->manager_ == nullptr) {
    return false;
  }
  chosen = lock.release();
  return true;
}

SessionLock::SessionLock(wl_display* display)
    : display_(display), registry_(wl_display_get_registry(display)) {
  static constexpr wl_registry_listener kListener{.global = Global, .global_remove = GlobalRemove};
  wl_registry_add_listener(registry_, &kListener, this);
}

SessionLock::~SessionLock() {
  outputs_.clear();
  xkb_state_unref(keys_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(xkb_);
  wl_display_disconnect(display_);
}

void SessionLock::Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
  auto* self = static_cast<SessionLock*>(data);
  auto bind = [&](const wl_interface* kind, uint32_t most) {
    return wl_registry_bind(registry, name, kind, std::min(version, most));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Damage in buffer pixels needs version 4, a buffer's scale version 3.
    self->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
    self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    static constexpr wl_seat_listener kListener{.capabilities = Capabilities,
                                                .name = [](void*, wl_seat*, const char*) {}};
    wl_seat_add_listener(self->seat_, &kListener, self);
  } else if (std::strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0) {
    self->manager_ =
        static_cast<ext_session_lock_manager_v1*>(bind(&ext_session_lock_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto output = std::make_unique<Output>();
    output->name = name;
    // The scale comes with version 2.
    output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    static constexpr wl_output_listener kListener{
        .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                       const char*, int32_t) {},
        .mode = [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
        .done =
            [](void* data, wl_output*) {
              auto* output = static_cast<Output*>(data);
              if (output->surface != nullptr) {
                output->surface->setScale(output->scale);
              }
              output->lock->followFirstOutput();
            },
        .scale = [](void* data, wl_output*,
                    int32_t scale) { static_cast<Output*>(data)->scale = scale; }};
    output->lock = self;
    wl_output_add_listener(output->output, &kListener, output.get());
    self->outputs_.push_back(std::move(output));
    self->place(*self->outputs_.back());
    self->cover(*self->outputs_.back());
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    self->places_ =
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    for (const auto& output : self->outputs_) {
      self->place(*output);
    }
  }
}

void SessionLock::GlobalRemove(void* data, wl_registry* /*registry*/, uint32_t name) {
  auto* self = static_cast<SessionLock*>(data);
  std::erase_if(self->outputs_, [self, name](const auto& output) {
    if (output->name != name) {
      return false;
    }
    if (output->surface.get() == self->shown_) {
      self->shown_ = nullptr;
    }
    return true;
  });
  self->followFirstOutput();
}

void SessionLock::Capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* self = static_cast<SessionLock*>(data);
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (keyboard && self->keyboard_ == nullptr) {
    static constexpr wl_keyboard_listener kListener{.keymap = Keymap,
                                                    .enter = KeyboardEnter,
                                                    .leave = KeyboardLeave,
                                                    .key = Key,
                                                    .modifiers = Modifiers,
                                                    .repeat_info = RepeatInfo};
    self->keyboard_ = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self->keyboard_, &kListener, self);
  } else if (!keyboard && self->keyboard_ != nullptr) {
    wl_keyboard_release(self->keyboard_);
    self->keyboard_ = nullptr;
  }
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (pointer && self->pointer_ == nullptr) {
    static constexpr wl_pointer_listener kListener{.enter = PointerEnter,
                                                   .leave = PointerLeave,
                                                   .motion = Motion,
                                                   .button = Button,
                                                   .axis = Axis,
                                                   .frame = Frame,
                                                   .axis_source = AxisSource,
                                                   .axis_stop = AxisStop,
                                                   .axis_discrete = AxisDiscrete};
    self->pointer_ = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(self->pointer_, &kListener, self);
  } else if (!pointer && self->pointer_ != nullptr) {
    wl_pointer_release(self->pointer_);
    self->pointer_ = nullptr;
  }
}

void SessionLock::Key(void* data, wl_keyboard* /*keyboard*/, uint32_t /*serial*/, uint32_t /*time*/,
                      uint32_t key, uint32_t state) {
  static_cast<SessionLock*>(data)->key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}

void SessionLock::Modifiers(void* data, wl_keyboard* /*keyboard*/, uint32_t /*serial*/,
                            uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  auto* self = static_cast<SessionLock*>(data);
  if (self->keys_ != nullptr) {
    xkb_state_update_mask(self->keys_, depressed, latched, locked, 0, 0, group);
  }
}

// The pointer shows nothing over the lock.
void SessionLock::PointerEnter(void* data, wl_pointer* pointer, uint32_t serial,
                               wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  auto* self = static_cast<SessionLock*>(data);
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  self->pointerOn_ = nullptr;
  for (const auto& output : self->outputs_) {
    if (output->surface != nullptr && output->surface->is(surface)) {
      self->pointerOn_ = output->surface.get();
    }
  }
  self->pointTo(x, y);
}

void SessionLock::PointerLeave(void* data, wl_pointer* /*pointer*/, uint32_t /*serial*/,
                               wl_surface* /*surface*/) {
  static_cast<SessionLock*>(data)->pointerGone();
}

void SessionLock::Motion(void* data, wl_pointer* /*pointer*/, uint32_t /*time*/, wl_fixed_t x,
                         wl_fixed_t y) {
  static_cast<SessionLock*>(data)->pointTo(x, y);
}

// The compositor says where in the surface's own size; the windows over it are in its
// buffer's pixels, the output's.
void SessionLock::pointTo(wl_fixed_t x, wl_fixed_t y) {
  pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)) *
               (pointerOn_ != nullptr ? pointerOn_->scale() : 1);
  hover();
}

// The window over the lock under the pointer, the topmost, and where it shows; null over the
// lock's own window.
QWindow* SessionLock::formAt(QPoint* origin) const {
  if (pointerOn_ == nullptr || pointerOn_ != shown_) {
    return nullptr;
  }
  const auto& overlays = shown_->overlays();
  for (std::size_t i = std::min(overlays.size(), forms_.size()); i-- > 0;) {
    if (QRect(overlays[i].at, overlays[i].image.size()).contains(pointerAt_.toPoint()) &&
        forms_[i] != nullptr) {
      *origin = overlays[i].at;
      return forms_[i]->windowHandle();
    }
  }
  return nullptr;
}

// Motion goes, as on X11, to the window that has the button down, else to the window under
// the pointer, which is told when the pointer comes and goes; Qt draws the hover from that.
// It never reaches the lock's own window: motion does not end the saver.
void SessionLock::hover() {
  if (pressed_ != nullptr) {
    const QPointF at = pointerAt_ - QPointF(pressedAt_);
    QWindowSystemInterface::handleMouseEvent(pressed_, at, pointerAt_, Qt::LeftButton, Qt::NoButton,
                                             QEvent::MouseMove);
    return;
  }
  if (buttonDown_) {
    return;  // on the lock's own window, which keeps the pointer till it is up
  }
  QPoint origin;
  QWindow* now = formAt(&origin);
  const QPointF at = pointerAt_ - QPointF(origin);
  if (now != under_) {
    if (under_ != nullptr) {
      QWindowSystemInterface::handleLeaveEvent(under_);
    }
    under_ = now;
    if (now != nullptr) {
      QWindowSystemInterface::handleEnterEvent(now, at, pointerAt_);
    }
  }
  if (now != nullptr) {
    QWindowSystemInterface::handleMouseEvent(now, at, pointerAt_, Qt::NoButton, Qt::NoButton,
                                             QEvent::MouseMove);
  }
}

// Off the lock's surfaces no button comes up where it went down: the window that had it lets
// go off itself, which clicks nothing.
void SessionLock::pointerGone() {
  pointerOn_ = nullptr;
  if (pressed_ != nullptr) {
    QWindowSystemInterface::handleMouseEvent(pressed_, QPointF(-1, -1), QPointF(-1, -1),
                                             Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
    pressed_ = nullptr;
  }
  buttonDown_ = false;
  hover();
}

void SessionLock::Button(void* data, wl_pointer* /*pointer*/, uint32_t /*serial*/,
                         uint32_t /*time*/, uint32_t /*button*/, uint32_t state) {
  static_cast<SessionLock*>(data)->button(state == WL_POINTER_BUTTON_STATE_PRESSED);
}

void SessionLock::hold(QWidget& window, Rgb background, std::function<void(int, int)> onResized,
                       std::function<void(Input)> onInput) {
  window_ = &window;
  background_ = background;
  onResized_ = std::move(onResized);
  onInput_ = std::move(onInput);
  lock_ = ext_session_lock_manager_v1_lock(manager_);
  static constexpr ext_session_lock_v1_listener kListener{.locked = Locked, .finished = Finished};
  ext_session_lock_v1_add_listener(lock_, &kListener, this);
  for (const auto& output : outputs_) {
    cover(*output);
  }
  notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatch(); });
  // Requests made while handling Qt's events go out before the loop waits.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] {
            wl_display_dispatch_pending(display_);
            showForms();
            flush();
          });
  flush();
}

// Where the output is comes with its next done event.
void SessionLock::place(Output& output) {
  if (places_ == nullptr || output.place != nullptr) {
    return;
  }
  static constexpr zxdg_output_v1_listener kListener{
      .logical_position =
          [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            static_cast<Output*>(data)->x = x;
            static_cast<Output*>(data)->y = y;
          },
      .logical_size = [](void*, zxdg_output_v1*, int32_t, int32_t) {},
      .done = [](void*, zxdg_output_v1*) {},
      .name = [](void*, zxdg_output_v1*, const char*) {},
      .description = [](void*, zxdg_output_v1*, const char*) {}};
  output.place = zxdg_output_manager_v1_get_xdg_output(places_, output.output);
  zxdg_output_v1_add_listener(output.place, &kListener, &output);
}

void SessionLock::cover(Output& output) {
  if (lock_ == nullptr || output.surface != nullptr) {
    return;
  }
  output.surface =
      std::make_unique<LockSurface>(compositor_, shm_, lock_, output.output, background_);
  output.surface->setScale(output.scale);
  followFirstOutput();
}

// The window goes on the first output, the one furthest left and then up,
// and moves when outputs come, go or move.
void SessionLock::followFirstOutput() {
  LockSurface* now = first();
  if (now == shown_) {
    return;
  }
  if (shown_ != nullptr) {
    shown_->setOnResized(nullptr);
    shown_->setOverlays({});
    shown_->clear();
  }
  shown_ = now;
  if (shown_ == nullptr) {
    return;
  }
  shown_->setOnResized([this] { onResized_(shown_->width(), shown_->height()); });
  if (shown_->sized()) {
    onResized_(shown_->width(), shown_->height());
  }
}

LockSurface* SessionLock::first() const {
  const auto found = std::min_element(
      outputs_.begin(), outputs_.end(),
      [](const auto& a, const auto& b) { return std::pair(a->x, a->y) < std::pair(b->x, b->y); });
  return found == outputs_.end() ? nullptr : (*found)->surface.get();
}

void SessionLock::Locked(void* data, ext_session_lock_v1* /*lock*/) {
  static_cast<SessionLock*>(data)->locked_ = true;
}

// Before the lock is held: another locker holds the session, an earlier copy
// of this program say, which this one waits for as on X11. After: the
// compositor gave the screen back on its own.
void SessionLock::Finished(void* data, ext_session_lock_v1* lock) {
  auto* self = static_cast<SessionLock*>(data);
  if (self->locked_) {
    Fail("the Wayland compositor ended the session lock");
  }
  ext_session_lock_v1_destroy(lock);
  self->lock_ = nullptr;
  self->flush();
  if (!EarlierCopyRunning()) {
    Fail("cannot lock the screen: another program holds the Wayland session lock");
  }
  WaitForEarlierCopy();
  EndNow();
}

void SessionLock::Keymap(void* data, wl_keyboard* /*keyboard*/, uint32_t format, int32_t fd,
                         uint32_t size) {
  auto* self = static_cast<SessionLock*>(data);
  void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1
                   ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                   : MAP_FAILED;
  close(fd);
  if (text == MAP_FAILED) {
    return;
  }
  if (self->xkb_ == nullptr) {
    self->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  }
  xkb_keymap* keymap =
      xkb_keymap_new_from_string(self->xkb_, static_cast<const char*>(text),
                                 XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap == nullptr) {
    return;
  }
  xkb_state_unref(self->keys_);
  xkb_keymap_unref(self->keymap_);
  self->keymap_ = keymap;
  self->keys_ = xkb_state_new(keymap);
}

// The window that has the keys: the prompt or a message over the lock, or
// none, and then the lock's own window takes them.
QWindow* SessionLock::keysWindow() const {
  QWidget* active = QApplication::activeWindow();
  return active != nullptr && active != window_ && active->isVisible() ? active->windowHandle()
                                                                       : nullptr;
}

void SessionLock::key(uint32_t key, bool pressed) {
  QWindow* target = keysWindow();
  if (target == nullptr) {
    onInput_(pressed ? Input::KeyDown : Input::KeyUp);
    return;
  }
  if (keys_ == nullptr) {
    return;
  }
  // Wayland's key codes are the kernel's; xkb's are 8 more.
  const xkb_keycode_t code = key + 8;
  const Qt::KeyboardModifiers modifiers = QXkbCommon::modifiers(keys_);
  const int qtKey =
      QXkbCommon::keysymToQtKey(xkb_state_key_get_one_sym(keys_, code), modifiers, keys_, code);
  QWindowSystemInterface::handleKeyEvent(target, pressed ? QEvent::KeyPress : QEvent::KeyRelease,
                                         qtKey, modifiers, QXkbCommon::lookupString(keys_, code));
}

// A click on a window over the lock goes to that window, where it is; any
// other goes to the lock's own window.
void SessionLock::button(bool pressed) {
  buttonDown_ = pressed;
  if (pressed) {
    pressed_ = formAt(&pressedAt_);
  }
  if (pressed_ != nullptr) {
    const QPointF at = pointerAt_ - QPointF(pressedAt_);
    QWindowSystemInterface::handleMouseEvent(
        pressed_, at, pointerAt_, pressed ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton,
        pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease);
  } else if (pressed) {
    onInput_(Input::MouseDown);
  } else {
    onInput_(Input::MouseUp);
    onInput_(Input::Click);
  }
  if (!pressed) {
    pressed_ = nullptr;
    hover();  // the window now under the pointer, should it have moved off the one pressed
  }
}

// The program's other windows show over the middle of the first output, the
// active one on top, drawn again each time the event loop is done, so that
// whatever changed in them shows.
void SessionLock::showForms() {
  if (shown_ == nullptr || !shown_->sized()) {
    return;
  }
  std::vector<QWidget*> windows;
  QWidget* active = QApplication::activeWindow();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != window_ && window->isVisible() && window != active) {
      windows.push_back(window);
    }
  }
  if (active != nullptr && active != window_ && active->isVisible()) {
    windows.push_back(active);
  }
  std::vector<LockSurface::Overlay> overlays;
  forms_.clear();
  for (QWidget* window : windows) {
    QImage image(window->size(), QImage::Format_RGB32);
    window->render(&image);
    const QPoint at((shown_->width() - image.width()) / 2, (shown_->height() - image.height()) / 2);
    overlays.push_back({std::move(image), at});
    forms_.emplace_back(window);
  }
  shown_->setOverlays(std::move(overlays));
  // A window that opens or closes under a pointer at rest is told, as if the pointer had moved.
  QPoint origin;
  if (!buttonDown_ && formAt(&origin) != under_) {
    hover();
  }
}

void SessionLock::paint(const std::vector<Ring>& rings) {
  if (shown_ == nullptr || !shown_->sized()) {
    return;
  }
  for (const Ring& ring : rings) {
    DiscRing(ring.x, ring.y, ring.inner, ring.outer, runs_);
    shown_->fill(runs_, ring.colour);
  }
  shown_->present();
  flush();
}

void SessionLock::dispatch() {
  if (wl_display_dispatch(display_) < 0) {
    Fail("the connection to the Wayland compositor broke");
  }
}

// Whatever is queued reaches the compositor, waiting while its socket is full.
void SessionLock::flush() {
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      Fail("the connection to the Wayland compositor broke");
    }
    pollfd out{.fd = wl_display_get_fd(display_), .events = POLLOUT, .revents = 0};
    poll(&out, 1, -1);
  }
}

// Only once the compositor has answered a later request is the unlock sure
// to be done: a program that ends sooner may leave the screen locked.
void SessionLock::release() {
  if (lock_ == nullptr) {
    return;
  }
  if (locked_) {
    ext_session_lock_v1_unlock_and_destroy(lock_);
  } else {
    ext_session_lock_v1_destroy(lock_);
  }
  lock_ = nullptr;
  // On a queue of its own, so that no other event, a key or a click, is handled meanwhile.
  wl_event_queue* queue = wl_display_create_queue(display_);
  wl_display_roundtrip_queue(display_, queue);
  wl_event_queue_destroy(queue);
}

}  // namespace platform::wayland
