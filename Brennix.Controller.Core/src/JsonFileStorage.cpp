#include "JsonFileStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "brennix/core/DataFileNotices.h"
#include "brennix/core/RegularFile.h"
#include "brennix/runtime/Log.h"

namespace brennix::core::storage {
namespace {
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString AsideName(const QString& path) { return DataFileNotices::AsideName(path); }

void Tell(DataFileNotice::Kind kind, const QString& path, bool kept, const QString& aside) {
  DataFileNotices::Post({kind, QFileInfo(path).fileName(), kept ? aside : QString()});
}

// Invalid UTF-8 inside one text (a host's name written by another tool) would
// make the whole file unreadable: read it with each bad sequence replaced by
// U+FFFD instead, keeping a copy of the bytes as they were. Anything else that
// fails to parse stays damaged.
std::optional<QJsonDocument> ParseReplacingBadUtf8(const QString& path, const char* tag, const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  // Once per file and process: every later read until the next save sees the same bytes.
  static std::set<QString> copied;
  if (copied.insert(path).second) CopyAside(path, tag, "invalid UTF-8 is shown as \uFFFD");
  return doc;
}

// Once per file and process, before its first read. Without waiting: a writer
// that holds the lock (another process, or this one) has a live temporary file.
void SweepOnce(const QString& path, const char* tag) {
  static std::set<QString> swept;
  if (swept.count(path) != 0) return;
  FileLock fileLock(path, false);
  if (!fileLock.Held()) return;
  swept.insert(path);
  if (const int removed = RemoveUnfinishedSaves(path); removed > 0) {
    log::Info(tag, "removed ", removed, " unfinished save(s) of ", QFileInfo(path).fileName());
  }
}

}  // namespace

void MoveAside(const QString& path, const char* tag, const char* why) {
  const QString aside = AsideName(path);
  // rename(2) moves a link or a special file itself, never what it points to.
  const bool moved = std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
  log::Warn(tag, QFileInfo(path).fileName(), " is unreadable (", why, "); ",
            moved ? "kept as " + QFileInfo(aside).fileName().toStdString() : std::string("could not move it aside"),
            "; using defaults");
  Tell(DataFileNotice::Kind::SetAside, path, moved, aside);
}

void CopyAside(const QString& path, const char* tag, const char* why) {
  const QString aside = AsideName(path);
  const bool copied = QFile::copy(path, aside);
  log::Warn(tag, QFileInfo(path).fileName(), ": ", why, "; ",
            copied ? "the file is kept as " + QFileInfo(aside).fileName().toStdString()
                   : std::string("could not keep a copy"));
  Tell(DataFileNotice::Kind::CopyKept, path, copied, aside);
}

void TellKeptForRunOnly(const QString& path) { Tell(DataFileNotice::Kind::KeptForRunOnly, path, false, {}); }

std::recursive_mutex& Lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

ReadResult Read(const QString& path, const char* tag) {
  std::lock_guard lock(Lock());
  SweepOnce(path, tag);
  const RegularFileRead file = ReadRegularFile(path, kMaxFileBytes);
  const auto aside = [&](const char* why) {
    MoveAside(path, tag, why);
    return ReadResult{ReadResult::Kind::MovedAside, {}};
  };
  switch (file.kind) {
    case RegularFileRead::Kind::Missing: return {};
    case RegularFileRead::Kind::Link: return aside("a symbolic link");
    case RegularFileRead::Kind::NotRegular: return aside("not a regular file");
    case RegularFileRead::Kind::TooLarge: return aside("too large");
    case RegularFileRead::Kind::Unreadable:
      // Unreadable for access reasons: leave it where it is, never overwrite it blindly.
      throw UnreadableFile("cannot read " + QFileInfo(path).fileName().toStdString() + ": " +
                           std::string(std::strerror(file.error)));
    case RegularFileRead::Kind::Read: break;
  }
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &error);
  if (error.error == QJsonParseError::IllegalUTF8String) {
    if (auto replaced = ParseReplacingBadUtf8(path, tag, file.bytes))
      return {ReadResult::Kind::Object, replaced->object()};
  }
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    return aside(doc.isNull() ? "not JSON" : "not a JSON object");
  }
  return {ReadResult::Kind::Object, doc.object()};
}

std::optional<QJsonObject> ReadObject(const QString& path, const char* tag) {
  ReadResult result = Read(path, tag);
  if (result.kind != ReadResult::Kind::Object) return std::nullopt;
  return std::move(result.object);
}

void WriteObject(const QString& path, const QJsonObject& object) {
  std::lock_guard lock(Lock());
  WriteFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

}  // namespace brennix::core::storage
