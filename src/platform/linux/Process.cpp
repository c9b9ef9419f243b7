#include "platform/Process.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/linux/Display.h"

namespace platform {

namespace {

// The connection to an earlier copy's place, once EarlierCopyRunning() has
// found one.
int earlierCopy = -1;

// An abstract socket name: no file to go stale, gone with the process.
struct Place {
  sockaddr_un socket{};
  socklen_t length = 0;
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&socket); }
};

Place ThisUsersPlace() {
  const std::string name = "veltrin-" + std::to_string(getuid()) + "-" + DisplayName();
  Place place;
  place.socket.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof(place.socket.sun_path) - 1);
  std::memcpy(place.socket.sun_path + 1, name.data(), length);
  place.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  return place;
}

// Any local process can take a name: it counts only when the process that
// listens on it runs as this user.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
         peer.uid == geteuid();
}

}  // namespace

bool EarlierCopyRunning() {
  static const bool earlier = [] {
    const Place place = ThisUsersPlace();
    const int own = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (own < 0) {
      return false;
    }
    // Kept open and listening for the life of the process, and never
    // accepting: a waiting copy's connection ends only when this process does.
    // The backlog lets a burst of waiting copies all queue.
    if (bind(own, place.address(), place.length) == 0) {
      listen(own, SOMAXCONN);
      return false;
    }
    close(own);
    // Not blocking: a full backlog must not hold this copy back from locking.
    earlierCopy = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (earlierCopy < 0) {
      return false;
    }
    if (connect(earlierCopy, place.address(), place.length) != 0 || !PeerIsThisUser(earlierCopy)) {
      close(earlierCopy);
      earlierCopy = -1;
    }
    return earlierCopy >= 0;
  }();
  return earlier;
}

void WaitForEarlierCopy() {
  LetGoOfDisplay();
  fcntl(earlierCopy, F_SETFL, 0);
  // End of file or a reset: the kernel drops a connection that was never
  // accepted when the listening process ends.
  char byte = 0;
  ssize_t got = 0;
  do {
    got = read(earlierCopy, &byte, 1);
  } while (got > 0 || (got < 0 && errno == EINTR));
}

}  // namespace platform
