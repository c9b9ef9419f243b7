#include "platform/x11/X11.h"

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/PixelValue.h"
#include "platform/x11/Xcb.h"

namespace platform::x11 {

xcb_connection_t* Connection() {
  const auto* native =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return native != nullptr ? native->connection() : nullptr;
}

int DefaultScreen() {
  // As Qt's own connection chose it, from the display's name.
  static const int number = [] {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    const bool parsed = xcb_parse_display(nullptr, &host, &display, &screen) != 0;
    std::free(host);
    return parsed ? screen : 0;
  }();
  return number;
}

xcb_screen_t* Screen(xcb_connection_t* c) {
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < DefaultScreen() && roots.rem > 1; ++i) {
    xcb_screen_next(&roots);
  }
  return roots.data;
}

namespace {

xcb_atom_t Atom(xcb_connection_t* c, std::string_view name) {
  auto reply = Own(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The root visual's channel masks; they do not change while the program runs.
ChannelMasks MasksOf(xcb_connection_t* c) {
  const xcb_screen_t* screen = Screen(c);
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem != 0;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
         xcb_visualtype_next(&visuals)) {
      const xcb_visualtype_t* v = visuals.data;
      if (v->visual_id == screen->root_visual) {
        return {v->red_mask, v->green_mask, v->blue_mask};
      }
    }
  }
  return {};
}

std::uint32_t Pixel(xcb_connection_t* c, Rgb colour) {
  static const ChannelMasks masks = MasksOf(c);
  return PixelValue(colour, masks);
}

std::string Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  auto reply = Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  if (!reply || reply->format != 8) {
    return {};
  }
  return {static_cast<const char*>(xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
  auto reply = Own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!reply) {
    return {};
  }
  const xcb_window_t* first = xcb_query_tree_children(reply.get());
  return {first, first + xcb_query_tree_children_length(reply.get())};
}

xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t window) {
  auto reply = Own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  return reply ? reply->parent : xcb_window_t{XCB_NONE};
}

// The child of `top` (or of the root) that holds `window`: its window manager's frame, or the
// window itself without one.
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t top, xcb_window_t window) {
  const xcb_window_t root = Screen(c)->root;
  for (xcb_window_t parent = ParentOf(c, window);
       parent != XCB_NONE && parent != top && parent != root; parent = ParentOf(c, window)) {
    window = parent;
  }
  return window;
}

// The Composite overlay while the program holds it.
xcb_window_t overlay = XCB_NONE;
// The server gives every overlay it makes the same id, and one that another client (or this
// one, looking into it) made and let go just before the program took its own is news that
// still comes after: the number of the request that took it tells the two apart.
std::uint16_t overlayTakenAt = 0;

// Whether news that the server sent after the request `sequence` is of the overlay held now.
bool IsOverlay(xcb_window_t window, std::uint16_t sequence) {
  return overlay != XCB_NONE && window == overlay &&
         static_cast<std::int16_t>(sequence - overlayTakenAt) >= 0;
}

bool HasOverlay(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
  if (composite == nullptr || composite->present == 0) {
    return false;
  }
  // The overlay came with version 0.3.
  auto version =
      Own(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 3), nullptr));
  return version && (version->major_version > 0 || version->minor_version >= 3);
}

xcb_window_t LayerOf(xcb_connection_t* c) {
  return overlay != XCB_NONE ? overlay : Screen(c)->root;
}

bool IsOwn(xcb_connection_t* c, xcb_window_t window) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

// A compositor may cut the overlay's bounding shape; its input shape is the compositor's to
// keep empty, so that the pointer goes through to the windows it draws.
void Unshape(xcb_connection_t* c, xcb_window_t window, bool inputToo) {
  xcb_shape_select_input(c, window, 1);
  xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
  if (inputToo) {
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_CLIP, window, 0, 0, XCB_NONE);
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_NONE);
  }
}

xcb_window_t TakeLayer(xcb_connection_t* c) {
  if (overlay != XCB_NONE) {
    return overlay;
  }
  const xcb_window_t root = Screen(c)->root;
  if (!HasOverlay(c)) {
    return root;
  }
  const auto request = xcb_composite_get_overlay_window(c, root);
  auto taken = Own(xcb_composite_get_overlay_window_reply(c, request, nullptr));
  if (!taken || taken->overlay_win == XCB_NONE) {
    return root;
  }
  overlay = taken->overlay_win;
  overlayTakenAt = static_cast<std::uint16_t>(request.sequence);
  // Told when it is unmapped or cut, and when a compositor puts a window of its own in it.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, overlay, XCB_CW_EVENT_MASK, &mask);
  Unshape(c, overlay, false);
  return overlay;
}

// Any client may hand a window to the window manager; this takes it back, so
// that the next map is not the window manager's to answer.
void Bypass(xcb_connection_t* c, xcb_window_t window) {
  const std::uint32_t bypass = 1;
  xcb_change_window_attributes(c, window, XCB_CW_OVERRIDE_REDIRECT, &bypass);
}

void Raise(xcb_connection_t* c, xcb_window_t window) {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void PutBelow(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling) {
  const std::array<std::uint32_t, 2> values{sibling, XCB_STACK_MODE_BELOW};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values.data());
}

}  // namespace

void SkipTaskbar(WId window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const std::array<xcb_atom_t, 2> states{Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                         Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window),
                      Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, states.size(), states.data());
}

void ShowOnEveryDesktop(WId window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const std::uint32_t everyDesktop = 0xFFFFFFFF;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                      Atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
}

void SetBackground(WId window, Rgb colour) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const std::uint32_t pixel = Pixel(c, colour);
  xcb_change_window_attributes(c, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &pixel);
}

void Draw(WId window, Rgb colour, std::span<const Segment> runs) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || runs.empty()) {
    return;
  }
  static xcb_gcontext_t gc = 0;
  static std::uint32_t gcPixel = 0;
  static std::vector<xcb_segment_t> segments;  // kept to spare an allocation each tick
  const auto drawable = static_cast<xcb_window_t>(window);
  const std::uint32_t pixel = Pixel(c, colour);
  if (gc == 0) {
    // Thin lines with butt caps: a level or upright segment is exactly the
    // pixels from one end to the other, and the server draws such a segment
    // for less than a rectangle.
    gc = xcb_generate_id(c);
    const std::array<std::uint32_t, 2> values{pixel, 0};
    xcb_create_gc(c, gc, drawable, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values.data());
  } else if (pixel != gcPixel) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
  }
  gcPixel = pixel;
  segments.clear();
  for (const Segment& r : runs) {
    segments.push_back({static_cast<std::int16_t>(r.x1), static_cast<std::int16_t>(r.y1),
                        static_cast<std::int16_t>(r.x2), static_cast<std::int16_t>(r.y2)});
  }
  xcb_poly_segment(c, drawable, gc, static_cast<std::uint32_t>(segments.size()), segments.data());
}

bool TopLevelTitled(std::string_view title) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return false;
  }
  const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
  auto titled = [&](xcb_window_t w) {
    return Property(c, w, XCB_ATOM_WM_NAME) == title || Property(c, w, netName) == title;
  };
  const xcb_window_t root = Screen(c)->root;
  std::vector<xcb_window_t> tops = Children(c, root);
  // The server leaves the overlay out of the root's children. Asking for it makes it where no
  // client holds it, and letting it go at once unmakes it again.
  if (HasOverlay(c)) {
    auto held = Own(xcb_composite_get_overlay_window_reply(
        c, xcb_composite_get_overlay_window(c, root), nullptr));
    xcb_composite_release_overlay_window(c, root);
    if (held) {
      const std::vector<xcb_window_t> inside = Children(c, held->overlay_win);
      tops.insert(tops.end(), inside.begin(), inside.end());
    }
  }
  // A window manager puts each top-level window inside a frame of its own.
  for (xcb_window_t top : tops) {
    if (titled(top)) {
      return true;
    }
    for (xcb_window_t client : Children(c, top)) {
      if (titled(client)) {
        return true;
      }
    }
  }
  return false;
}

void Flush() {
  if (xcb_connection_t* c = Connection()) {
    xcb_flush(c);
  }
}

void Sync() {
  if (xcb_connection_t* c = Connection()) {
    Own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
}

}  // namespace platform::x11

namespace platform::x11 {

namespace {
// Whether every keyboard and pointer follows its master. Another client may grab one alone
// (XIGrabDevice), or float it (xinput float), and what it sends then goes past the grabs on
// the masters, to that client. Either way the server lists it as floating.
bool DevicesAttached(xcb_connection_t* c) {
  static std::once_flag announced;
  std::call_once(announced, [c] {
    // The server answers the extension's version 2 requests once the client has asked for it.
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
  });
  auto devices = Own(xcb_input_xi_query_device_reply(
      c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
  if (!devices) {
    // No such extension, and no device can be taken apart either; with it, a failed answer
    // tells nothing, and the grab is asked for again.
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    return input != nullptr && input->present == 0;
  }
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem != 0;
       xcb_input_xi_device_info_next(&it)) {
    if (it.data->type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE && it.data->enabled != 0) {
      return false;
    }
  }
  return true;
}
}  // namespace

Grabs GrabInput(WId keys) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return {true, true, true};
  }
  // On the root, with owner events: the program's own windows still get their events.
  const xcb_window_t root = Screen(c)->root;
  const auto keyboard =
      xcb_grab_keyboard(c, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  const auto pointer = xcb_grab_pointer(
      c, 1, root,
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  TakeFocus(keys);
  auto taken = [](auto reply) { return reply && reply->status == XCB_GRAB_STATUS_SUCCESS; };
  Grabs grabs;
  grabs.keyboard = taken(Own(xcb_grab_keyboard_reply(c, keyboard, nullptr)));
  grabs.pointer = taken(Own(xcb_grab_pointer_reply(c, pointer, nullptr)));
  grabs.devices = DevicesAttached(c);
  return grabs;
}

void TakeFocus(WId keys) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  // A window not yet mapped cannot take the focus: an error, and the keys go to the root,
  // where the grabs keep them the program's.
  const auto focus = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT,
                                                 static_cast<xcb_window_t>(keys), XCB_CURRENT_TIME);
  xcb_discard_reply(c, focus.sequence);
  xcb_flush(c);
}

Focus InputFocus() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return {};
  }
  auto reply = Own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return reply ? Focus{reply->focus, reply->revert_to} : Focus{};
}

void GiveFocus(const Focus& focus) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || focus.window == XCB_NONE) {
    return;
  }
  // An error, for a window gone meanwhile, is only a focus not given back.
  const auto given = xcb_set_input_focus_checked(
      c, focus.revertTo, static_cast<xcb_window_t>(focus.window), XCB_CURRENT_TIME);
  xcb_discard_reply(c, given.sequence);
  xcb_flush(c);
}

void Map(WId window) {
  if (xcb_connection_t* c = Connection()) {
    Bypass(c, static_cast<xcb_window_t>(window));
    xcb_map_window(c, static_cast<xcb_window_t>(window));
    xcb_flush(c);
  }
}

namespace {
void Reparent(xcb_connection_t* c, WId window, xcb_window_t parent, int x, int y) {
  Bypass(c, static_cast<xcb_window_t>(window));
  xcb_reparent_window(c, static_cast<xcb_window_t>(window), parent, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y));
  xcb_flush(c);
}

}  // namespace

void PutInLayer(WId window, int x, int y) {
  if (xcb_connection_t* c = Connection()) {
    Reparent(c, window, TakeLayer(c), x, y);
  }
}

void PutInLayer(WId window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const xcb_window_t root = Screen(c)->root;
  auto at = Own(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(window), root, 0, 0), nullptr));
  // The overlay lies at the root's corner.
  Reparent(c, window, TakeLayer(c), at ? at->dst_x : 0, at ? at->dst_y : 0);
}

void PutOnRoot(WId window, int x, int y) {
  if (xcb_connection_t* c = Connection()) {
    Reparent(c, window, Screen(c)->root, x, y);
  }
}

void LeaveLayer() {
  xcb_connection_t* c = Connection();
  if (c == nullptr || overlay == XCB_NONE) {
    return;
  }
  // The last client to let the overlay go takes with it the windows still inside.
  for (const xcb_window_t child : Children(c, overlay)) {
    if (!IsOwn(c, child)) {
      continue;
    }
    auto geometry = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr));
    xcb_unmap_window(c, child);
    xcb_reparent_window(c, child, Screen(c)->root, geometry ? geometry->x : 0,
                        geometry ? geometry->y : 0);
  }
  xcb_composite_release_overlay_window(c, Screen(c)->root);
  overlay = XCB_NONE;
  xcb_flush(c);
}

void RestoreLayer() {
  xcb_connection_t* c = Connection();
  if (c == nullptr || overlay == XCB_NONE) {
    return;
  }
  xcb_map_window(c, overlay);
  Unshape(c, overlay, false);
  xcb_flush(c);
}

void HandPointerEvent(const QByteArray& eventType, void* message) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || overlay == XCB_NONE || eventType != "xcb_generic_event_t") {
    return;
  }
  const std::uint8_t type = static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80;
  if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE && type != XCB_MOTION_NOTIFY) {
    return;
  }
  // The three events share one layout.
  auto* e = static_cast<xcb_button_press_event_t*>(message);
  const xcb_window_t root = Screen(c)->root;
  // Down from the overlay to the deepest window under the pointer, as the server goes.
  xcb_window_t window = overlay;
  std::int16_t x = 0;
  std::int16_t y = 0;
  for (;;) {
    auto reply = Own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, root, window, e->root_x, e->root_y), nullptr));
    if (!reply) {
      return;
    }
    x = reply->dst_x;
    y = reply->dst_y;
    if (reply->child == XCB_NONE) {
      break;
    }
    window = reply->child;
  }
  if (window == overlay || window == e->event || !IsOwn(c, window)) {
    return;
  }
  e->event = window;
  e->event_x = x;
  e->event_y = y;
  e->child = XCB_NONE;
}

void Unshape(WId window) {
  if (xcb_connection_t* c = Connection()) {
    Unshape(c, static_cast<xcb_window_t>(window), true);
    xcb_flush(c);
  }
}

void Place(WId window, int x, int y, int width, int height) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const std::array<std::uint32_t, 4> values{
      static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  xcb_configure_window(c, static_cast<xcb_window_t>(window),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values.data());
  xcb_flush(c);
}

namespace {
// KeepOnTop among the children of `parent`: only siblings can be stacked against each other.
bool KeepOnTopIn(xcb_connection_t* c, xcb_window_t parent, std::span<const WId> lock,
                 std::span<const WId> ours) {
  const std::vector<xcb_window_t> stack = Children(c, parent);
  // Bottom to top, as the parent's children come: the lock's windows, then ours.
  std::vector<xcb_window_t> wanted;
  std::size_t lockCount = 0;
  const auto want = [&](xcb_window_t w) {
    if (std::find(stack.begin(), stack.end(), w) == stack.end()) {
      return false;
    }
    wanted.push_back(w);
    return true;
  };
  for (const WId w : lock) {
    lockCount += want(static_cast<xcb_window_t>(w)) ? 1 : 0;
  }
  for (const WId w : ours) {
    want(TopLevelOf(c, parent, static_cast<xcb_window_t>(w)));
  }
  auto lowest = stack.end();
  for (const xcb_window_t w : wanted) {
    lowest = std::min(lowest, std::find(stack.begin(), stack.end(), w));
  }
  if (lowest == stack.end() || lockCount == 0) {
    return false;
  }
  std::vector<xcb_get_window_attributes_cookie_t> above;
  for (auto w = lowest + 1; w != stack.end(); ++w) {
    if (std::find(wanted.begin(), wanted.end(), *w) == wanted.end()) {
      above.push_back(xcb_get_window_attributes(c, *w));
    }
  }
  // No window manager holds the lock's windows, so they go above whatever is
  // shown there, managed or not. Other clients' windows stay where they are:
  // a client whose window is moved may move it back, where one that is only
  // covered has nothing to answer.
  bool covered = false;
  for (const auto& cookie : above) {
    auto attributes = Own(xcb_get_window_attributes_reply(c, cookie, nullptr));
    covered = covered || (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE);
  }
  // The program's other windows follow each other above the lock's, which
  // may come in any order.
  std::vector<xcb_window_t> now;
  std::copy_if(lowest, stack.end(), std::back_inserter(now), [&](xcb_window_t w) {
    return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
  });
  const auto lockEnd = wanted.begin() + static_cast<std::ptrdiff_t>(lockCount);
  const bool inOrder = now.size() == wanted.size() &&
                       std::is_permutation(now.begin(), now.begin() + (lockEnd - wanted.begin()),
                                           wanted.begin(), lockEnd) &&
                       std::equal(lockEnd, wanted.end(), now.begin() + (lockEnd - wanted.begin()));
  if (covered || !inOrder) {
    // From the top down, each below the one before: none of them covers
    // another of them on the way, so none needs to be drawn again.
    Raise(c, wanted.back());
    for (auto w = wanted.rbegin() + 1; w != wanted.rend(); ++w) {
      PutBelow(c, *w, *(w - 1));
    }
  }
  return covered;
}
}  // namespace

bool KeepOnTop(std::span<const WId> lock, std::span<const WId> ours) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || lock.empty()) {
    return false;
  }
  const xcb_window_t layer = LayerOf(c);
  bool covered = KeepOnTopIn(c, layer, lock, ours);
  if (const xcb_window_t root = Screen(c)->root; layer != root) {
    covered = KeepOnTopIn(c, root, lock, {}) || covered;
  }
  xcb_flush(c);
  return covered;
}

void WatchTopLevels() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const xcb_window_t root = Screen(c)->root;
  // The mask replaces the one this client set before, so it keeps Qt's.
  auto attributes =
      Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
  if (!attributes) {
    return;
  }
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
}

QSize RootSize() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return {};
  }
  // Asked afresh: the size the connection was given at its start is out of date.
  auto geometry = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, Screen(c)->root), nullptr));
  return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

bool SentByClient(const QByteArray& eventType, const void* message) {
  if (eventType != "xcb_generic_event_t") {
    return false;
  }
  // The server marks what a client sent with the top bit of the type.
  const std::uint8_t type = static_cast<const xcb_generic_event_t*>(message)->response_type;
  switch (type & ~0x80) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
      return (type & 0x80) != 0;
    default:
      return false;
  }
}

bool Readdress(const QByteArray& eventType, void* message, WId keys) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || eventType != "xcb_generic_event_t") {
    return false;
  }
  auto* event = static_cast<xcb_generic_event_t*>(message);
  const auto kind = event->response_type & ~0x80;
  if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) {
    return false;
  }
  // Press and release share their layout.
  auto* key = static_cast<xcb_key_press_event_t*>(message);
  if (key->event != Screen(c)->root) {
    return false;
  }
  key->event = static_cast<xcb_window_t>(keys);
  key->child = XCB_NONE;
  return true;
}

namespace {
// Whether the event is another copy than its parent's, of those the window and its parents
// get: the root's, or the overlay's for a window in it.
template <class Event>
bool Copy(const Event* e) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return true;
  }
  const bool inOverlay = IsOverlay(e->event, e->sequence) && e->window != overlay;
  return e->event != Screen(c)->root && !inOverlay;
}
}  // namespace

WindowNews Decode(const QByteArray& eventType, const void* message) {
  using Kind = WindowNews::Kind;
  if (eventType != "xcb_generic_event_t") {
    return {};
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if (xcb_connection_t* c = Connection()) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (shape != nullptr && shape->present != 0 &&
        (event->response_type & ~0x80) == shape->first_event + XCB_SHAPE_NOTIFY) {
      // Only a shape of someone's own: putting the whole window back is news too.
      const auto* e = static_cast<const xcb_shape_notify_event_t*>(message);
      if (IsOverlay(e->affected_window, e->sequence)) {
        return e->shaped != 0 && e->shape_kind == XCB_SHAPE_SK_BOUNDING
                   ? WindowNews{Kind::LayerChanged, overlay}
                   : WindowNews{};
      }
      return e->shaped != 0 ? WindowNews{Kind::Reshaped, e->affected_window} : WindowNews{};
    }
  }
  switch (event->response_type & ~0x80) {
    case XCB_MAP_NOTIFY: {
      const auto* e = static_cast<const xcb_map_notify_event_t*>(message);
      return {Kind::Stacked, e->window, 0, 0, 0, 0, 0, Copy(e)};
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto* e = static_cast<const xcb_circulate_notify_event_t*>(message);
      return {Kind::Stacked, e->window, 0, 0, 0, 0, 0, Copy(e)};
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* e = static_cast<const xcb_reparent_notify_event_t*>(message);
      xcb_connection_t* c = Connection();
      const bool inLayer = c == nullptr || e->parent == LayerOf(c);
      return {inLayer ? Kind::Stacked : Kind::Adopted, e->window, e->parent, 0, 0, 0, 0, Copy(e)};
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = static_cast<const xcb_configure_notify_event_t*>(message);
      xcb_connection_t* c = Connection();
      const Kind kind =
          c != nullptr && e->window == Screen(c)->root ? Kind::RootResized : Kind::Moved;
      return {kind, e->window, 0, e->x, e->y, e->width, e->height, Copy(e)};
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* e = static_cast<const xcb_unmap_notify_event_t*>(message);
      const Kind kind = IsOverlay(e->window, e->sequence) ? Kind::LayerChanged : Kind::Unmapped;
      return {kind, e->window, 0, 0, 0, 0, 0, Copy(e)};
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = static_cast<const xcb_destroy_notify_event_t*>(message);
      if (IsOverlay(e->window, e->sequence)) {
        overlay = XCB_NONE;  // the windows in it went with it, and are made again
      }
      return {Kind::Destroyed, e->window, 0, 0, 0, 0, 0, Copy(e)};
    }
    case XCB_FOCUS_OUT: {
      // Focus that moves into a child, or is only taken for a grab, stays ours.
      const auto* e = static_cast<const xcb_focus_out_event_t*>(message);
      const bool lost =
          (e->mode == XCB_NOTIFY_MODE_NORMAL || e->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
          e->detail != XCB_NOTIFY_DETAIL_INFERIOR && e->detail != XCB_NOTIFY_DETAIL_POINTER;
      return lost ? WindowNews{Kind::FocusLost, e->event} : WindowNews{};
    }
    default:
      return {};
  }
}

}  // namespace platform::x11
