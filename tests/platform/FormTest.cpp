#include "FormTest.h"

#include <QApplication>
#include <QPointer>
#include <vector>

#include "platform/Form.h"
#include "platform/qt/FormWidget.h"

namespace {

// Unloads every form still loaded, closes any other window (a box left open by
// a failed step) and lets all of them go.
void UnloadEverything() {
  std::vector<platform::Form*> loaded;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* formWidget = qobject_cast<platform::FormWidget*>(widget)) {
      if (formWidget->form().loaded()) {
        loaded.push_back(&formWidget->form());
      }
    }
  }
  for (platform::Form* form : loaded) {
    form->unload();
  }
  std::vector<QPointer<QWidget>> others;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible()) {
      others.emplace_back(top);
    }
  }
  for (const QPointer<QWidget>& top : others) {
    if (top != nullptr) {
      top->close();
    }
  }
  QApplication::sendPostedEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

void FormTest::SetUp() {
  ASSERT_EQ(platform::Form::loadedCount(), 0) << "a form is still loaded from an earlier test";
}

void FormTest::TearDown() {
  UnloadEverything();
  EXPECT_EQ(platform::Form::loadedCount(), 0);
}
