#include <QByteArray>
#include <QtGlobal>

// The forms run on Qt's offscreen platform however the tests are started, so
// that none of them opens a window on a real display. Set before main().
namespace {
const bool offscreen = qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
}  // namespace
