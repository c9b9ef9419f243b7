#include <stdlib.h>

#include <QByteArray>
#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// The forms run on Qt's offscreen platform however the tests are started, so
// that none of them opens a window on a real display, and in a home of their
// own, so that neither the user's settings nor another copy of the suite
// running at the same time is touched. Set before main().
namespace {

class PrivateHome {
 public:
  PrivateHome() {
    std::string name = (std::filesystem::temp_directory_path() / "veltrin-forms-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a home for the form tests in " + name);
    }
    path_ = name;
    // TEST_TMPDIR is where testing::TempDir() points.
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TEST_TMPDIR"}) {
      qputenv(variable, QByteArray::fromStdString(path_));
    }
    // Two screens side by side, whichever test starts the toolkit: it starts
    // once per process. The primary is on the right, so that the middle of the
    // desktop is not the middle of the primary screen.
    const std::string screens = path_ + "/screens.json";
    std::ofstream(screens) << R"({"screens": [
  {"name": "primary", "x": 640, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
  {"name": "side", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1}
]})";
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + screens));
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  std::string path_;
};

const PrivateHome home;

}  // namespace
