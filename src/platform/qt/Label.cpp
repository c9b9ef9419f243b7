/*
 * Puts fixed text on a form as a child widget, converting its place from twips to pixels.
 */
#include "platform/Label.h"

#include <QLabel>

#include "platform/qt/FormWidget.h"

namespace platform {

namespace {

QFont FontOf(const Font& font) {
  QFont qfont(QString::fromStdString(font.family));
  qfont.setPointSizeF(font.points);
  qfont.setBold(font.bold);
  return qfont;
}

}  // namespace

Label::Label(Form& form, std::string_view text, TwipsRect place, const Font* font) {
  // Owned by the window, as nothing changes it after its design.
  auto* label = new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                           &FormWidget::of(form));
  if (font != nullptr) {
    label->setFont(FontOf(*font));
  }
  label->setGeometry(FromTwips(place.left), FromTwips(place.top), FromTwips(place.width),
                     FromTwips(place.height));
  // Must follow the font and the geometry: it measures the text in the font now set and replaces
  // the width and height given above, keeping left and top.
  label->adjustSize();  // auto-size
}

}  // namespace platform
