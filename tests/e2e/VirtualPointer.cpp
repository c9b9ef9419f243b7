// A pointer of its own on the compositor named by WAYLAND_DISPLAY, for the tests: `click`
// presses and lets go of the left button, `click X Y WIDTH HEIGHT` does so at (X, Y) of the
// outputs' layout, WIDTH by HEIGHT, `move DX DY` moves by that much, and `move X Y WIDTH HEIGHT`
// moves to (X, Y) of the layout. `plug FD` keeps its pointer in the seat till it is killed, and
// writes a line to FD once it is there; `plug FD X Y WIDTH HEIGHT` also holds the button down
// at (X, Y).
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "virtual-pointer-client.h"

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

void GlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

}  // namespace

int main(int argc, char** argv) {
  const bool clickAt = argc == 6 && std::strcmp(argv[1], "click") == 0;
  const bool click = clickAt || (argc == 2 && std::strcmp(argv[1], "click") == 0);
  const bool moveTo = argc == 6 && std::strcmp(argv[1], "move") == 0;
  const bool move = moveTo || (argc == 4 && std::strcmp(argv[1], "move") == 0);
  const bool pressAt = argc == 7 && std::strcmp(argv[1], "plug") == 0;
  const bool plug = pressAt || (argc == 3 && std::strcmp(argv[1], "plug") == 0);
  if (!click && !move && !plug) {
    std::fputs(
        "usage: virtual_pointer click [X Y WIDTH HEIGHT] | move (DX DY | X Y WIDTH HEIGHT) | "
        "plug FD [X Y WIDTH HEIGHT]\n",
        stderr);
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("virtual_pointer: no compositor\n", stderr);
    return 1;
  }
  Globals globals;
  static constexpr wl_registry_listener kListener{.global = Global, .global_remove = GlobalRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &globals);
  wl_display_roundtrip(display);
  if (globals.manager == nullptr) {
    std::fputs("virtual_pointer: the compositor offers no virtual pointer\n", stderr);
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
  wl_display_roundtrip(display);
  // Clients learn of the new pointer and ask for it; what comes sooner is lost, as with wtype.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (clickAt || moveTo || pressAt) {
    const int first = pressAt ? 3 : 2;
    const auto number = [&](int i) { return static_cast<uint32_t>(std::atoi(argv[first + i])); };
    zwlr_virtual_pointer_v1_motion_absolute(pointer, 0, number(0), number(1), number(2), number(3));
    zwlr_virtual_pointer_v1_frame(pointer);
  }
  if (move && !moveTo) {
    zwlr_virtual_pointer_v1_motion(pointer, 0, wl_fixed_from_int(std::atoi(argv[2])),
                                   wl_fixed_from_int(std::atoi(argv[3])));
  } else if (click || pressAt) {
    zwlr_virtual_pointer_v1_button(pointer, 0, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    if (click) {
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, 1, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    }
  }
  zwlr_virtual_pointer_v1_frame(pointer);
  if (plug) {
    const int ready = std::atoi(argv[2]);
    if (wl_display_roundtrip(display) < 0 || write(ready, "plugged\n", 8) != 8) {
      return 1;
    }
    close(ready);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 1;
  }
  const bool sent = wl_display_roundtrip(display) >= 0;
  // The trimmed protocol has no destructor requests: the compositor drops them with the client.
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pointer));
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals.manager));
  if (globals.seat != nullptr) {
    wl_seat_destroy(globals.seat);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return sent ? 0 : 1;
}
