#pragma once
// One JSON object per file in the data folder. Reads open the file without
// following links and without blocking, take only a regular file and at most a
// bounded size; anything else is damaged and moved aside with a log line, so
// nothing the user had is silently overwritten. A file that exists but cannot be
// opened (another owner's) is left where it is and never written over. Writes
// are atomic (WriteFileAtomically) and serialised across processes by a lock
// file; writers re-read the file under that lock so that another process's
// change is not lost. The first read of a file in a process clears the
// temporary files of saves that were killed.
#include <mutex>
#include <optional>
#include <stdexcept>

#include <QJsonObject>
#include <QString>

#include "brennix/core/AtomicFile.h"

namespace brennix::core::storage {

// The one lock of this process around every read-modify-write of the data files.
std::recursive_mutex& Lock();

// The writers' lock of one data file across processes (see AtomicFile.h).
using FileLock = core::FileLock;

// A data file that exists and cannot be read: the store keeps it as it is and
// works in memory for the run.
struct UnreadableFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The outcome of reading one data file.
struct ReadResult {
  enum class Kind { Missing, Object, MovedAside } kind = Kind::Missing;
  QJsonObject object;
};

// Throws UnreadableFile when the file exists but cannot be opened or read (it is
// then left where it is).
ReadResult Read(const QString& path, const char* tag);
// nullopt when the file is missing, or was unreadable and has been moved aside.
std::optional<QJsonObject> ReadObject(const QString& path, const char* tag);

// Renames the file (or whatever stands at its name) to <name>.damaged-<time>
// with a log line saying why.
void MoveAside(const QString& path, const char* tag, const char* why);
// Keeps a copy of the file as <name>.damaged-<time> (some of its records could
// not be read and will not be written back).
void CopyAside(const QString& path, const char* tag, const char* why);

// Tells the user (once) that the file cannot be read and this run's changes stay
// in memory.
void TellKeptForRunOnly(const QString& path);

// Throws std::runtime_error (naming the file, never its content) when the file
// cannot be written, or exists and cannot be read.
void WriteObject(const QString& path, const QJsonObject& object);

}  // namespace brennix::core::storage
