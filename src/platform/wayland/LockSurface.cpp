#include "platform/wayland/LockSurface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ext-session-lock-v1-client.h"

namespace platform::wayland {

namespace {

// Enough for one on the screen, one on its way and one to draw in; the
// compositor gives them back as it is done with them.
constexpr std::size_t kMostBuffers = 3;

std::uint32_t Opaque(Rgb colour) {
  return 0xff000000U | std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b;
}

}  // namespace

struct LockSurface::Buffer {
  LockSurface* owner = nullptr;
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  bool busy = false;
  QRect missing;  // what changed in the picture since this buffer was last brought up to date

  ~Buffer() {
    if (buffer != nullptr) {
      wl_buffer_destroy(buffer);
    }
    if (pixels != nullptr) {
      munmap(pixels, bytes);
    }
  }
};

LockSurface::LockSurface(wl_compositor* compositor, wl_shm* shm, ext_session_lock_v1* lock,
                         wl_output* output, Rgb background)
    : shm_(shm),
      surface_(wl_compositor_create_surface(compositor)),
      lockSurface_(ext_session_lock_v1_get_lock_surface(lock, surface_, output)),
      background_(Opaque(background)) {
  static constexpr ext_session_lock_surface_v1_listener kListener{.configure = Configure};
  ext_session_lock_surface_v1_add_listener(lockSurface_, &kListener, this);
}

LockSurface::~LockSurface() {
  buffers_.clear();
  ext_session_lock_surface_v1_destroy(lockSurface_);
  wl_surface_destroy(surface_);
}

void LockSurface::setOnResized(std::function<void()> onResized) {
  onResized_ = std::move(onResized);
}

void LockSurface::Configure(void* data, ext_session_lock_surface_v1* surface, uint32_t serial,
                            uint32_t width, uint32_t height) {
  auto* self = static_cast<LockSurface*>(data);
  ext_session_lock_surface_v1_ack_configure(surface, serial);
  if (static_cast<int>(width) != self->width_ || static_cast<int>(height) != self->height_) {
    self->resize(static_cast<int>(width), static_cast<int>(height));
    if (self->onResized_) {
      self->onResized_();
    }
  }
  // The acknowledgement takes effect with the next commit.
  if (!self->changed_.isEmpty()) {
    self->present();
  } else {
    wl_surface_commit(self->surface_);
  }
}

void LockSurface::resize(int width, int height) {
  width_ = width;
  height_ = height;
  buffers_.clear();
  picture_.assign(static_cast<std::size_t>(width) * height, background_);
  changed_ = QRect(0, 0, width, height);
}

void LockSurface::clear() {
  std::fill(picture_.begin(), picture_.end(), background_);
  changed_ = QRect(0, 0, width_, height_);
  present();
}

void LockSurface::setOverlays(std::vector<Overlay> overlays) {
  const bool same = std::equal(
      overlays.begin(), overlays.end(), overlays_.begin(), overlays_.end(),
      [](const Overlay& a, const Overlay& b) { return a.at == b.at && a.image == b.image; });
  if (same) {
    return;
  }
  const QRect area(0, 0, width_, height_);
  for (const Overlay& overlay : overlays_) {
    changed_ |= QRect(overlay.at, overlay.image.size()).intersected(area);
  }
  overlays_ = std::move(overlays);
  for (const Overlay& overlay : overlays_) {
    changed_ |= QRect(overlay.at, overlay.image.size()).intersected(area);
  }
  present();
}

void LockSurface::fill(const std::vector<Segment>& runs, Rgb colour) {
  const std::uint32_t pixel = Opaque(colour);
  const QRect area(0, 0, width_, height_);
  for (const Segment& run : runs) {
    const QRect box = QRect(QPoint(run.x1, run.y1), QPoint(run.x2, run.y2)).intersected(area);
    for (int y = box.top(); y <= box.bottom(); ++y) {
      std::uint32_t* row = picture_.data() + static_cast<std::size_t>(y) * width_;
      std::fill(row + box.left(), row + box.right() + 1, pixel);
    }
    changed_ |= box;
  }
}

LockSurface::Buffer* LockSurface::freeBuffer() {
  for (const auto& buffer : buffers_) {
    if (!buffer->busy) {
      return buffer.get();
    }
  }
  if (buffers_.size() == kMostBuffers) {
    return nullptr;
  }
  auto buffer = std::make_unique<Buffer>();
  const int stride = width_ * 4;
  buffer->bytes = static_cast<std::size_t>(stride) * height_;
  const int fd = memfd_create("veltrin-lock", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(buffer->bytes)) != 0) {
    if (fd >= 0) {
      close(fd);
    }
    return nullptr;
  }
  void* pixels = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  buffer->pixels = static_cast<std::uint32_t*>(pixels);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(buffer->bytes));
  buffer->buffer =
      wl_shm_pool_create_buffer(pool, 0, width_, height_, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static constexpr wl_buffer_listener kListener{.release = Release};
  buffer->owner = this;
  wl_buffer_add_listener(buffer->buffer, &kListener, buffer.get());
  buffer->missing = QRect(0, 0, width_, height_);
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void LockSurface::Release(void* data, wl_buffer* /*buffer*/) {
  auto* buffer = static_cast<Buffer*>(data);
  buffer->busy = false;
  LockSurface* owner = buffer->owner;
  if (owner->waitingForBuffer_) {
    owner->present();
  }
}

void LockSurface::present() {
  if (!sized() || changed_.isEmpty()) {
    return;
  }
  for (const auto& buffer : buffers_) {
    buffer->missing |= changed_;
  }
  Buffer* buffer = freeBuffer();
  waitingForBuffer_ = buffer == nullptr;
  if (buffer == nullptr) {
    return;  // once one comes back
  }
  const QRect& missing = buffer->missing;
  for (int y = missing.top(); y <= missing.bottom(); ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * width_ + missing.left();
    std::memcpy(buffer->pixels + start, picture_.data() + start,
                static_cast<std::size_t>(missing.width()) * 4);
  }
  for (const Overlay& overlay : overlays_) {
    const QRect over = QRect(overlay.at, overlay.image.size()).intersected(missing);
    for (int y = over.top(); y <= over.bottom(); ++y) {
      const auto* from =
          reinterpret_cast<const std::uint32_t*>(overlay.image.constScanLine(y - overlay.at.y())) +
          (over.left() - overlay.at.x());
      std::memcpy(buffer->pixels + static_cast<std::size_t>(y) * width_ + over.left(), from,
                  static_cast<std::size_t>(over.width()) * 4);
    }
  }
  buffer->missing = QRect();
  buffer->busy = true;
  wl_surface_attach(surface_, buffer->buffer, 0, 0);
  wl_surface_damage_buffer(surface_, changed_.x(), changed_.y(), changed_.width(),
                           changed_.height());
  wl_surface_commit(surface_);
  changed_ = QRect();
}

}  // namespace platform::wayland
