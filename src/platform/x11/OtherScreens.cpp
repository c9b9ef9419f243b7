/*
 * Keeps a black window over each X screen but the default one and undoes what other clients do to
 * it. The constructor makes the covers and asks for news of them and of their roots; concerns()
 * picks that news out of the event stream, and hold() then compares each cover with what the
 * server reports and repairs the differences. Requests wait in the connection's buffer until a
 * flush or a wait for a reply, so the public methods that change windows end with a flush.
 */
#include "platform/x11/OtherScreens.h"

#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/x11/Log.h"
#include "platform/x11/Xcb.h"

namespace platform::x11 {

namespace {

xcb_window_t MakeCover(xcb_connection_t* c, const xcb_screen_t* screen) {
  const xcb_window_t window = xcb_generate_id(c);
  // The values must follow the order of the mask's bits, lowest first: background,
  // override-redirect, events.
  const std::array<std::uint32_t, 3> values{screen->black_pixel, 1,
                                            XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                    values.data());
  // Selected before the window is mapped, so that a cut made as soon as it shows is reported.
  xcb_shape_select_input(c, window, 1);
  xcb_map_window(c, window);
  return window;
}

void Told(const char* repair) { Log(Severity::Notice, repair); }

}  // namespace

OtherScreens::OtherScreens() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  int number = 0;
  for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem != 0;
       xcb_screen_next(&roots), ++number) {
    if (number == DefaultScreen()) {
      continue;
    }
    xcb_screen_t* screen = roots.data;
    // Told of every change to the root's children; the mask replaces the one this client set.
    auto attributes = Own(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen->root), nullptr));
    // The bits already selected on this connection are kept, so that whoever relies on them still
    // gets those events.
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    covers_.push_back({screen, MakeCover(c, screen)});
  }
  xcb_flush(c);
}

OtherScreens::~OtherScreens() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  for (const Cover& cover : covers_) {
    xcb_destroy_window(c, cover.window);
  }
  xcb_flush(c);
}

bool OtherScreens::concerns(const QByteArray& eventType, const void* message) const {
  xcb_connection_t* c = Connection();
  if (c == nullptr || covers_.empty() || eventType != "xcb_generic_event_t") {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by a client: 0x93 becomes 0x13, which is 19,
  // XCB_MAP_NOTIFY.
  const auto kind = event->response_type & ~0x80;
  const auto ours = [this](xcb_window_t window) {
    return std::any_of(covers_.begin(), covers_.end(), [window](const Cover& cover) {
      return cover.window == window || cover.screen->root == window;
    });
  };
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
  // The server assigns an extension's event numbers at run time, so this one cannot be a case of
  // the switch.
  if (shape != nullptr && shape->present != 0 && kind == shape->first_event + XCB_SHAPE_NOTIFY) {
    return ours(static_cast<const xcb_shape_notify_event_t*>(message)->affected_window);
  }
  switch (kind) {
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
      // These begin alike: the window told, then the window changed.
      return ours(static_cast<const xcb_unmap_notify_event_t*>(message)->event);
    default:
      return false;
  }
}

void OtherScreens::hold() {
  for (Cover& cover : covers_) {
    repair(cover);
  }
  if (xcb_connection_t* c = Connection()) {
    xcb_flush(c);
  }
}

// Every answer is read before the first repair, so the checks judge the state as it was on entry.
// The effect of a repair is seen at the next call.
void OtherScreens::repair(Cover& cover) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return;
  }
  const xcb_window_t root = cover.screen->root;
  const xcb_window_t w = cover.window;
  // Asked all at once: one round trip for the lot.
  const auto attributesAsked = xcb_get_window_attributes(c, w);
  const auto treeAsked = xcb_query_tree(c, w);
  const auto geometryAsked = xcb_get_geometry(c, w);
  const auto rootAsked = xcb_get_geometry(c, root);
  const auto shapeAsked = xcb_shape_query_extents(c, w);
  const auto stackAsked = xcb_query_tree(c, root);
  auto attributes = Own(xcb_get_window_attributes_reply(c, attributesAsked, nullptr));
  auto tree = Own(xcb_query_tree_reply(c, treeAsked, nullptr));
  auto geometry = Own(xcb_get_geometry_reply(c, geometryAsked, nullptr));
  auto rootGeometry = Own(xcb_get_geometry_reply(c, rootAsked, nullptr));
  auto shape = Own(xcb_shape_query_extents_reply(c, shapeAsked, nullptr));
  auto stack = Own(xcb_query_tree_reply(c, stackAsked, nullptr));
  // No answer about the window is taken to mean that it is gone. The new cover starts on top of
  // its siblings, so the other checks can wait for the next call.
  if (!attributes || !tree || !geometry) {
    Told("another client destroyed the cover of another screen; making it again");
    cover.window = MakeCover(c, cover.screen);
    return;
  }
  // Viewable needs every ancestor mapped as well, so a cover inside an unmapped window also counts
  // as not showing.
  bool remap = attributes->map_state != XCB_MAP_STATE_VIEWABLE;
  if (tree->parent != root) {
    Told(
        "another client took the cover of another screen into one of its own; taking "
        "it back");
    // The server maps a reparented window again only if it was mapped before, so a map is asked
    // for in either case; on a mapped window it does nothing.
    xcb_reparent_window(c, w, root, 0, 0);
    remap = true;
  }
  // The root's size is asked for afresh, as the one in the connection's setup dates from
  // connecting. If the root went from 1920x1080 to 2560x1440, the cover is set to 0, 0, 2560,
  // 1440.
  if (rootGeometry &&
      (geometry->x != 0 || geometry->y != 0 || geometry->width != rootGeometry->width ||
       geometry->height != rootGeometry->height)) {
    Told("another client moved or resized the cover of another screen; putting it back");
    const std::array<std::uint32_t, 4> values{0, 0, rootGeometry->width, rootGeometry->height};
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values.data());
  }
  if (shape && (shape->bounding_shaped != 0 || shape->clip_shaped != 0)) {
    Told(
        "another client cut the cover of another screen to a shape; making it whole "
        "again");
    // A mask of none takes the shape away. The answer tells only of bounding and clip; the input
    // shape is reset along with them.
    for (const xcb_shape_kind_t kind :
         {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_CLIP, XCB_SHAPE_SK_INPUT}) {
      xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, w, 0, 0, XCB_NONE);
    }
  }
  if (remap) {
    Told("another client unmapped the cover of another screen; mapping it again");
    // Kept as made, whatever another client set meanwhile.
    const std::array<std::uint32_t, 2> values{cover.screen->black_pixel, 1};
    // Were override-redirect left cleared, a window manager could receive the map below as a
    // request instead of the window being mapped.
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values.data());
    xcb_map_window(c, w);
  }
  if (stack) {
    const xcb_window_t* first = xcb_query_tree_children(stack.get());
    const xcb_window_t* last = first + xcb_query_tree_children_length(stack.get());
    // Children are listed from bottom to top, so those after w lie above it: in {a, w, b, c} they
    // are b and c. A cover not found under the root had another parent when asked, and is passed
    // over here.
    const xcb_window_t* at = std::find(first, last, w);
    if (at != last && at + 1 != last) {
      std::vector<xcb_get_window_attributes_cookie_t> above;
      for (const xcb_window_t* other = at + 1; other != last; ++other) {
        // All are asked before any answer is read, which costs one round trip however many windows
        // there are.
        above.push_back(xcb_get_window_attributes(c, *other));
      }
      bool covered = false;
      for (const auto& asked : above) {
        // Fetched even once covered is true, as an answer left unread would stay queued in the
        // connection.
        auto other = Own(xcb_get_window_attributes_reply(c, asked, nullptr));
        covered = covered || (other && other->map_state == XCB_MAP_STATE_VIEWABLE);
      }
      // Raised only when something shows above: a raise that changes the stack comes back as an
      // event that concerns() accepts. With no sibling named, the mode puts the cover above all
      // the root's children.
      if (covered) {
        Told("another window showed over the cover of another screen; raising it again");
        const std::uint32_t top = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &top);
      }
    }
  }
}

}  // namespace platform::x11
