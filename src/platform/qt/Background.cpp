#include "platform/Background.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "platform/Worker.h"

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
  // Queued, so that it ends the loop from the loop's own thread even when the
  // work was done before the loop began.
  Worker worker(
      work, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  const bool result = worker.result();
  running = false;
  return result;
}

}  // namespace platform
