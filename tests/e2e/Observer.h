#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"

// What a person cannot see but a test must ask about the screen: which windows lie above a
// window, what a window draws in itself, who owns a selection. A connection of its own.
class Observer {
 public:
  explicit Observer(const std::string& displayName);
  ~Observer();
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  bool selectionOwned(std::string_view selection);
  std::optional<std::uint32_t> rootCardinal(std::string_view name);
  // The screen's size now, which follows monitors that come and go.
  Size screenSize();
  // The area of the top-level window that holds window: its frame, under a window manager.
  Rect frame(xcb_window_t window);
  // The areas of mapped top-level windows stacked above window's own top-level (its frame,
  // under a window manager) that overlap it.
  std::vector<Rect> overlapping(xcb_window_t window);
  // The area of the program's own top-level window that holds window: the root's child that
  // holds it, if no window manager holds that child, the client that made window made it
  // too, and no other client's window lies over it. None otherwise: a window manager's
  // frame is not the program's, nor is what covers it.
  std::optional<Rect> ownTopLevel(xcb_window_t window);
  // The window's own contents, row by row, as raw pixel values: under a compositor what it
  // draws, whatever the screen shows.
  std::vector<std::uint32_t> contents(xcb_window_t window, Size size);

 private:
  xcb_atom_t atom(std::string_view name);
  xcb_window_t topLevel(xcb_window_t window);
  // The client that made window, as the part of its id the server gives each client.
  std::uint32_t clientOf(xcb_window_t window) const;
  // Mapped windows that show something, bottom to top, from the root's children above top.
  std::vector<xcb_window_t> shownAbove(xcb_window_t top);
  std::optional<Rect> outerArea(xcb_window_t window);

  xcb_connection_t* connection_;
  xcb_window_t root_;
};
