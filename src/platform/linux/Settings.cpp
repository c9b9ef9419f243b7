#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

// The store is read and written here rather than through QSettings: QSettings
// keeps a file's contents for as long as its size and time stamp stay the
// same, follows symlinks, blocks on a FIFO and quietly takes the last of two
// entries. The syntax is the INI dialect QSettings writes, so that a store
// left by an earlier release reads as it did, but parsed strictly: whatever
// could be read in two ways is not read at all.
namespace platform {

namespace {

// A verifier is about a hundred bytes: a store this large is not ours.
constexpr std::size_t kMaxStoreBytes = 64 * 1024;
constexpr std::string_view kUtf8Bom = "\xef\xbb\xbf";

struct Location {
  std::string folder;
  std::string file;
};

// From the environment at every call, as a cached path would outlive a change
// of home. Relative XDG paths are ignored, as the XDG rules ask.
std::optional<Location> LocationOf(std::string_view application) {
  std::string base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      return std::nullopt;
    }
    base = std::string(home) + "/.config";
  }
  Location where;
  where.folder = base + '/' + std::string(application);
  where.file = where.folder + '/' + std::string(application) + ".conf";
  return where;
}

bool IsDanglingLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && stat(path.c_str(), &info) != 0;
}

enum class Found { Absent, Bytes, Unreadable };

struct Raw {
  Found found = Found::Unreadable;
  std::string bytes;
};

Raw ReadRaw(const Location& where) {
  // Never blocks (a FIFO), never follows a symlink at the file's own name.
  const int fd = open(where.file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a store known not to exist has no entry; a folder that is a
    // dangling symlink is a store that cannot be reached.
    const bool absent = errno == ENOENT && !IsDanglingLink(where.folder);
    return {absent ? Found::Absent : Found::Unreadable, {}};
  }
  Raw raw;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kMaxStoreBytes) {
    // One byte more than allowed tells a file that grew since fstat.
    std::string bytes(kMaxStoreBytes + 1, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        failed = n < 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (!failed && got <= kMaxStoreBytes) {
      bytes.resize(got);
      raw = {Found::Bytes, std::move(bytes)};
    }
  }
  close(fd);
  return raw;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

QString FromUtf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Valid UTF-8 with no control character but tab, and line ends of \n or \r\n.
bool IsPlainText(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
    if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7f) {
      return false;
    }
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString decoded =
      decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

// A section or key name: %XX and %UXXXX stand for one character, a backslash
// for a slash.
QString UnescapedName(std::string_view name) {
  const QString text = FromUtf8(name);
  QString result;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\') {
      result += u'/';
      continue;
    }
    if (text[i] == u'%') {
      const bool wide = i + 1 < text.size() && text[i + 1] == u'U';
      const qsizetype digits = wide ? 4 : 2;
      const qsizetype from = i + (wide ? 2 : 1);
      bool ok = false;
      const ushort code =
          from + digits <= text.size() ? text.mid(from, digits).toUShort(&ok, 16) : 0;
      if (ok) {
        result += QChar(code);
        i = from + digits - 1;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

// A value's quotes, comments and escapes can be told apart: no quote left
// open, no comment after it, no escape that runs on to the next line.
bool IsWholeValue(std::string_view value) {
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      if (++i == value.size()) {
        return false;
      }
    } else if (value[i] == '"') {
      quoted = !quoted;
    } else if (value[i] == ';' && !quoted) {
      return false;
    }
  }
  return !quoted;
}

int DigitValue(char c, int base) {
  int value = 16;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

// The escapes QSettings writes: C's single-letter ones, \x with hex digits
// and a backslash with octal digits, each standing for one UTF-16 unit. A
// quote, or an escape it does not write, makes the text unreadable.
bool Unescape(std::string_view text, QString& out) {
  static constexpr std::string_view kFrom = "abfnrtv\"?'\\";
  static constexpr std::string_view kTo = "\a\b\f\n\r\t\v\"?'\\";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = text.find_first_of("\\\"", i);
    out += FromUtf8(text.substr(i, run - i));
    if (run == std::string_view::npos) {
      break;
    }
    if (text[run] == '"' || run + 1 == text.size()) {
      return false;
    }
    i = run + 1;
    const char c = text[i];
    if (const auto letter = kFrom.find(c); letter != std::string_view::npos) {
      out += QLatin1Char(kTo[letter]);
      ++i;
      continue;
    }
    const int base = c == 'x' ? 16 : 8;
    if (c == 'x') {
      ++i;
    }
    unsigned code = 0;
    const std::size_t start = i;
    for (int digit = 0; i < text.size() && (digit = DigitValue(text[i], base)) >= 0; ++i) {
      code = code * base + static_cast<unsigned>(digit);
      if (code > 0xffff) {
        return false;
      }
    }
    if (i == start) {
      return false;
    }
    out += QChar(static_cast<char16_t>(code));
  }
  return true;
}

// One element of a value: a leading @ marks a type other than text (@Invalid(),
// @ByteArray(...), @Variant(...)), @@ a text that begins with @.
bool AppendText(std::string_view element, QString& out) {
  QString text;
  if (!Unescape(element, text)) {
    return false;
  }
  if (text.startsWith(u'@')) {
    if (!text.startsWith(u"@@")) {
      return false;
    }
    text.remove(0, 1);
  }
  out += text;
  return true;
}

// The text of a value, or nothing when it is not one text. A value with
// commas and no quotes is a list to QSettings, which earlier releases read
// as its items joined by commas.
std::optional<std::string> DecodeValue(std::string_view raw) {
  const std::string_view value = Trim(raw);
  QString text;
  if (value.starts_with('"')) {
    if (value.size() < 2 || !value.ends_with('"') ||
        !AppendText(value.substr(1, value.size() - 2), text)) {
      return std::nullopt;
    }
  } else {
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = value.find(',', from);
      if (from != 0) {
        text += u',';
      }
      if (!AppendText(Trim(value.substr(from, comma - from)), text)) {
        return std::nullopt;
      }
      if (comma == std::string_view::npos) {
        break;
      }
      from = comma + 1;
    }
  }
  if (!text.isValidUtf16()) {
    return std::nullopt;  // a lone surrogate from an escape
  }
  return text.toStdString();
}

// The store as far as the entry is concerned.
struct Parsed {
  std::optional<std::string> value;  // the entry's text, when it has one
  std::size_t valueBegin = 0;        // where the entry's value is written
  std::size_t valueEnd = 0;
  std::optional<std::size_t> sectionBody;  // just past the section's header line
};

// Nothing when any line cannot be read, or the entry could be read in two
// ways: twice over, or its key under another section too, in any letter case.
std::optional<Parsed> Parse(std::string_view bytes, std::string_view section,
                            std::string_view key) {
  const std::size_t start = bytes.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  if (!IsPlainText(bytes.substr(start))) {
    return std::nullopt;
  }
  const QString wantedSection = FromUtf8(section);
  const QString wantedKey = FromUtf8(key);
  Parsed parsed;
  bool keySeen = false;
  QString current;  // the section of the lines read, "" for [General]
  for (std::size_t at = start; at < bytes.size();) {
    const std::size_t newline = bytes.find('\n', at);
    const std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
    std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    if (end > at && bytes[end - 1] == '\r') {
      --end;
    }
    const std::string_view whole = bytes.substr(at, end - at);
    const std::string_view line = Trim(whole);
    const std::size_t lineStart = at;
    at = next;
    if (line.empty() || line.starts_with(';')) {
      continue;
    }
    if (line.starts_with('[')) {
      const std::string_view name = line.substr(1, line.size() - 1);
      if (!line.ends_with(']') || name.find_first_of("[]\";") != name.size() - 1) {
        return std::nullopt;
      }
      const std::string_view trimmed = Trim(name.substr(0, name.size() - 1));
      if (QByteArrayView(trimmed.data(), static_cast<qsizetype>(trimmed.size()))
              .compare("general", Qt::CaseInsensitive) == 0) {
        current.clear();
      } else if (trimmed.size() == 8 && trimmed.starts_with('%') &&
                 QByteArrayView(trimmed.data() + 1, 7).compare("general", Qt::CaseInsensitive) ==
                     0) {
        current = FromUtf8(trimmed.substr(1));
      } else {
        current = UnescapedName(trimmed);
      }
      if (current == wantedSection && !parsed.sectionBody) {
        parsed.sectionBody = next;
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view rawKey = Trim(line.substr(0, equals));
    const std::string_view rawValue = line.substr(equals + 1);
    if (rawKey.empty() || rawKey.find_first_of("\";") != std::string_view::npos ||
        !IsWholeValue(rawValue)) {
      return std::nullopt;
    }
    const QString name = (current.isEmpty() ? QString() : current + u'/') + UnescapedName(rawKey);
    const QString last = name.mid(name.lastIndexOf(u'/') + 1);
    if (last.compare(wantedKey, Qt::CaseInsensitive) != 0) {
      continue;
    }
    if (keySeen || name != wantedSection + u'/' + wantedKey) {
      return std::nullopt;
    }
    keySeen = true;
    parsed.value = DecodeValue(rawValue);
    if (!parsed.value) {
      return std::nullopt;
    }
    parsed.valueBegin = lineStart + static_cast<std::size_t>(rawValue.data() - whole.data());
    parsed.valueEnd = lineStart + whole.size();
  }
  return parsed;
}

// As QSettings writes a text, in quotes so that commas and equals signs stay
// in it. Nothing for a control character, which no password holds.
std::optional<std::string> EscapedValue(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  std::string escaped = "\"";
  if (value.starts_with('@')) {
    escaped += '@';
  }
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::nullopt;
    }
    if (c == '"' || c == '\\') {
      escaped += '\\';
    }
    escaped += c;
  }
  if (!IsPlainText(value)) {
    return std::nullopt;
  }
  return escaped + '"';
}

// The store with the entry set; a store that could not be read gives way to
// one that holds the entry alone.
std::string NewContents(const Raw& old, std::string_view section, std::string_view key,
                        const std::string& escaped) {
  const std::string line = std::string(key) + '=' + escaped + '\n';
  const std::string fresh = '[' + std::string(section) + "]\n" + line;
  const std::optional<Parsed> parsed =
      old.found == Found::Bytes ? Parse(old.bytes, section, key) : std::nullopt;
  if (!parsed) {
    return fresh;
  }
  std::string contents = old.bytes;
  if (parsed->value) {
    return contents.replace(parsed->valueBegin, parsed->valueEnd - parsed->valueBegin, escaped);
  }
  const bool endsLine = contents.empty() || contents.back() == '\n';
  if (parsed->sectionBody) {
    const std::size_t at = *parsed->sectionBody;
    return contents.insert(at, at == contents.size() && !endsLine ? '\n' + line : line);
  }
  return contents + (endsLine ? "" : "\n") + (contents.empty() ? "" : "\n") + fresh;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder and any missing parent, private to the user as XDG asks.
bool MakeFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode);
  }
  const std::size_t slash = folder.rfind('/');
  if (slash != 0 && slash != std::string::npos && !MakeFolder(folder.substr(0, slash))) {
    return false;
  }
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Creates the new store beside the old one (O_EXCL, mode 0600), puts it on
// the disk and renames it over the old name: the old file, or whatever a
// symlink there pointed at, is never opened for writing.
bool ReplaceFile(const Location& where, std::string_view contents) {
  std::string temporary = where.file + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, contents) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), where.file.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadSetting(std::string_view application, std::string_view section,
                                       std::string_view key,
                                       std::optional<std::string_view> fallback) {
  const std::optional<Location> where = LocationOf(application);
  if (!where) {
    return std::nullopt;
  }
  const Raw raw = ReadRaw(*where);
  if (raw.found == Found::Absent) {
    return std::optional<std::string>(fallback);
  }
  if (raw.found == Found::Unreadable) {
    return std::nullopt;
  }
  const std::optional<Parsed> parsed = Parse(raw.bytes, section, key);
  if (!parsed) {
    return std::nullopt;
  }
  // Read whole, and the key is nowhere in it: known to have no entry.
  return parsed->value ? parsed->value : std::optional<std::string>(fallback);
}

bool WriteSetting(std::string_view application, std::string_view section, std::string_view key,
                  std::string_view value) {
  const std::optional<Location> where = LocationOf(application);
  const std::optional<std::string> escaped = EscapedValue(value);
  if (!where || !escaped || !MakeFolder(where->folder)) {
    return false;
  }
  const std::string contents = NewContents(ReadRaw(*where), section, key, *escaped);
  // The other entries are the user's and are not ours to drop: a store the
  // reader would refuse is not written at all.
  return contents.size() <= kMaxStoreBytes && ReplaceFile(*where, contents);
}

}  // namespace platform
