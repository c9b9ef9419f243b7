#include "platform/Process.h"

#include <windows.h>

namespace platform {

namespace {
// The session's mark of a running copy, held for the life of the process; the
// system frees it when its holder ends in any way.
struct Mark {
  HANDLE handle;
  bool earlier;  // another copy made it first
};

const Mark& TheMark() {
  static const Mark mark = [] {
    const HANDLE handle = CreateMutexW(nullptr, TRUE, L"Local\\Veltrin");
    // Read at once: what runs after this call may set the last error again.
    return Mark{handle, handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS};
  }();
  return mark;
}
}  // namespace

bool EarlierCopyRunning() { return TheMark().earlier; }

// An abandoned mark counts as released: the earlier copy ended all the same.
void WaitForEarlierCopy() { WaitForSingleObject(TheMark().handle, INFINITE); }

}  // namespace platform
