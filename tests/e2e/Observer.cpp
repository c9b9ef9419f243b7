/*
 * Asks the X server about windows over an xcb connection of its own, and waits for the reply to a
 * request before using it. The questions about a window share one road: topLevel climbs to the
 * outermost window that holds it, outerArea measures that window with its border, and shownAbove
 * lists what is stacked over it. frame, overlapping and ownTopLevel are put together from these. A
 * failed request gives an empty or zero result, so a window that vanishes midway does not stop the
 * test, while a failed connection throws from the constructor.
 */
#include "Observer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// xcb hands out replies as malloc'ed memory that the caller must release with free, so the default
// delete of unique_ptr would be wrong here.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Edges that only touch do not count: areas 10 wide at x 0 and at x 10 fail the test 10 < 0 + 10
// and so do not intersect.
bool intersect(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

Observer::Observer(const std::string& displayName)
    : connection_(xcb_connect(displayName.c_str(), nullptr)) {
  // xcb_connect returns a connection object even when it fails, and that object must still be
  // disconnected. It has to happen here, because the destructor does not run when the constructor
  // throws.
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("Observer: cannot connect to " + displayName);
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

Observer::~Observer() { xcb_disconnect(connection_); }

xcb_atom_t Observer::atom(std::string_view name) {
  // The 0 is only_if_exists: a name the server has not seen yet is interned, so XCB_ATOM_NONE
  // comes back only when the request fails.
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool Observer::selectionOwned(std::string_view selection) {
  const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr));
  return reply && reply->owner != XCB_WINDOW_NONE;
}

std::optional<std::uint32_t> Observer::rootCardinal(std::string_view name) {
  // The last two arguments are offset and length in units of four bytes, so at most one value is
  // read. A missing property, or one of another type, comes back with no value and ends as
  // nullopt.
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, root_, atom(name), XCB_ATOM_CARDINAL, 0, 1),
      nullptr));
  if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
    return std::nullopt;
  }
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// Asks for the root's geometry afresh, since the size in the connection's setup data is the one
// from the time of connecting and does not follow a resize.
Size Observer::screenSize() {
  const Reply<xcb_get_geometry_reply_t> reply(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
  return reply ? Size{reply->width, reply->height} : Size{};
}

// Climbs parent by parent until the next step would be the root or the overlay window, whose
// children count as top-level too. XCB_WINDOW_NONE means that a window on the way could not be
// queried, for example because it was destroyed.
xcb_window_t Observer::topLevel(xcb_window_t window) {
  const xcb_window_t overlay = overlayOf(connection_, root_);
  for (;;) {
    const Reply<xcb_query_tree_reply_t> up(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!up) {
      return XCB_WINDOW_NONE;
    }
    if (up->parent == root_ || up->parent == overlay) {
      return window;
    }
    window = up->parent;
  }
}

std::optional<Rect> Observer::outerArea(xcb_window_t window) {
  const Reply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  if (!g) {
    return std::nullopt;
  }
  // X keeps the border outside width and height, while x and y already name the border's outer
  // corner. A window 100 wide with a border of 1 therefore covers 102 pixels.
  const int border = g->border_width;
  return Rect{g->x, g->y, g->width + 2 * border, g->height + 2 * border};
}

Rect Observer::frame(xcb_window_t window) { return outerArea(topLevel(window)).value_or(Rect{}); }

std::vector<xcb_window_t> Observer::shownAbove(xcb_window_t top) {
  const std::vector<xcb_window_t> stack = stackOf(connection_, root_);
  std::vector<xcb_window_t> shown;
  // Bottom to top: everything after the window's own top-level is above it.
  const auto own = std::find(stack.begin(), stack.end(), top);
  // When top is not in the stack, the loop starts at the end and the result is empty, the same as
  // when nothing lies above it.
  for (auto w = own == stack.end() ? own : own + 1; w != stack.end(); ++w) {
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, *w), nullptr));
    // An input-only window can be mapped and stacked on top but never draws, so it hides nothing.
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
        attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
      shown.push_back(*w);
    }
  }
  return shown;
}

std::vector<Rect> Observer::overlapping(xcb_window_t window) {
  const xcb_window_t top = topLevel(window);
  const std::optional<Rect> area = outerArea(top);
  if (!area) {
    return {};
  }
  std::vector<Rect> above;
  for (const xcb_window_t w : shownAbove(top)) {
    if (const std::optional<Rect> r = outerArea(w); r && intersect(*r, *area)) {
      above.push_back(*r);
    }
  }
  return above;
}

// The mask covers the id bits a client picks for itself; clearing them leaves the base the server
// gave that client. With a mask of 0x1fffff, window 0x0240000a gives 0x02400000.
std::uint32_t Observer::clientOf(xcb_window_t window) const {
  return window & ~xcb_get_setup(connection_)->resource_id_mask;
}

std::optional<Rect> Observer::ownTopLevel(xcb_window_t window) {
  const xcb_window_t top = topLevel(window);
  const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, top), nullptr));
  const std::optional<Rect> area = outerArea(top);
  // A top-level without override_redirect is one a window manager may take over, and one with a
  // different client base is a frame made by someone else. Either way the area is not the
  // program's own.
  if (!attributes || attributes->override_redirect == 0 || clientOf(top) != clientOf(window) ||
      !area) {
    return std::nullopt;
  }
  // Windows of the same client may lie on top; only an overlapping one of another client rules the
  // area out.
  for (const xcb_window_t w : shownAbove(top)) {
    if (const std::optional<Rect> r = outerArea(w);
        clientOf(w) != clientOf(window) && r && intersect(*r, *area)) {
      return std::nullopt;
    }
  }
  return area;
}

std::vector<std::uint32_t> Observer::contents(xcb_window_t window, Size size) {
  const Reply<xcb_get_image_reply_t> reply(
      xcb_get_image_reply(connection_,
                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        static_cast<std::uint16_t>(size.width),
                                        static_cast<std::uint16_t>(size.height), ~0U),
                          nullptr));
  const std::size_t count = static_cast<std::size_t>(size.width) * size.height;
  // Four bytes a pixel are assumed below, so a reply of any other length is dropped instead of
  // being read past its end. A failed request, such as one for an area outside the window, is
  // empty too.
  if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != count * 4) {
    return {};
  }
  // The servers started here are little-endian with 32-bit pixels, as Display reads them.
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
  return {data, data + count};
}
