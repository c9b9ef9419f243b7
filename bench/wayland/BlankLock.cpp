// The Wayland saver's references: a session lock that shows a black buffer on every output and
// wakes on the saver's 10 ms timer to do nothing, or, with --damage, to damage one pixel of the
// first output a tick, the least a drawing client can ask of the compositor.
#include <poll.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "ext-session-lock-v1-client.h"

namespace {

// Binds the compositor's globals, takes the session lock, gives each output found a lock surface
// and then sleeps in poll on the display and a timer. The callbacks get a Client or Output as
// their data pointer and run inside wl_display_roundtrip or wl_display_dispatch on the one thread,
// so main reads the flags they set without locking. Buffers come from configure, not main: a
// surface shows nothing until the compositor has named its size.
struct Client;

struct Output {
  Client* client = nullptr;
  wl_output* output = nullptr;
  wl_surface* surface = nullptr;
  ext_session_lock_surface_v1* lockSurface = nullptr;
  wl_buffer* buffer = nullptr;
};

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  ext_session_lock_manager_v1* manager = nullptr;
  // Held by pointer because the lock-surface listener keeps each Output's address, which must
  // survive the vector growing when another output is announced.
  std::vector<std::unique_ptr<Output>> outputs;
  bool locked = false;
  bool finished = false;
};

void announce(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t /*version*/) {
  auto* client = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Version 4 is the first with wl_surface_damage_buffer, which configure and the tick both use.
    client->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    client->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0) {
    client->manager = static_cast<ext_session_lock_manager_v1*>(
        wl_registry_bind(registry, name, &ext_session_lock_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto output = std::make_unique<Output>();
    output->client = client;
    output->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    client->outputs.push_back(std::move(output));
  }
}
void forget(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
const wl_registry_listener kRegistry{announce, forget};

// A black XRGB buffer of the size the compositor asks for, shared once.
wl_buffer* blackBuffer(wl_shm* shm, int width, int height) {
  // Four bytes a pixel: 1920 by 1080 gives a stride of 7680 and a size of 8294400.
  const int stride = width * 4;
  const int size = stride * height;
  const int fd = memfd_create("blank-lock", MFD_CLOEXEC);
  // Growing the file fills it with zeros, which is black in XRGB, so the memory is never mapped or
  // written here.
  if (fd < 0 || ftruncate(fd, size) != 0) {
    std::perror("BlankLock: buffer");
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland sends its own duplicate of the
  // descriptor, so both can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

void configure(void* data, ext_session_lock_surface_v1* lockSurface, std::uint32_t serial,
               std::uint32_t width, std::uint32_t height) {
  auto* output = static_cast<Output*>(data);
  // The protocol wants the acknowledgement before the commit that answers it.
  ext_session_lock_surface_v1_ack_configure(lockSurface, serial);
  if (output->buffer == nullptr) {
    output->buffer =
        blackBuffer(output->client->shm, static_cast<int>(width), static_cast<int>(height));
  }
  wl_surface_attach(output->surface, output->buffer, 0, 0);
  // Covers the whole buffer whatever its size; the compositor clips the excess.
  wl_surface_damage_buffer(output->surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(output->surface);
}
const ext_session_lock_surface_v1_listener kLockSurface{configure};

void locked(void* data, ext_session_lock_v1* /*lock*/) {
  static_cast<Client*>(data)->locked = true;
}
// Comes instead of locked when the lock is refused, or after it when the compositor ends the lock,
// so both loops in main test the flag.
void finished(void* data, ext_session_lock_v1* /*lock*/) {
  static_cast<Client*>(data)->finished = true;
}
const ext_session_lock_v1_listener kLock{locked, finished};

}  // namespace

int main(int argc, char** argv) {
  const bool damage = argc > 1 && std::strcmp(argv[1], "--damage") == 0;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "BlankLock: cannot connect to the Wayland display\n");
    return 1;
  }
  Client client;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &client);
  // Waits until the server has answered, by which time announce has seen the globals tested below.
  wl_display_roundtrip(display);
  if (client.manager == nullptr || client.compositor == nullptr || client.shm == nullptr ||
      client.outputs.empty()) {
    std::fprintf(stderr, "BlankLock: the compositor offers no session lock\n");
    return 1;
  }
  ext_session_lock_v1* lock = ext_session_lock_manager_v1_lock(client.manager);
  ext_session_lock_v1_add_listener(lock, &kLock, &client);
  for (const auto& output : client.outputs) {
    output->surface = wl_compositor_create_surface(client.compositor);
    output->lockSurface =
        ext_session_lock_v1_get_lock_surface(lock, output->surface, output->output);
    ext_session_lock_surface_v1_add_listener(output->lockSurface, &kLockSurface, output.get());
  }
  // The configure events are handled here too, as a compositor may hold back locked until the
  // surfaces have content.
  while (!client.locked && !client.finished && wl_display_dispatch(display) >= 0) {
  }
  if (!client.locked) {
    std::fprintf(stderr, "BlankLock: the compositor refused the lock\n");
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);

  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  // Interval first, then the first expiry: both 10,000,000 ns, so 100 ticks a second.
  const itimerspec tick{{0, 10'000'000}, {0, 10'000'000}};
  timerfd_settime(timer, 0, &tick, nullptr);
  const Output* first = client.outputs.front().get();
  pollfd fds[2]{{wl_display_get_fd(display), POLLIN, 0}, {timer, POLLIN, 0}};
  // Runs until killed, as the saver does without input.
  while (!client.finished) {
    // Requests queued by the last pass would otherwise stay in the client's buffer while poll
    // sleeps.
    wl_display_flush(display);
    if (poll(fds, 2, -1) < 0) {
      break;
    }
    if ((fds[0].revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) {
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t expirations = 0;
      // Reading resets the count, without which poll would return at once for ever. Late ticks
      // merge: after a 35 ms stall it reads 3, and one pixel is damaged once.
      if (read(timer, &expirations, sizeof expirations) != sizeof expirations) {
        break;
      }
      if (damage && first->buffer != nullptr) {
        wl_surface_attach(first->surface, first->buffer, 0, 0);
        wl_surface_damage_buffer(first->surface, 0, 0, 1, 1);
        wl_surface_commit(first->surface);
      }
    }
  }
  return 1;
}
