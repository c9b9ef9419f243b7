/*
 * Drives one X11 window over its own connection, so a test can act as a client separate from the
 * program under test and see what input reaches it. The constructor creates the window and sets
 * its properties, and show() maps it. Events wait in the connection's queue until receive() drains
 * them into the mapped flag and the press counters, so whatever reads that state calls receive()
 * first. Requests that bring no reply are followed by sync(), which holds the caller back until
 * the server has handled them.
 */
#include "TestClient.h"

#include <xcb/xinput.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace {

// Bits of the flags word in WM_SIZE_HINTS; both set give 3, marking place and size as the user's
// choice.
constexpr std::uint32_t kUserPosition = 1U << 0;
constexpr std::uint32_t kUserSize = 1U << 1;

}  // namespace

TestClient::TestClient(const std::string& displayName, int x, int y, Kind kind) {
  int screenNumber = 0;
  connection_ = xcb_connect(displayName.c_str(), &screenNumber);
  // xcb_connect() returns an object even when it fails, so failure shows only here. That object
  // must still be released by hand, because the destructor does not run when a constructor throws.
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("TestClient: cannot connect to " + displayName);
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // The display name may end in a screen number: ":5.1" sets screenNumber to 1, and one step
  // through the list reaches that screen.
  for (int i = 0; i < screenNumber; ++i) {
    xcb_screen_next(&screens);
  }
  const xcb_screen_t* screen = screens.data;
  root_ = screen->root;
  int width = kSize;
  int height = kSize;
  // This has to come before the window's values are built, since they take their background from
  // colour_.
  if (kind == Kind::Dock) {
    x = 0;
    y = 0;
    width = screen->width_in_pixels;
    height = kPanelHeight;
    colour_ = kPanelColour;
  }

  window_ = xcb_generate_id(connection_);
  // The servers started here have 24-bit true colour: the pixel value is the colour.
  const std::array<std::uint32_t, 3> values{
      std::uint32_t{colour_.red} << 16 | std::uint32_t{colour_.green} << 8 | colour_.blue,
      kind == Kind::Popup ? 1U : 0U,
      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  // The server reads the values in ascending order of their mask bits: background,
  // override-redirect, event mask. Reordering the array would give them to the wrong attributes.
  // kColour (255, 0, 255) becomes the pixel 0xff00ff. The structure events bring the MapNotify
  // that show() waits for.
  xcb_create_window(
      connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values.data());
  // WM_SIZE_HINTS with a user-given place, which window managers keep.
  std::array<std::uint32_t, 18> hints{};
  // The remaining words stay zero, and as their flag bits are unset, window managers ignore them.
  hints[0] = kUserPosition | kUserSize;
  hints[1] = static_cast<std::uint32_t>(x);
  hints[2] = static_cast<std::uint32_t>(y);
  hints[3] = static_cast<std::uint32_t>(width);
  hints[4] = static_cast<std::uint32_t>(height);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
  const std::string title = "Test client";
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, title.size(), title.c_str());
  if (kind == Kind::OnTop) {
    // Before it is mapped a client states this in the property itself.
    const std::array<xcb_atom_t, 1> states{atom("_NET_WM_STATE_ABOVE")};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, states.size(), states.data());
  }
  if (kind == Kind::Dock) {
    const std::array<xcb_atom_t, 1> types{atom("_NET_WM_WINDOW_TYPE_DOCK")};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, types.size(), types.data());
    // Left, right, top, bottom, then the start and end of each edge's span.
    std::array<std::uint32_t, 12> strut{};
    // Entry 2 is the depth at the top; entries 8 and 9 are that edge's first and last column. The
    // end is inclusive: on a screen 1280 wide the span is 0 to 1279.
    strut[2] = kPanelHeight;
    strut[9] = static_cast<std::uint32_t>(width - 1);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, strut.size(), strut.data());
    // The older property, without spans, serves window managers that do not read the partial one.
    const std::array<std::uint32_t, 4> oldStrut{0, 0, kPanelHeight, 0};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL, 32, oldStrut.size(), oldStrut.data());
  }
  // Once this returns, the window exists on the server, so other connections can use its id.
  sync();
}

// Closing the connection makes the server destroy the window and release any grabs still held
// through it.
TestClient::~TestClient() { xcb_disconnect(connection_); }

// The 0 asks the server to create the atom if nobody has yet, so a name works without a window
// manager having used it. The result is XCB_ATOM_NONE if no reply comes.
xcb_atom_t TestClient::atom(std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The server handles a connection's requests in order, so a reply to this harmless query means the
// earlier ones are done. It does not wait for a window manager to act on what was redirected to
// it.
void TestClient::sync() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void TestClient::receive() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit marks events sent by another client with SendEvent; masking it off counts those
    // like real ones.
    switch (event->response_type & 0x7f) {
      case XCB_KEY_PRESS:
        ++keyPresses_;
        break;
      case XCB_BUTTON_PRESS:
        ++buttonPresses_;
        break;
      case XCB_MAP_NOTIFY:
        mapped_ = true;
        break;
      default:
        break;
    }
    std::free(event);
  }
}

// A window manager may intercept the request and map the window later, so the end of sync() proves
// nothing yet and the notification is polled for.
bool TestClient::show(std::chrono::milliseconds timeout) {
  xcb_map_window(connection_, window_);
  sync();
  return waitFor(
      [&] {
        receive();
        return mapped_;
      },
      timeout);
}

void TestClient::raise() {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  sync();
}

// A reparenting window manager makes its frame the window's parent, in place of the root. The
// answer is only for this moment: false until the reparenting has happened, and also if no reply
// comes.
bool TestClient::framed() {
  xcb_query_tree_reply_t* reply =
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window_), nullptr);
  const bool framed = reply != nullptr && reply->parent != root_;
  std::free(reply);
  return framed;
}

// The window must be viewable, or the server refuses the focus; call show() first. If the window
// later disappears, the focus reverts to PointerRoot.
void TestClient::focus() {
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
  sync();
}

// Counts from construction on and does not wait for a key still on its way, so poll it when
// expecting one.
int TestClient::keyPresses() {
  receive();
  return keyPresses_;
}

int TestClient::buttonPresses() {
  receive();
  return buttonPresses_;
}

void TestClient::unmap(xcb_window_t window) {
  xcb_unmap_window(connection_, window);
  sync();
}

void TestClient::destroy(xcb_window_t window) {
  xcb_destroy_window(connection_, window);
  sync();
}

// Negative coordinates survive the casts: -10 becomes 0xfffffff6, whose low 16 bits the server
// reads as -10 again.
void TestClient::place(xcb_window_t window, const Rect& area) {
  const std::array<std::uint32_t, 4> values{
      static_cast<std::uint32_t>(area.x), static_cast<std::uint32_t>(area.y),
      static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
  xcb_configure_window(connection_, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values.data());
  sync();
}

void TestClient::iconify(xcb_window_t window) {
  constexpr std::uint32_t kIconicState = 3;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_CHANGE_STATE");
  message.data.data32[0] = kIconicState;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  // Sent to the root with the substructure masks, the message reaches the window manager, which
  // selects those events there. With none running, nothing happens.
  xcb_send_event(connection_, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  sync();
}

// Fails if another client already holds the grab. While it is held, keys come to this connection
// whatever window has the focus, and keyPresses() counts them.
bool TestClient::grabKeyboard() {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  xcb_grab_keyboard_reply_t* reply =
      xcb_grab_keyboard_reply(connection_,
                              xcb_grab_keyboard(connection_, 0, root, XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr);
  const bool held = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return held;
}

void TestClient::ungrabKeyboard() {
  xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
  sync();
}

bool TestClient::grabPointer() {
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
      connection_,
      xcb_grab_pointer(connection_, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  const bool held = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return held;
}

void TestClient::ungrabPointer() {
  xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
  sync();
}

std::vector<std::uint16_t> TestClient::slaveKeyboards() {
  // A client announces its XInput 2 version before making other XInput 2 requests; the answer
  // itself is not needed.
  std::free(xcb_input_xi_query_version_reply(
      connection_, xcb_input_xi_query_version(connection_, 2, 0), nullptr));
  xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
      connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr);
  std::vector<std::uint16_t> devices;
  if (reply == nullptr) {
    return devices;
  }
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem != 0;
       xcb_input_xi_device_info_next(&it)) {
    if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD) {
      devices.push_back(it.data->deviceid);
    }
  }
  std::free(reply);
  return devices;
}

// A refused device does not stop the loop, so after false some keyboards may still be held, until
// the connection closes. With no keyboards found the result is false, not an empty success.
bool TestClient::grabKeyboardDevices() {
  const std::vector<std::uint16_t> devices = slaveKeyboards();
  bool held = !devices.empty();
  for (const std::uint16_t device : devices) {
    const std::uint32_t keys = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS;
    xcb_input_xi_grab_device_reply_t* reply = xcb_input_xi_grab_device_reply(
        connection_,
        xcb_input_xi_grab_device(connection_, root_, XCB_CURRENT_TIME, XCB_NONE, device,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1,
                                 &keys),
        nullptr);
    held = held && reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
  }
  return held;
}

void TestClient::clearBackground(xcb_window_t window) {
  const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
  xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXMAP, &none);
  sync();
}
