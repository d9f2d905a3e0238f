#pragma once
// Replacing a data file in one step, the way every store of the program saves:
// the new content goes to a temporary file beside it ("<file>.tmp.XXXXXX"),
// flushed to disk, renamed over the file, and the folder is flushed too so the
// rename itself survives a power cut. Writers of one file take its writers' lock
// ("<file>.lock") across processes; under it a store clears the temporary files
// that saves killed half-way left behind (they may hold secrets since removed).
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace brennix::core {

// The writers' lock of one data file across processes (flock on "<file>.lock").
// Taking it waits for another process's write to finish, unless `wait` is false.
// Separate locks of one file exclude each other within a process too, so a
// holder must not take it again.
class FileLock {
 public:
  explicit FileLock(const QString& path, bool wait = true);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the lock file cannot be made (the folder is not writable: a write
  // would fail too) or, without waiting, another writer holds it.
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when something stands at the name that this process cannot open for
// reading (another owner's file, no read permission, an I/O error). A save must
// never replace such a file: what it holds is unknown, not empty. `error` gets
// the errno.
bool ExistsUnreadable(const QString& path, int* error = nullptr);

// Writes `bytes` as the file's new content (see above). Throws std::runtime_error,
// naming the file and never its content, when the file cannot be written or
// when it exists and cannot be read (it is then left as it is).
void WriteFileAtomically(const QString& path, const QByteArray& bytes,
                         QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// Removes the temporary files of the file's saves that never finished; call with
// its FileLock held. The number removed.
int RemoveUnfinishedSaves(const QString& path);

}  // namespace brennix::core
