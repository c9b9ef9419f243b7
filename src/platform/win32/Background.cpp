#include "platform/Background.h"

#include <windows.h>

#include "platform/Worker.h"

namespace platform {

namespace {
bool running = false;

// Everything but input: posted messages and timers, paints, and messages sent
// from other threads.
constexpr UINT kServed = QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE;
constexpr UINT kServedPeek = PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;
}  // namespace

// Input stays in the queue until the work is done, and is handled afterwards
// by the loop that called this.
bool RunKeepingEventsGoing(const std::function<bool()>& work) {
  if (running) {
    return false;
  }
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) {
    return false;
  }
  running = true;
  Worker worker(work, [done] { SetEvent(done); });
  while (MsgWaitForMultipleObjectsEx(1, &done, INFINITE, kServed, MWMO_INPUTAVAILABLE) !=
         WAIT_OBJECT_0) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | kServedPeek) != 0) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  const bool result = worker.result();
  CloseHandle(done);
  running = false;
  return result;
}

}  // namespace platform
