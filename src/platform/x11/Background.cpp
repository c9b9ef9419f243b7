#include "platform/Background.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <thread>

namespace platform {

namespace {
bool running = false;
}  // namespace

bool RunKeepingEventsGoing(const std::function<bool()>& work) {
  if (running) {
    return false;
  }
  if (QCoreApplication::instance() == nullptr) {
    return work();  // no event loop to keep going
  }
  running = true;
  QEventLoop loop;
  bool result = false;
  std::thread worker([&] {
    try {
      result = work();
    } catch (...) {
      result = false;  // a failed run proves nothing
    }
    // Queued, so that it ends the loop from the loop's own thread even when
    // the work was done before the loop began.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  running = false;
  return result;
}

}  // namespace platform
