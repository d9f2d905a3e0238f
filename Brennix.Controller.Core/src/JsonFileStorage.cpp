#include "JsonFileStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "brennix/core/RegularFile.h"
#include "brennix/runtime/Log.h"

namespace brennix::core::storage {
namespace {
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString AsideName(const QString& path) {
  return path + QStringLiteral(".damaged-") +
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

}  // namespace

void MoveAside(const QString& path, const char* tag, const char* why) {
  const QString aside = AsideName(path);
  // rename(2) moves a link or a special file itself, never what it points to.
  const bool moved = std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
  log::Warn(tag, QFileInfo(path).fileName(), " is unreadable (", why, "); ",
            moved ? "kept as " + QFileInfo(aside).fileName().toStdString() : std::string("could not move it aside"),
            "; using defaults");
}

void CopyAside(const QString& path, const char* tag, const char* why) {
  const QString aside = AsideName(path);
  const bool copied = QFile::copy(path, aside);
  log::Warn(tag, QFileInfo(path).fileName(), ": ", why, "; ",
            copied ? "the file is kept as " + QFileInfo(aside).fileName().toStdString()
                   : std::string("could not keep a copy"));
}

std::recursive_mutex& Lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

FileLock::FileLock(const QString& path) {
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
  fd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  int locked;
  do {
    locked = ::flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

ReadResult Read(const QString& path, const char* tag) {
  std::lock_guard lock(Lock());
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
      throw std::runtime_error("cannot read " + QFileInfo(path).fileName().toStdString() + ": " +
                               std::string(std::strerror(file.error)));
    case RegularFileRead::Kind::Read: break;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &error);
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
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  QTemporaryFile temp(info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX.tmp"));
  temp.setAutoRemove(true);
  const auto fail = [&](const char* what) {
    throw std::runtime_error(std::string("cannot write ") + info.fileName().toStdString() + ": " + what);
  };
  if (!temp.open()) fail("no temporary file");
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
  if (temp.write(bytes) != bytes.size() || !temp.flush()) fail("write failed");
  if (::fsync(temp.handle()) != 0) fail("flush to disk failed");
  if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    fail("rename failed");
  }
  temp.setAutoRemove(false);
}

}  // namespace brennix::core::storage
