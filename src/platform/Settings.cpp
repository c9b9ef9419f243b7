#include "platform/Settings.h"

#include <QFile>
#include <QSettings>

namespace platform {

namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString KeyOf(std::string_view section, std::string_view key) {
  return Q(section) + QLatin1Char('/') + Q(key);
}

}  // namespace

std::optional<std::string> ReadSetting(std::string_view application, std::string_view section,
                                       std::string_view key, std::string_view fallback) {
  const QSettings store(Q(application), Q(application));
  if (store.status() == QSettings::AccessError) {
    return std::nullopt;
  }
  const QVariant value = store.value(KeyOf(section, key), Q(fallback));
  // A value written by hand with a comma in it, and no quotes, reads as a list.
  if (value.typeId() == QMetaType::QStringList) {
    return value.toStringList().join(QLatin1Char(',')).toStdString();
  }
  return value.toString().toStdString();
}

bool WriteSetting(std::string_view application, std::string_view section, std::string_view key,
                  std::string_view value) {
  QSettings store(Q(application), Q(application));
  // Qt keeps the old file's permissions when it replaces it, so narrow them
  // first; a new file is created under the program's umask.
  if (QFile::exists(store.fileName())) {
    QFile::setPermissions(store.fileName(), QFile::ReadOwner | QFile::WriteOwner);
  }
  store.setValue(KeyOf(section, key), Q(value));
  store.sync();
  // A format error only says that the old file could not be read: the write
  // has replaced it all the same.
  return store.status() != QSettings::AccessError;
}

}  // namespace platform
