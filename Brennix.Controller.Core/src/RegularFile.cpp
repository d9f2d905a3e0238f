/*
 * Reads a whole regular file into memory up to a size limit and reports the outcome as a kind,
 * with bytes filled in only for Kind::Read.
 */
#include "brennix/core/RegularFile.h"

#include <cerrno>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix::core {

RegularFileRead ReadRegularFile(const QString& path, qint64 maxBytes) {
  RegularFileRead result;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. O_NOFOLLOW concerns only
  // the last path component, so linked parent folders still work.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    result.kind = result.error == ENOENT  ? RegularFileRead::Kind::Missing
                  : result.error == ELOOP ? RegularFileRead::Kind::Link
                                          : RegularFileRead::Kind::Unreadable;
    return result;
  }
  struct stat st {};
  // Checking the open descriptor rather than the path means that the file checked is the file
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.kind = RegularFileRead::Kind::NotRegular;
    return result;
  }
  // At most one byte past the limit, whatever the size claims.
  char chunk[65536];
  result.kind = RegularFileRead::Kind::Read;
  // At exactly maxBytes the loop reads once more, which tells a file that just fits from one that
  // is too large.
  while (result.bytes.size() <= maxBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      result.kind = RegularFileRead::Kind::Unreadable;
      break;
    }
    if (n == 0) break;
    result.bytes.append(chunk, static_cast<qsizetype>(n));
  }
  ::close(fd);
  if (result.kind == RegularFileRead::Kind::Read && result.bytes.size() > maxBytes) {
    result.kind = RegularFileRead::Kind::TooLarge;
    result.bytes.clear();
  }
  if (result.kind != RegularFileRead::Kind::Read) result.bytes.clear();
  return result;
}

}  // namespace brennix::core
