#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DiscSpans.h"
#include "platform/Rgb.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_output;
struct wl_shm;
struct wl_surface;
struct ext_session_lock_surface_v1;
struct ext_session_lock_v1;

namespace platform::wayland {

// What the compositor shows on one output while the session is locked: a
// surface of the size it asks for, in the output's own pixels, filled with a
// background, on which runs of pixels can be painted. The picture is kept
// here and copied into shared memory buffers; a buffer the compositor has
// given back is used again, with only the runs that changed since it was last
// shown copied into it. It is sent at most once a frame of the output: the
// runs painted meanwhile go with the next.
class LockSurface {
 public:
  LockSurface(wl_compositor* compositor, wl_shm* shm, ext_session_lock_v1* lock, wl_output* output,
              Rgb background);
  ~LockSurface();
  LockSurface(const LockSurface&) = delete;
  LockSurface& operator=(const LockSurface&) = delete;
  LockSurface(LockSurface&&) = delete;
  LockSurface& operator=(LockSurface&&) = delete;

  // Called once the compositor has given the surface a size (and again when it
  // changes it): the surface is then blank, and whoever draws on it draws again.
  void setOnResized(std::function<void()> onResized);
  [[nodiscard]] bool sized() const { return width_ > 0; }
  [[nodiscard]] bool is(const wl_surface* surface) const { return surface == surface_; }
  // In the buffer's pixels: the compositor's size times the output's scale.
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  // The output's whole scale (wl_output.scale), which resizes a sized surface.
  void setScale(int scale);
  [[nodiscard]] int scale() const { return scale_; }

  // A window shown over the picture, such as the password prompt.
  struct Overlay {
    QImage image;  // QImage::Format_RGB32
    QPoint at;
  };
  // What shows over the picture from now on, the topmost last.
  void setOverlays(std::vector<Overlay> overlays);
  [[nodiscard]] const std::vector<Overlay>& overlays() const { return overlays_; }

  void fill(const std::vector<Segment>& runs, Rgb colour);
  void clear();  // to the background, and sent
  // Sends what changed to the compositor, now or at the end of the frame.
  void present();

 private:
  struct Buffer;
  // What changed in the picture: a run filled with one pixel, which a buffer can fill alike,
  // or, with a pixel of 0 (the picture's are opaque), an area to copy from the picture.
  struct Change {
    QRect area;
    std::uint32_t pixel = 0;
  };
  static void Bound(std::vector<Change>& changes);
  static std::vector<QRect> Damage(const std::vector<Change>& changes);
  static void Configure(void* data, ext_session_lock_surface_v1* surface, uint32_t serial,
                        uint32_t width, uint32_t height);
  static void Release(void* data, wl_buffer* buffer);
  static void FrameDone(void* data, wl_callback* callback, uint32_t time);
  void resize();
  void send();
  void touch(const QRect& area, std::uint32_t pixel = 0);
  Buffer* freeBuffer();

  wl_shm* shm_;
  wl_surface* surface_;
  ext_session_lock_surface_v1* lockSurface_;
  std::uint32_t background_;
  std::function<void()> onResized_;
  int sizeWidth_ = 0;  // as the compositor asks, before the scale
  int sizeHeight_ = 0;
  int scale_ = 1;
  int sentScale_ = 1;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> picture_;
  std::vector<Overlay> overlays_;
  std::vector<Change> changed_;  // since the last buffer was sent
  std::vector<std::unique_ptr<Buffer>> buffers_;
  wl_callback* frame_ = nullptr;  // the end of the frame the last buffer went to
};

}  // namespace platform::wayland
