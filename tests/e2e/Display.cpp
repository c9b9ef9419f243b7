/*
 * A test looks at an X server and types on it through this one xcb connection. Queries send a
 * request and wait for its reply, and mostly turn a failure into an empty result, since windows
 * belong to other programs and may vanish at any moment. Window searches walk the stack from
 * bottom to top, including windows under the composite overlay. Input is made with XTEST from a
 * keyboard table read at connection, and sync() closes each input step so that the server has
 * processed it before the caller looks again.
 */
#include "Display.h"

#include <xcb/composite.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// xcb hands out replies from malloc, so they must go back through free and not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Windows may vanish between two requests: a failed reply is simply empty.
// The error comes by its address, read only once the reply has set it.
template <typename T>
Reply<T> take(T* reply, xcb_generic_error_t** error) {
  // The error is freed and reset to null, so one variable can serve several requests in a row.
  if (error != nullptr) {
    std::free(*error);
    *error = nullptr;
  }
  return Reply<T>(reply);
}
constexpr xcb_keysym_t kShiftL = 0xffe1;
// These are bits of the flags word in WM_SIZE_HINTS; fixedSize() trusts a size in the hints only
// if its bit is set.
constexpr std::uint32_t kSizeHintMin = 1U << 4;
constexpr std::uint32_t kSizeHintMax = 1U << 5;

// The server lists children from bottom to top, and stackOf() and stackedAbove() rely on that
// order. A vanished window gives the same empty list as one without children.
std::vector<xcb_window_t> childrenOf(xcb_connection_t* connection, xcb_window_t window) {
  xcb_generic_error_t* error = nullptr;
  const auto reply =
      take(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error), &error);
  if (!reply) {
    return {};
  }
  const xcb_window_t* first = xcb_query_tree_children(reply.get());
  return {first, first + xcb_query_tree_children_length(reply.get())};
}

}  // namespace

// Returns the overlay window only while some other client keeps it mapped, and XCB_WINDOW_NONE
// otherwise.
xcb_window_t overlayOf(xcb_connection_t* connection, xcb_window_t root) {
  // A request of an extension the server lacks would close the connection.
  const xcb_query_extension_reply_t* composite =
      xcb_get_extension_data(connection, &xcb_composite_id);
  if (composite == nullptr || composite->present == 0) {
    return XCB_WINDOW_NONE;
  }
  // Asking makes it, mapped, where no client holds it; letting it go at once unmakes it again.
  xcb_generic_error_t* error = nullptr;
  const auto reply =
      take(xcb_composite_get_overlay_window_reply(
               connection, xcb_composite_get_overlay_window(connection, root), &error),
           &error);
  // The release must go out before the attributes are asked for. The other way round, an overlay
  // that exists only through the request above would still be viewable and pass for one in use.
  xcb_composite_release_overlay_window(connection, root);
  if (!reply) {
    return XCB_WINDOW_NONE;
  }
  const auto attributes =
      take(xcb_get_window_attributes_reply(
               connection, xcb_get_window_attributes(connection, reply->overlay_win), &error),
           &error);
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
    return XCB_WINDOW_NONE;
  }
  return reply->overlay_win;
}

// Children of the overlay come after those of the root because the overlay lies above them, so a
// later place in the list means higher on the screen.
std::vector<xcb_window_t> stackOf(xcb_connection_t* connection, xcb_window_t root) {
  std::vector<xcb_window_t> stack = childrenOf(connection, root);
  if (const xcb_window_t overlay = overlayOf(connection, root); overlay != XCB_WINDOW_NONE) {
    const std::vector<xcb_window_t> above = childrenOf(connection, overlay);
    stack.insert(stack.end(), above.begin(), above.end());
  }
  return stack;
}

Display::Display(const std::string& name) {
  int screenNumber = 0;
  connection_ = xcb_connect(name.c_str(), &screenNumber);
  if (xcb_connection_has_error(connection_) != 0) {
    // xcb_connect returns an object even when it fails. It has to be given up here, since no
    // destructor runs after a throw from the constructor.
    xcb_disconnect(connection_);
    throw std::runtime_error("Display: cannot connect to " + name);
  }
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // The screen number comes from the name: for ":5.1" it is 1, and the iterator moves on once from
  // the first root.
  for (int i = 0; i < screenNumber; ++i) {
    xcb_screen_next(&screens);
  }
  screen_ = screens.data;
  // Image data comes in the server's byte order, which image() needs to put pixels together.
  lsbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

  xcb_generic_error_t* error = nullptr;
  // GetCursorImage answers only clients that announced a version first.
  take(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 4, 0),
                                      &error),
       &error);
  minKeycode_ = setup->min_keycode;
  // The keycode range includes both ends, hence the + 1: codes 8 to 255 are 248 rows.
  const auto mapping =
      take(xcb_get_keyboard_mapping_reply(
               connection_,
               xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                                        setup->max_keycode - setup->min_keycode + 1),
               &error),
           &error);
  if (!mapping) {
    throw std::runtime_error("Display: no keyboard mapping");
  }
  keysymsPerCode_ = mapping->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  // The table stays flat, with keysymsPerCode_ entries for each keycode from minKeycode_ up. It is
  // a copy, so a later change of the keyboard mapping is not seen.
  keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
}

Display::~Display() { xcb_disconnect(connection_); }

// These sizes come from the setup data sent at connection. They stay the same when the screen is
// resized later.
Size Display::screenSize() const { return {screen_->width_in_pixels, screen_->height_in_pixels}; }

// Atoms keep their value as long as the server runs, so each name costs one round trip and is then
// served from the map. The 0 in the request lets the server create a name it does not know yet.
xcb_atom_t Display::atom(const std::string& name) {
  if (const auto found = atoms_.find(name); found != atoms_.end()) {
    return found->second;
  }
  xcb_generic_error_t* error = nullptr;
  const auto reply = take(
      xcb_intern_atom_reply(
          connection_,
          xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
          &error),
      &error);
  if (!reply) {
    throw std::runtime_error("Display: cannot intern " + name);
  }
  return atoms_[name] = reply->atom;
}

std::string Display::atomName(xcb_atom_t atom) {
  xcb_generic_error_t* error = nullptr;
  const auto reply = take(
      xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), &error), &error);
  if (!reply) {
    return {};
  }
  // The name in the reply has no terminating null, so its length must be passed along.
  return {xcb_get_atom_name_name(reply.get()),
          static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))};
}

// Reads without deleting the property. The limit of 4096 counts units of four bytes, so at most
// 16384 bytes come back. A missing property, an empty one and a vanished window all give an empty
// vector.
std::vector<std::uint8_t> Display::property(xcb_window_t window, xcb_atom_t name) {
  xcb_generic_error_t* error = nullptr;
  const auto reply =
      take(xcb_get_property_reply(
               connection_, xcb_get_property(connection_, 0, window, name, XCB_ATOM_ANY, 0, 4096),
               &error),
           &error);
  if (!reply) {
    return {};
  }
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  return {data, data + xcb_get_property_value_length(reply.get())};
}

// The EWMH name is preferred and WM_NAME is used only where that is missing or empty. The bytes
// are returned as stored, without conversion.
std::string Display::title(xcb_window_t window) {
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    const std::vector<std::uint8_t> value = property(window, atom(name));
    if (!value.empty()) {
      return {value.begin(), value.end()};
    }
  }
  return {};
}

bool Display::viewable(xcb_window_t window) {
  xcb_generic_error_t* error = nullptr;
  const auto reply = take(xcb_get_window_attributes_reply(
                              connection_, xcb_get_window_attributes(connection_, window), &error),
                          &error);
  // Viewable is more than mapped: all ancestors must be mapped too. A window that has gone counts
  // as not viewable.
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool Display::overrideRedirect(xcb_window_t window) {
  xcb_generic_error_t* error = nullptr;
  const auto reply = take(xcb_get_window_attributes_reply(
                              connection_, xcb_get_window_attributes(connection_, window), &error),
                          &error);
  return reply && reply->override_redirect != 0;
}

std::vector<xcb_window_t> Display::children(xcb_window_t window) {
  return childrenOf(connection_, window);
}

// Lists the visible windows of two levels, each parent directly before its children. Where a frame
// and its client carry the same title, the frame therefore comes first.
std::vector<xcb_window_t> Display::topLevels() {
  std::vector<xcb_window_t> result;
  for (const xcb_window_t child : stackOf(connection_, screen_->root)) {
    // The children can be skipped as well, since nothing inside an unviewable window is viewable.
    if (!viewable(child)) {
      continue;
    }
    result.push_back(child);
    // A window manager's frame holds the client one level down.
    for (const xcb_window_t grandchild : children(child)) {
      if (viewable(grandchild)) {
        result.push_back(grandchild);
      }
    }
  }
  return result;
}

// Climbs from a window to the ancestor that stackOf() lists, which is a child of either the root
// or the overlay. A window that vanishes during the climb ends it with XCB_WINDOW_NONE.
xcb_window_t Display::rootChildOf(xcb_window_t window) {
  const xcb_window_t overlay = overlayOf(connection_, screen_->root);
  for (;;) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = take(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), &error), &error);
    if (!reply) {
      return XCB_WINDOW_NONE;
    }
    if (reply->parent == screen_->root || reply->parent == overlay) {
      return window;
    }
    window = reply->parent;
  }
}

// Only the ancestors at stack level are compared. Two windows in the same frame, or a window and
// itself, are not above one another, and a window missing from the stack gives false.
bool Display::stackedAbove(xcb_window_t upper, xcb_window_t lower) {
  const xcb_window_t upperTop = rootChildOf(upper);
  const xcb_window_t lowerTop = rootChildOf(lower);
  // Bottom to top.
  const std::vector<xcb_window_t> stack = stackOf(connection_, screen_->root);
  const auto u = std::find(stack.begin(), stack.end(), upperTop);
  const auto l = std::find(stack.begin(), stack.end(), lowerTop);
  return u != stack.end() && l != stack.end() && u > l;
}

std::vector<xcb_window_t> Display::windows(const std::string& wanted) {
  std::vector<xcb_window_t> result;
  for (const xcb_window_t window : topLevels()) {
    if (title(window) == wanted) {
      result.push_back(window);
    }
  }
  return result;
}

std::vector<std::string> Display::titles() {
  std::vector<std::string> result;
  for (const xcb_window_t window : topLevels()) {
    if (std::string name = title(window); !name.empty()) {
      result.push_back(std::move(name));
    }
  }
  return result;
}

// Returns the lowest match in the stack if there are several, or nothing once the timeout has
// passed.
std::optional<xcb_window_t> Display::waitForWindow(const std::string& title,
                                                   std::chrono::milliseconds timeout) {
  std::optional<xcb_window_t> found;
  waitFor(
      [&] {
        const std::vector<xcb_window_t> all = windows(title);
        if (!all.empty()) {
          found = all.front();
        }
        return found.has_value();
      },
      timeout);
  return found;
}

// The server gives a window's position relative to its parent, which inside a frame is not its
// place on the screen. The origin is therefore translated to root coordinates, and only the size
// is taken from the geometry reply. If either request fails, the result is an empty Rect.
Rect Display::geometry(xcb_window_t window) {
  xcb_generic_error_t* error = nullptr;
  const auto size = take(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), &error), &error);
  const auto origin = take(
      xcb_translate_coordinates_reply(
          connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), &error),
      &error);
  if (!size || !origin) {
    return {};
  }
  return {origin->dst_x, origin->dst_y, size->width, size->height};
}

std::optional<Size> Display::fixedSize(xcb_window_t window) {
  const std::vector<std::uint8_t> raw = property(window, XCB_ATOM_WM_NORMAL_HINTS);
  // WM_SIZE_HINTS: flags, four obsolete fields, then minimum and maximum sizes.
  std::vector<std::uint32_t> hints(raw.size() / 4);
  // The bytes are copied into real 32-bit words rather than read in place, which avoids any
  // question of alignment. Bytes left over after the last whole word are dropped.
  std::copy_n(raw.begin(), hints.size() * 4, reinterpret_cast<std::uint8_t*>(hints.data()));
  // Word 8, the maximum height, is the last one read, so at least nine words are needed.
  if (hints.size() < 9 || (hints[0] & kSizeHintMin) == 0 || (hints[0] & kSizeHintMax) == 0) {
    return std::nullopt;
  }
  // The size is fixed only if minimum and maximum agree: 279x31 for both gives 279x31, while a
  // maximum width of 280 gives nothing.
  if (hints[5] != hints[7] || hints[6] != hints[8]) {
    return std::nullopt;
  }
  return Size{static_cast<int>(hints[5]), static_cast<int>(hints[6])};
}

// The property is a list of atoms, and the names keep its order. A window without the property
// gives an empty list.
std::vector<std::string> Display::windowTypes(xcb_window_t window) {
  const std::vector<std::uint8_t> raw = property(window, atom("_NET_WM_WINDOW_TYPE"));
  std::vector<xcb_atom_t> types(raw.size() / sizeof(xcb_atom_t));
  std::copy_n(raw.begin(), types.size() * sizeof(xcb_atom_t),
              reinterpret_cast<std::uint8_t*>(types.data()));
  std::vector<std::string> names;
  for (const xcb_atom_t type : types) {
    names.push_back(atomName(type));
  }
  return names;
}

namespace {
// Whether a grab asked for on conn came back AlreadyGrabbed; one that held is let go at once.
template <class Reply>
bool heldElsewhere(xcb_connection_t* conn, Reply* reply, void (*letGo)(xcb_connection_t*)) {
  const auto owned = take(reply, nullptr);
  // Success means that nobody held the grab. It now belongs to this connection and would shut out
  // the program under test, so it is given back. Other failures, such as a frozen device, do not
  // count as held.
  if (owned && owned->status == XCB_GRAB_STATUS_SUCCESS) {
    letGo(conn);
    return false;
  }
  return owned && owned->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}
}  // namespace

// X has no request that tells whether a grab exists, so the answer comes from trying to take one.
bool Display::keyboardGrabbed() {
  const bool held = heldElsewhere(
      connection_,
      xcb_grab_keyboard_reply(connection_,
                              xcb_grab_keyboard(connection_, 0, screen_->root, XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr),
      [](xcb_connection_t* c) { xcb_ungrab_keyboard(c, XCB_CURRENT_TIME); });
  // An ungrab has no reply. Waiting here makes sure the server has carried it out before a program
  // may try to grab.
  sync();
  return held;
}

bool Display::pointerGrabbed() {
  const bool held =
      heldElsewhere(connection_,
                    xcb_grab_pointer_reply(
                        connection_,
                        xcb_grab_pointer(connection_, 0, screen_->root, 0, XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                        nullptr),
                    [](xcb_connection_t* c) { xcb_ungrab_pointer(c, XCB_CURRENT_TIME); });
  sync();
  return held;
}

// The result need not be a window: the server may report None or PointerRoot, and a failed request
// also gives XCB_WINDOW_NONE.
xcb_window_t Display::inputFocus() {
  xcb_generic_error_t* error = nullptr;
  const auto reply = take(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), &error), &error);
  return reply ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// A window manager that follows EWMH sets this property on the root window, so one that does not
// is taken as absent.
bool Display::hasWindowManager() {
  return !property(screen_->root, atom("_NET_SUPPORTING_WM_CHECK")).empty();
}

// Asks the window to close and does not wait for it to do so. The way depends on who is in charge
// of the window.
void Display::close(xcb_window_t window) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  // A window manager leaves override-redirect windows alone, so these get the message directly
  // even when one is running.
  if (hasWindowManager() && !overrideRedirect(window)) {
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;  // sent on behalf of the user, as a pager does
    // With these two masks an event sent to the root reaches the window manager, which is the
    // client that selects substructure redirection there.
    xcb_send_event(connection_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  } else {
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty mask the server delivers the event to the client that created the window,
    // whatever events it has selected.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
  }
  sync();
}

// Desktops count from 0. This is only a request to the window manager: on return the server has
// passed it on, but the switch may still be to come.
void Display::switchDesktop(int desktop) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = screen_->root;
  message.type = atom("_NET_CURRENT_DESKTOP");
  message.data.data32[0] = static_cast<std::uint32_t>(desktop);
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  sync();
}

// Reads from the root window, so the pixels are those on the screen, whichever window drew them.
// An area that reaches past the screen makes the request fail and ends in the exception.
std::vector<std::uint32_t> Display::image(const Rect& area) {
  xcb_generic_error_t* error = nullptr;
  const auto reply =
      take(xcb_get_image_reply(
               connection_,
               xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                             static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                             static_cast<std::uint16_t>(area.width),
                             static_cast<std::uint16_t>(area.height), ~0U),
               &error),
           &error);
  const std::size_t count = static_cast<std::size_t>(area.width) * area.height;
  // The servers started here have 24-bit colour in 32-bit pixels.
  if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != count * 4) {
    throw std::runtime_error("Display: cannot read the screen at " + std::to_string(area.x) + "," +
                             std::to_string(area.y) + " " + std::to_string(area.width) + "x" +
                             std::to_string(area.height));
  }
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  std::vector<std::uint32_t> pixels(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data + i * 4;
    // Both branches give the same value for the same colour: the bytes 33 22 11 00, least
    // significant first, and 00 11 22 33 in the other order both become 0x00112233.
    pixels[i] = lsbFirst_ ? p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24
                          : p[3] | p[2] << 8 | p[1] << 16 | p[0] << 24;
  }
  return pixels;
}

Rgb Display::pixel(int x, int y) {
  const std::uint32_t value = image({x, y, 1, 1}).front();
  // Red lies in bits 16 to 23, green below it and blue lowest; the casts cut off the rest.
  // 0x00112233 gives 0x11, 0x22, 0x33.
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

bool Display::pointerHidden() {
  xcb_generic_error_t* error = nullptr;
  const auto reply = take(xcb_xfixes_get_cursor_image_reply(
                              connection_, xcb_xfixes_get_cursor_image(connection_), &error),
                          &error);
  if (!reply) {
    throw std::runtime_error("Display: cannot read the pointer image");
  }
  const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
  const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
  // The top byte of each pixel is its alpha. A pointer counts as hidden when its image is
  // transparent throughout, as with a blank cursor.
  return std::all_of(argb, argb + count, [](std::uint32_t p) { return (p >> 24) == 0; });
}

// Finds the first key that gives the keysym either plain or with Shift. With 7 keysyms per code
// and a lowest code of 8, index 211 is row 30, column 1: keycode 38 with Shift.
Display::Key Display::keyFor(xcb_keysym_t keysym) const {
  // Column 0 is the plain level, column 1 the shifted one.
  for (std::size_t i = 0; i < keysyms_.size(); ++i) {
    const std::size_t column = i % keysymsPerCode_;
    // Further columns need modifiers other than Shift, which stroke() does not press.
    if (column < 2 && keysyms_[i] == keysym) {
      return {static_cast<xcb_keycode_t>(minKeycode_ + i / keysymsPerCode_), column == 1};
    }
  }
  throw std::runtime_error("Display: no key for keysym " + std::to_string(keysym));
}

// Only queues the request; callers end with sync() to get it to the server. The coordinates matter
// for motion alone.
void Display::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, screen_->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
}

// Any request with a reply would do: replies come in order, so once this one is here the server
// has processed everything sent before it. Programs may still have the resulting events ahead of
// them.
void Display::sync() {
  take(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), nullptr);
}

// Shift goes down before the key and up after it, so that the key is shifted for its whole stroke.
// The result is that of whilePressed, or true without one.
bool Display::stroke(xcb_keysym_t keysym, const std::function<bool()>& whilePressed) {
  const Key key = keyFor(keysym);
  const xcb_keycode_t shift = keyFor(kShiftL).code;
  if (key.shifted) {
    fake(XCB_KEY_PRESS, shift);
  }
  fake(XCB_KEY_PRESS, key.code);
  bool done = true;
  if (whilePressed) {
    // The press must have reached the server before the callback starts to look for its effect.
    sync();
    done = whilePressed();
  }
  fake(XCB_KEY_RELEASE, key.code);
  if (key.shifted) {
    fake(XCB_KEY_RELEASE, shift);
  }
  sync();
  return done;
}

// Holds the key until pressDone is true or the wait gives up. The key is released either way, and
// the result tells which it was.
bool Display::tap(xcb_keysym_t keysym, const std::function<bool()>& pressDone) {
  if (pressDone) {
    return stroke(keysym, [&] { return waitFor(pressDone); });
  }
  return stroke(keysym, {});
}

void Display::flick(xcb_keysym_t keysym) { stroke(keysym, {}); }

void Display::type(std::string_view text) {
  // Text goes to the one entry box, where only the order of the keys counts.
  for (const char c : text) {
    // Keysyms of Latin-1 characters equal their codes, so 'A' is looked up as 0x41 and found with
    // Shift. The cast keeps a char above 127 from turning negative and so into a different keysym.
    stroke(static_cast<unsigned char>(c), {});
  }
}

// Keys go down in the given order and up in reverse, so a modifier listed first covers the others.
// Shift is not added for a keysym that needs it: it has to be in the list.
void Display::chord(std::initializer_list<xcb_keysym_t> keysyms) {
  for (const xcb_keysym_t keysym : keysyms) {
    fake(XCB_KEY_PRESS, keyFor(keysym).code);
  }
  sync();
  for (auto keysym = std::rbegin(keysyms); keysym != std::rend(keysyms); ++keysym) {
    fake(XCB_KEY_RELEASE, keyFor(*keysym).code);
  }
  sync();
}

// Delivers key events straight to one window with SendEvent, whatever has the focus. The receiver
// can tell them from real input by their send_event mark. The modifier state stays 0, so a capital
// letter arrives as its plain key.
void Display::send(xcb_window_t window, std::string_view text) {
  for (const char c : text) {
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      xcb_key_press_event_t event{};
      event.response_type = type;
      event.detail = keyFor(static_cast<unsigned char>(c)).code;
      event.root = screen_->root;
      event.event = window;
      event.same_screen = 1;
      // Only clients that selected this kind of event on the window receive it, so press and
      // release each need their own mask.
      const std::uint32_t mask =
          type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
      xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char*>(&event));
    }
  }
  sync();
}

void Display::moveTo(int x, int y) {
  // A detail of 0 makes the coordinates absolute in the root window, not relative to the pointer.
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  sync();
}

void Display::click(int x, int y, std::uint8_t button) {
  moveTo(x, y);
  fake(XCB_BUTTON_PRESS, button);
  fake(XCB_BUTTON_RELEASE, button);
  sync();
}

// Queues all strokes without waiting for a reply between them, so the program may get many at
// once, unlike with type(), which syncs after each key.
void Display::burst(const std::vector<Stroke>& strokes) {
  const xcb_keycode_t shift = keyFor(kShiftL).code;
  for (const Stroke& stroke : strokes) {
    // A keysym of 0 marks a click of button 1 at the stroke's position instead of a key.
    if (stroke.keysym == 0) {
      fake(XCB_MOTION_NOTIFY, 0, stroke.x, stroke.y);
      fake(XCB_BUTTON_PRESS, 1);
      fake(XCB_BUTTON_RELEASE, 1);
      continue;
    }
    const Key key = keyFor(stroke.keysym);
    if (key.shifted) {
      fake(XCB_KEY_PRESS, shift);
    }
    fake(XCB_KEY_PRESS, key.code);
    fake(XCB_KEY_RELEASE, key.code);
    if (key.shifted) {
      fake(XCB_KEY_RELEASE, shift);
    }
  }
  sync();
}
