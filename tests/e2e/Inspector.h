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
class Inspector {
 public:
  explicit Inspector(const std::string& displayName);
  ~Inspector();
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  bool selectionOwned(std::string_view selection);
  std::optional<std::uint32_t> rootCardinal(std::string_view name);
  // The screen's size now, which follows monitors that come and go.
  Size screenSize();
  // The area of the top-level window that holds window: its frame, under a window manager.
  Rect frame(xcb_window_t window);
  // The areas of mapped top-level windows stacked above window's own top-level (its frame,
  // under a window manager) that overlap it.
  std::vector<Rect> overlapping(xcb_window_t window);
  // The window's own contents, row by row, as raw pixel values: under a compositor what it
  // draws, whatever the screen shows.
  std::vector<std::uint32_t> contents(xcb_window_t window, Size size);

 private:
  xcb_atom_t atom(std::string_view name);
  xcb_window_t topLevel(xcb_window_t window);
  std::optional<Rect> outerArea(xcb_window_t window);

  xcb_connection_t* connection_;
  xcb_window_t root_;
};
