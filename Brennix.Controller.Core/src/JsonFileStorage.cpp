#include "JsonFileStorage.h"

#include <cstdio>
#include <stdexcept>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <unistd.h>

#include "brennix/runtime/Log.h"

namespace brennix::core::storage {
namespace {
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
}  // namespace

void MoveAside(const QString& path, const char* tag, const char* why) {
  const QString aside =
      path + QStringLiteral(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
  const bool moved = QFile::rename(path, aside);
  log::Warn(tag, QFileInfo(path).fileName(), " is unreadable (", why, "); ",
            moved ? "kept as " + QFileInfo(aside).fileName().toStdString() : std::string("could not move it aside"),
            "; using defaults");
}

std::recursive_mutex& Lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::optional<QJsonObject> ReadObject(const QString& path, const char* tag) {
  std::lock_guard lock(Lock());
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    // Unreadable for access reasons: leave it where it is, never overwrite it blindly.
    throw std::runtime_error("cannot open " + QFileInfo(path).fileName().toStdString() + ": " +
                             file.errorString().toStdString());
  }
  if (file.size() > kMaxFileBytes) {
    file.close();
    MoveAside(path, tag, "too large");
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    MoveAside(path, tag, doc.isNull() ? "not JSON" : "not a JSON object");
    return std::nullopt;
  }
  return doc.object();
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
