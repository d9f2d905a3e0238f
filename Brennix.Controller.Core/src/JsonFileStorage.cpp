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
#include <sys/stat.h>
#include <unistd.h>

#include "brennix/runtime/Log.h"

namespace brennix::core::storage {
namespace {
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString AsideName(const QString& path) {
  return path + QStringLiteral(".damaged-") +
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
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
  const QByteArray name = QFile::encodeName(path);
  // No link is followed and nothing blocks: a FIFO or a device opens at once and
  // is refused below.
  Fd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    if (error == ELOOP) {
      MoveAside(path, tag, "a symbolic link");
      return {ReadResult::Kind::MovedAside, {}};
    }
    // Unreadable for access reasons: leave it where it is, never overwrite it blindly.
    throw std::runtime_error("cannot open " + QFileInfo(path).fileName().toStdString() + ": " +
                             std::string(std::strerror(error)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    MoveAside(path, tag, "not a regular file");
    return {ReadResult::Kind::MovedAside, {}};
  }
  // Read at most one byte past the limit, whatever the size claims.
  QByteArray bytes;
  char chunk[65536];
  while (bytes.size() <= kMaxFileBytes) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + QFileInfo(path).fileName().toStdString());
    if (n == 0) break;
    bytes.append(chunk, static_cast<qsizetype>(n));
  }
  if (bytes.size() > kMaxFileBytes) {
    MoveAside(path, tag, "too large");
    return {ReadResult::Kind::MovedAside, {}};
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    MoveAside(path, tag, doc.isNull() ? "not JSON" : "not a JSON object");
    return {ReadResult::Kind::MovedAside, {}};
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
