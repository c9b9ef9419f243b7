#pragma once

#include <QtGui/qwindowdefs.h>

#include <QByteArray>
#include <QSize>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/DiscSpans.h"
#include "platform/Rgb.h"

// Straight X11 requests for what Qt does not offer. Every call does nothing
// when the program does not run on X11 (for example on Qt's offscreen platform).
namespace platform::x11 {

void SkipTaskbar(WId window);
// Asks, before the window is mapped, to be shown on every desktop.
void ShowOnEveryDesktop(WId window);
void SetBackground(WId window, Rgb colour);
// Queued until the next Flush().
void Draw(WId window, Rgb colour, std::span<const Segment> runs);
bool TopLevelTitled(std::string_view title);
// What the lock holds of the input.
struct Grabs {
  bool keyboard = false;
  bool pointer = false;
  bool devices = false;  // every keyboard and pointer follows its master
  [[nodiscard]] bool held() const { return keyboard && pointer && devices; }
};
// Takes the keyboard and the pointer on the root window and gives the input focus to `keys`,
// then checks that no other client has taken a single device apart. Events for the program's
// own windows still go to them; all others reach no client. Being on the root, the grabs
// outlast any window of the program. Waits for the server's answers.
Grabs GrabInput(WId keys);
// Gives the input focus to `keys`, without waiting.
void TakeFocus(WId keys);
// Where the keys went before the lock took them, so that they go back there
// when it ends: no window manager sees the lock's windows come or go.
struct Focus {
  WId window = 0;  // none: the keys went nowhere, and the root takes them after
  std::uint8_t revertTo = 0;
};
Focus InputFocus();
// Gives the focus back, unless its window is gone or hidden meanwhile.
void GiveFocus(const Focus& focus);
// Map and PutInLayer are for windows that bypass the window manager, and keep
// them so whatever another client has set.
void Map(WId window);
// Makes the window a child of the lock's layer, at x, y. The layer is the Composite overlay
// where the server has one: the server keeps it above every other client's window, and draws
// what lies in it above whatever a compositor draws. Else it is the root. The first call takes
// the overlay, which stays mapped while the program holds it.
void PutInLayer(WId window, int x, int y);
// The same, where the window is now on the screen.
void PutInLayer(WId window);
// Makes the window a child of the root again, at x, y.
void PutOnRoot(WId window, int x, int y);
// Puts the program's windows in the layer back on the root, unmapped, and lets the overlay go:
// held with nothing in it, it would hide the screen.
void LeaveLayer();
// Maps the overlay again and gives it back its whole shape, should another client have
// unmapped or cut it.
void RestoreLayer();
// Windows inside an overlay that a compositor made transparent to the pointer get no pointer
// event of their own: it goes to the window under the overlay, or the grab on the root reports
// it there. This hands such an event to the program's window under the pointer in the overlay,
// as if it had gone there.
void HandPointerEvent(const QByteArray& eventType, void* message);
// Any client may cut a window to a shape of its own, leaving the rest of it see-through:
// this puts the whole window back, and asks to be told of the next change.
void Unshape(WId window);
// Moves and sizes a top-level window, in root coordinates.
void Place(WId window, int x, int y, int width, int height);
// Puts `lock` on top of every other window in the layer, and the program's other windows
// `ours` above them in their order, unless they are so already; those of `lock` on the root,
// with the layer elsewhere, go on top of the root's windows. Waits for the server's answer,
// so it is for when the stack may have changed. True if another client's window showed
// above the lock's.
bool KeepOnTop(std::span<const WId> lock, std::span<const WId> ours);
// Asks the server to tell the program whenever the stack of top-level windows
// changes, and whenever the root changes size. The layer, once taken, is watched too.
void WatchTopLevels();
// The root's size in pixels, which a screen grown past its monitors exceeds.
QSize RootSize();

// What a native event tells of a window.
struct WindowNews {
  enum class Kind {
    None,
    Stacked,  // a top-level window was mapped, restacked or reparented into the layer
    Adopted,  // a window was reparented into a window other than the layer
    Moved,    // a window's geometry or place in the stack changed
    Unmapped,
    Destroyed,
    FocusLost,  // the window lost the input focus to another
    Reshaped,   // the window's shape changed
    RootResized,
    LayerChanged,  // the overlay was unmapped or cut to a shape by another client
  };
  Kind kind = Kind::None;
  WId window = 0;
  WId parent = 0;  // the new one, for a reparented window
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Another copy than the root's: the server tells a window of its change, and its parent
  // too, and of a reparented one the old parent and the new.
  bool copy = false;
};
WindowNews Decode(const QByteArray& eventType, const void* message);
// Key, button or motion events that another client sent (XSendEvent), where the devices' own
// come from the server: anyone could type the password that way. So too for news of the focus
// and of windows: a DestroyNotify sent for the lock's window would have it unmake and make
// again the very window that covers the screen, and one for the root every cover.
bool SentByClient(const QByteArray& eventType, const void* message);
// A key event that the grab brought to the root, as it does while another client's window
// has the focus, goes to `keys` instead: Qt takes it as typed there. True if it was so.
bool Readdress(const QByteArray& eventType, void* message, WId keys);
void Flush();
// Returns once the server has carried out every request sent before.
void Sync();

}  // namespace platform::x11
