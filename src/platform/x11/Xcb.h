#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// What the files that speak xcb share.
namespace platform::x11 {

// Qt's own connection; none off X11.
xcb_connection_t* Connection();
// The screen the display's name asks for (:0.1 asks for the second), where Qt puts its windows.
int DefaultScreen();
xcb_screen_t* Screen(xcb_connection_t* c);

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> Own(Reply* reply) {
  return {reply, &std::free};
}

}  // namespace platform::x11
