#include "brennix/core/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brennix::core {
namespace {

[[noreturn]] void Fail(const QString& path, const std::string& what) {
  throw std::runtime_error("cannot write " + QFileInfo(path).fileName().toStdString() + ": " + what);
}

// The rename is an entry of the folder: it is durable once the folder is flushed.
bool SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;  // a file system without folder sync
  ::close(fd);
  return synced;
}

}  // namespace

FileLock::FileLock(const QString& path, bool wait) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
  fd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  int locked;
  do {
    locked = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool ExistsUnreadable(const QString& path, int* error) {
  // Not following a link and not blocking on a FIFO: a link or a special file at
  // the name is replaced by the rename itself, never written through.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  const int reason = errno;
  if (error) *error = reason;
  return reason != ENOENT && reason != ELOOP;
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  if (!QDir().mkpath(folder)) Fail(path, "its folder cannot be made");
  int error = 0;
  if (ExistsUnreadable(path, &error)) {
    Fail(path, "the file there cannot be read (" + std::string(std::strerror(error)) + ") and is left as it is");
  }
  QTemporaryFile temp(path + QStringLiteral(".tmp.XXXXXX"));
  temp.setAutoRemove(true);
  if (!temp.open()) Fail(path, "no temporary file (" + temp.errorString().toStdString() + ")");
  if (temp.write(bytes) != bytes.size() || !temp.flush()) Fail(path, "write failed");
  if (::fsync(temp.handle()) != 0) Fail(path, "flush to disk failed (" + std::string(std::strerror(errno)) + ")");
  temp.setPermissions(permissions);
  if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    Fail(path, "rename failed (" + std::string(std::strerror(errno)) + ")");
  }
  temp.setAutoRemove(false);
  if (!SyncFolder(folder)) Fail(path, "the folder could not be flushed to disk");
}

int RemoveUnfinishedSaves(const QString& path) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  // The second pattern is the name earlier versions gave their temporary files.
  const QStringList leftovers = QDir(info.absolutePath())
                                    .entryList({name + QStringLiteral(".tmp.*"), name + QStringLiteral(".??????.tmp")},
                                               QDir::Files | QDir::Hidden | QDir::System);
  int removed = 0;
  for (const QString& leftover : leftovers) {
    if (::unlink(QFile::encodeName(info.absolutePath() + QLatin1Char('/') + leftover).constData()) == 0) ++removed;
  }
  return removed;
}

}  // namespace brennix::core
