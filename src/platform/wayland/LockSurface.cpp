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
// A list of changed runs longer than this, such as a buffer's that sat unused
// for many frames, is cheaper kept as its bounding box.
constexpr std::size_t kMostRuns = 16384;
constexpr int kBand = 64;  // rows, for the damage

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
  // What changed in the picture since this buffer was last brought up to date.
  std::vector<Change> missing;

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
  if (frame_ != nullptr) {
    wl_callback_destroy(frame_);
  }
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
  if (static_cast<int>(width) != self->sizeWidth_ ||
      static_cast<int>(height) != self->sizeHeight_) {
    self->sizeWidth_ = static_cast<int>(width);
    self->sizeHeight_ = static_cast<int>(height);
    self->resize();
  }
  // The acknowledgement takes effect with the next commit, which for a new size must bring a
  // buffer of that size, whatever the frame.
  if (!self->changed_.empty()) {
    self->send();
  } else {
    wl_surface_commit(self->surface_);
  }
}

void LockSurface::setScale(int scale) {
  if (scale == scale_ || scale < 1) {
    return;
  }
  scale_ = scale;
  if (sized()) {
    resize();
    send();
  }
}

// The buffers follow the size and the scale; the surface keeps the size either way.
void LockSurface::resize() {
  width_ = sizeWidth_ * scale_;
  height_ = sizeHeight_ * scale_;
  buffers_.clear();
  picture_.assign(static_cast<std::size_t>(width_) * height_, background_);
  changed_.assign(1, {QRect(0, 0, width_, height_)});
  if (onResized_) {
    onResized_();
  }
}

void LockSurface::clear() {
  std::fill(picture_.begin(), picture_.end(), background_);
  changed_.assign(1, {QRect(0, 0, width_, height_)});
  present();
}

void LockSurface::touch(const QRect& area, std::uint32_t pixel) {
  if (!area.isEmpty()) {
    changed_.push_back({area, pixel});
    Bound(changed_);
  }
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
    touch(QRect(overlay.at, overlay.image.size()).intersected(area));
  }
  overlays_ = std::move(overlays);
  for (const Overlay& overlay : overlays_) {
    touch(QRect(overlay.at, overlay.image.size()).intersected(area));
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
    touch(box, pixel);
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
  buffer->missing.assign(1, {QRect(0, 0, width_, height_)});
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void LockSurface::Bound(std::vector<Change>& changes) {
  if (changes.size() > kMostRuns) {
    QRect box;
    for (const Change& change : changes) {
      box |= change.area;
    }
    changes.assign(1, {box});
  }
}

// The compositor's damage: each request costs it more than the pixels do, so the runs go as
// few boxes, one for the runs near each other within each band of kBand rows: a ring takes
// a box or two a band, little more than its own pixels.
std::vector<QRect> LockSurface::Damage(const std::vector<Change>& changes) {
  std::vector<QRect> boxes;
  for (const Change& change : changes) {
    const QRect& run = change.area;
    for (int top = run.top(); top <= run.bottom(); top = (top / kBand + 1) * kBand) {
      const QRect piece(QPoint(run.left(), top),
                        QPoint(run.right(), std::min(run.bottom(), (top / kBand + 1) * kBand - 1)));
      // A ring's runs come line by line, so the box a piece joins is most often a recent one.
      const auto near = std::find_if(boxes.rbegin(), boxes.rend(), [&](const QRect& box) {
        return box.top() / kBand == top / kBand && piece.left() <= box.right() + kBand &&
               piece.right() + kBand >= box.left();
      });
      if (near != boxes.rend()) {
        *near |= piece;
      } else {
        boxes.push_back(piece);
      }
    }
  }
  return boxes;
}

void LockSurface::Release(void* data, wl_buffer* /*buffer*/) {
  auto* buffer = static_cast<Buffer*>(data);
  buffer->busy = false;
  buffer->owner->present();  // when it waited for a buffer
}

void LockSurface::FrameDone(void* data, wl_callback* callback, uint32_t /*time*/) {
  auto* self = static_cast<LockSurface*>(data);
  wl_callback_destroy(callback);
  self->frame_ = nullptr;
  self->present();
}

// Once a frame: what changed while the compositor draws one goes with the next, so that
// the picture keeps up with every tick however few of them the screen shows.
void LockSurface::present() {
  if (frame_ == nullptr) {
    send();
  }
}

void LockSurface::send() {
  if (!sized() || changed_.empty()) {
    return;
  }
  Buffer* buffer = freeBuffer();
  if (buffer == nullptr) {
    return;  // once one comes back
  }
  for (const auto& each : buffers_) {
    each->missing.insert(each->missing.end(), changed_.begin(), changed_.end());
    Bound(each->missing);
  }
  // The runs are filled as the picture was, which saves reading them back from it.
  for (const auto& [run, pixel] : buffer->missing) {
    const auto width = static_cast<std::size_t>(run.width());
    for (int y = run.top(); y <= run.bottom(); ++y) {
      const std::size_t start = static_cast<std::size_t>(y) * width_ + run.left();
      if (pixel != 0) {
        std::fill_n(buffer->pixels + start, width, pixel);
      } else {
        std::memcpy(buffer->pixels + start, picture_.data() + start, width * 4);
      }
    }
    for (const Overlay& overlay : overlays_) {
      const QRect over = QRect(overlay.at, overlay.image.size()).intersected(run);
      for (int y = over.top(); y <= over.bottom(); ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(
                               overlay.image.constScanLine(y - overlay.at.y())) +
                           (over.left() - overlay.at.x());
        std::memcpy(buffer->pixels + static_cast<std::size_t>(y) * width_ + over.left(), from,
                    static_cast<std::size_t>(over.width()) * 4);
      }
    }
  }
  buffer->missing.clear();
  buffer->busy = true;
  if (scale_ != sentScale_) {
    wl_surface_set_buffer_scale(surface_, scale_);
    sentScale_ = scale_;
  }
  wl_surface_attach(surface_, buffer->buffer, 0, 0);
  for (const QRect& box : Damage(changed_)) {
    wl_surface_damage_buffer(surface_, box.x(), box.y(), box.width(), box.height());
  }
  if (frame_ == nullptr) {
    static constexpr wl_callback_listener kListener{.done = FrameDone};
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &kListener, this);
  }
  wl_surface_commit(surface_);
  changed_.clear();
}

}  // namespace platform::wayland
