#pragma once
// One JSON object per file in the data folder, written atomically (a unique
// temporary file beside it, flushed to disk, renamed over the old one) while the
// process-wide storage lock is held. A file that cannot be read as such an object
// is moved aside with a log line, so nothing the user had is silently overwritten.
#include <mutex>
#include <optional>

#include <QJsonObject>
#include <QString>

namespace brennix::core::storage {

// The one lock around every read-modify-write of the data files.
std::recursive_mutex& Lock();

// nullopt when the file is missing, or was unreadable and has been moved aside.
std::optional<QJsonObject> ReadObject(const QString& path, const char* tag);

// Renames the file to <name>.damaged-<time> with a log line saying why.
void MoveAside(const QString& path, const char* tag, const char* why);

// Throws std::runtime_error (naming the file, never its content) when the file
// cannot be written.
void WriteObject(const QString& path, const QJsonObject& object);

}  // namespace brennix::core::storage
