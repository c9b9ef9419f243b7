#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "Desktop.h"
#include "PromptLayout.h"
#include "password/Verifier.h"

using namespace std::chrono_literals;
using ::testing::Contains;

namespace {

const char* const kLegacySecret = "[Settings]\nPassword=secret\n";

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> take(T* reply) {
  return Reply<T>(reply, &std::free);
}

// Looks at what the harness's Display does not show: the raw window names, the
// override-redirect flag and the window tree.
class Probe {
 public:
  explicit Probe(const std::string& displayName)
      : connection_(xcb_connect(displayName.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) {
      xcb_disconnect(connection_);
      throw std::runtime_error("Probe: cannot connect to " + displayName);
    }
  }
  ~Probe() { xcb_disconnect(connection_); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  xcb_connection_t* connection() const { return connection_; }

  xcb_atom_t atom(const std::string& name) const {
    const auto reply = take(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::string text(xcb_window_t window, const std::string& property) const {
    const auto reply = take(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(property), XCB_ATOM_ANY, 0, 1024), nullptr));
    if (!reply || reply->format != 8) {
      return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
  }

  std::vector<xcb_atom_t> atoms(xcb_window_t window, const std::string& property) const {
    const auto reply = take(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(property), XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32) {
      return {};
    }
    const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
  }

  bool overrideRedirect(xcb_window_t window) const {
    const auto reply = take(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply && reply->override_redirect != 0;
  }

  // The root's child that holds window, or the overlay's: what no window manager holds is
  // its own.
  xcb_window_t topLevelOf(xcb_window_t window) const {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_window_t overlay = overlayOf(connection_, root);
    for (;;) {
      const auto reply =
          take(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
      if (!reply || reply->parent == XCB_WINDOW_NONE) {
        return XCB_WINDOW_NONE;
      }
      if (reply->parent == reply->root || reply->parent == overlay) {
        return window;
      }
      window = reply->parent;
    }
  }

 private:
  xcb_connection_t* connection_;
};

// Another client that owns the clipboard and the primary selection, and hands
// out its text to whoever asks, on a thread of its own.
class SelectionOwner {
 public:
  SelectionOwner(const std::string& displayName, std::string text)
      : probe_(displayName), text_(std::move(text)) {
    xcb_connection_t* c = probe_.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    for (const char* name :
         {"TARGETS", "UTF8_STRING", "TEXT", "text/plain", "text/plain;charset=utf-8"}) {
      names_[name] = probe_.atom(name);
    }
    for (const char* selection : {"CLIPBOARD", "PRIMARY"}) {
      xcb_set_selection_owner(c, window_, probe_.atom(selection), XCB_CURRENT_TIME);
    }
    xcb_flush(c);
    server_ = std::thread([this] { serve(); });
  }
  ~SelectionOwner() {
    stop_ = true;
    server_.join();
  }
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Requests for the text answered so far.
  int handedOut() const { return handedOut_; }

 private:
  void serve() {
    xcb_connection_t* c = probe_.connection();
    pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!stop_) {
      poll(&ready, 1, static_cast<int>(kPollInterval.count()));
      while (auto* event = xcb_poll_for_event(c)) {
        if ((event->response_type & ~0x80) == XCB_SELECTION_REQUEST) {
          answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        }
        std::free(event);
      }
    }
  }

  void answer(const xcb_selection_request_event_t& request) {
    xcb_connection_t* c = probe_.connection();
    const xcb_atom_t property =
        request.property != XCB_ATOM_NONE ? request.property : request.target;
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    if (request.target == names_["TARGETS"]) {
      std::vector<xcb_atom_t> offered{XCB_ATOM_STRING};
      for (const auto& [name, atom] : names_) {
        offered.push_back(atom);
      }
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          offered.size(), offered.data());
    } else if (request.target == XCB_ATOM_STRING ||
               std::any_of(names_.begin(), names_.end(),
                           [&](const auto& n) { return n.second == request.target; })) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          text_.size(), text_.data());
      ++handedOut_;
    } else {
      notify.property = XCB_ATOM_NONE;
    }
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
  }

  Probe probe_;
  std::string text_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::map<std::string, xcb_atom_t> names_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> handedOut_ = 0;
  std::thread server_;
};

// A desktop to run each case on; a further window manager is one more row.
struct DesktopCase {
  std::string name;
  Desktop::Options options;
};

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.name; }

const DesktopCase kDesktops[] = {
    {"Bare", {}},
    {"Openbox", {.windowManager = true}},
};

// A saver with a password, running on desktop and holding the keyboard.
struct LockedSaver {
  explicit LockedSaver(Desktop& desktop) : program(start(desktop)) {
    ready = desktop.display().waitForWindow("Veltrin") && desktop.waitForGrabs();
  }
  static Program start(Desktop& desktop) {
    desktop.home().writeSettings(kLegacySecret);
    return desktop.start({"/S"});
  }
  Program program;
  bool ready = false;
};

// A window that no window manager holds, which names itself, shows on every
// desktop and in no task bar, centred on the screen the saver covers.
void ExpectOwnWindow(Desktop& desktop, const Probe& probe, xcb_window_t frame) {
  EXPECT_TRUE(probe.overrideRedirect(frame));
  EXPECT_EQ(probe.text(frame, "WM_NAME"), "Password");
  EXPECT_EQ(probe.text(frame, "_NET_WM_NAME"), "Password");
  EXPECT_THAT(probe.atoms(frame, "_NET_WM_STATE"),
              Contains(probe.atom("_NET_WM_STATE_SKIP_TASKBAR")));
  const Rect area = desktop.display().geometry(frame);
  const Size screen = desktop.display().screenSize();
  // Twice the middle, so that an odd size may be off by half a pixel.
  EXPECT_LE(std::abs(2 * area.x + area.width - screen.width), 1) << area.x;
  EXPECT_LE(std::abs(2 * area.y + area.height - screen.height), 1) << area.y;
}

// The band above the client area: the frame's border and title bar.
Rect titleBand(const Rect& frame, const Rect& client) {
  return {frame.x, frame.y, frame.width, client.y - frame.y};
}

// Where the title goes: along the middle of the band's left half.
Rect titleText(const Rect& band) {
  return {band.x + band.height / 2, band.y + band.height / 2 - 3, band.width / 2 - band.height / 2,
          6};
}

// The middle of a close box, a square at the right end of the title bar.
Rect closeBox(const Rect& band) {
  const int side = band.height / 2;
  return {band.x + band.width - band.height / 2 - 1 - side / 2,
          band.y + band.height / 2 + 1 - side / 2, side, side};
}

// Distinct colours in part of the screen.
std::set<std::uint32_t> colours(Display& display, const Rect& area) {
  const std::vector<std::uint32_t> pixels = display.image(area);
  return {pixels.begin(), pixels.end()};
}

class LockFormsE2ETest : public ::testing::TestWithParam<DesktopCase> {};

// The prompt and the message are windows of the program's own, framed by it,
// and they work as they did in a window manager's frame.
TEST_P(LockFormsE2ETest, PromptAndMessageAreTheProgramsOwnFramedWindows) {
  Desktop desktop(GetParam().options);
  Display& display = desktop.display();
  const Probe probe(desktop.displayName());
  LockedSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();

  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt) << saver.program.output();
  const xcb_window_t promptFrame = probe.topLevelOf(*prompt);
  ASSERT_NE(promptFrame, *prompt) << "the prompt has no frame";
  ExpectOwnWindow(desktop, probe, promptFrame);
  EXPECT_EQ(probe.text(*prompt, "_NET_WM_NAME"), "Password");
  const Rect client = display.geometry(*prompt);
  const Rect frame = display.geometry(promptFrame);
  EXPECT_EQ(client.size(), prompt_layout::kClient);
  // A border round the client area, and a title bar above it.
  EXPECT_GT(client.x, frame.x);
  EXPECT_GT(client.y - frame.y, client.x - frame.x);
  EXPECT_GT(frame.x + frame.width, client.x + client.width);
  EXPECT_GT(frame.y + frame.height, client.y + client.height);
  // The title bar shows the title on its left and the close button on its right, all
  // drawn over the saver's black.
  const Rect band = titleBand(frame, client);
  const Rect title = titleText(band);
  const Rect button = closeBox(band);
  // The prompt takes the keys as soon as it is mapped; what it paints may show a moment later.
  waitFor([&] {
    return colours(display, title).size() >= 2 && colours(display, button).size() >= 2 &&
           !colours(display, band).contains(0U);
  });
  EXPECT_GE(colours(display, title).size(), 2U);
  EXPECT_GE(colours(display, button).size(), 2U);
  EXPECT_THAT(colours(display, band), ::testing::Not(Contains(0U)));
  const std::vector<std::uint32_t> promptTitle = display.image(title);
  const std::vector<std::uint32_t> promptButton = display.image(button);

  desktop.answer("wrong");
  std::optional<xcb_window_t> box;
  ASSERT_TRUE(waitFor([&] { return (box = desktop.messageBox()).has_value(); }));
  ASSERT_TRUE(desktop.waitForFocus(*box));
  ExpectOwnWindow(desktop, probe, probe.topLevelOf(*box));
  // The same frame, with the same title, once the box has been drawn.
  const Rect boxArea = display.geometry(*box);
  const Rect boxTitle{boxArea.x + title.x - frame.x, boxArea.y + title.y - frame.y, title.width,
                      title.height};
  const Rect boxButton{boxArea.x + boxArea.width - (frame.x + frame.width - button.x),
                       boxArea.y + button.y - frame.y, button.width, button.height};
  EXPECT_TRUE(waitFor([&] { return display.image(boxTitle) == promptTitle; }));
  EXPECT_TRUE(waitFor([&] { return display.image(boxButton) == promptButton; }));

  display.tap(key::Space);
  ASSERT_TRUE(waitFor([&] { return !desktop.messageBox(); }));
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("secret");
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
}

// A click on the frame's close button does what the close box did: the prompt
// is unloaded, and the next one starts empty.
TEST_P(LockFormsE2ETest, CloseButtonUnloadsThePrompt) {
  Desktop desktop(GetParam().options);
  Display& display = desktop.display();
  const Probe probe(desktop.displayName());
  LockedSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  display.type("sec");
  const Rect button =
      closeBox(titleBand(display.geometry(probe.topLevelOf(*prompt)), display.geometry(*prompt)));
  display.click(button.x + button.width / 2, button.y + button.height / 2);
  EXPECT_TRUE(waitFor([&] { return !desktop.prompt(); }));
  EXPECT_FALSE(desktop.messageBox());
  ASSERT_TRUE(saver.program.running());

  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("secret");
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
}

INSTANTIATE_TEST_SUITE_P(, LockFormsE2ETest, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return info.param.name; });

struct PasteCase {
  std::string name;
  std::function<void(Display&, const Rect& entry)> paste;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

constexpr xcb_keysym_t kShift = 0xffe1;
constexpr xcb_keysym_t kInsert = 0xff63;

const PasteCase kPastes[] = {
    {"CtrlV",
     [](Display& d, const Rect&) {
       d.chord({key::Control, 'v'});
     }},
    {"ShiftInsert",
     [](Display& d, const Rect&) {
       d.chord({kShift, kInsert});
     }},
    {"MiddleButton",
     [](Display& d, const Rect& entry) {
       d.click(entry.x + entry.width / 2, entry.y + entry.height / 2, 2);
     }},
};

// Another client's text, offered on the clipboard and as the primary selection.
const std::string kOffered = "xyz";

Rect entryOf(Display& display, xcb_window_t prompt) {
  const Rect client = display.geometry(prompt);
  const Rect& e = prompt_layout::kEntry;
  return {client.x + e.x, client.y + e.y, e.width, e.height};
}

class LockPasteE2ETest : public ::testing::TestWithParam<std::tuple<DesktopCase, PasteCase>> {};

// Were the offered text pasted before the right password, the saver would refuse it.
TEST_P(LockPasteE2ETest, PromptTakesNoPaste) {
  const auto& [desktopCase, pasteCase] = GetParam();
  Desktop desktop(desktopCase.options);
  const SelectionOwner owner(desktop.displayName(), kOffered);
  LockedSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  pasteCase.paste(desktop.display(), entryOf(desktop.display(), *prompt));
  desktop.answer("secret");
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
  EXPECT_EQ(owner.handedOut(), 0);
}

INSTANTIATE_TEST_SUITE_P(, LockPasteE2ETest,
                         ::testing::Combine(::testing::ValuesIn(kDesktops),
                                            ::testing::ValuesIn(kPastes)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + std::get<1>(info.param).name;
                         });

class SetupPasteE2ETest : public ::testing::TestWithParam<PasteCase> {};

// Nothing is locked: the setup dialog takes the same paste, which shows that
// each way above would have pasted.
TEST_P(SetupPasteE2ETest, SetupTakesThePaste) {
  Desktop desktop;
  Display& display = desktop.display();
  const SelectionOwner owner(desktop.displayName(), kOffered);
  Program setup = desktop.start({"/A"});
  const std::optional<xcb_window_t> dialog = display.waitForWindow("Password");
  ASSERT_TRUE(dialog) << setup.output();
  ASSERT_TRUE(desktop.waitForFocus(*dialog));
  GetParam().paste(display, entryOf(display, *dialog));
  ASSERT_TRUE(waitFor([&] { return owner.handedOut() > 0; }));
  display.tap(key::Tab);
  display.tap(key::Space);
  ASSERT_EQ(setup.waitExit(), 0) << setup.output();
  EXPECT_TRUE(verifier::Matches(desktop.home().storedPassword().value_or(""), kOffered));
}

INSTANTIATE_TEST_SUITE_P(, SetupPasteE2ETest, ::testing::ValuesIn(kPastes),
                         [](const auto& info) { return info.param.name; });

}  // namespace
