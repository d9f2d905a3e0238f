#pragma once
// Reading a data file without trusting what stands at its name: no symbolic link
// is followed, nothing blocks (a FIFO or a device opens at once and is refused),
// only a regular file is read, and never more than a bounded size.
#include <QByteArray>
#include <QString>

namespace brennix::core {

struct RegularFileRead {
  enum class Kind {
    Missing,     // nothing at the name
    Read,        // `bytes` holds the whole file
    Link,        // a symbolic link
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // more than the limit
    Unreadable,  // cannot be opened or read (access rights, I/O error): `error`
  };
  Kind kind = Kind::Missing;
  QByteArray bytes;
  int error = 0;  // errno when Unreadable
};

RegularFileRead ReadRegularFile(const QString& path, qint64 maxBytes);

}  // namespace brennix::core
