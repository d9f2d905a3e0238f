/*
 * Resolves the data directory afresh on each call: the override set in process, then
 * BRENNIX_DATA_DIR, then the platform's application data location, then a folder under home, with
 * the first non-empty one used.
 */
#include "brennix/core/CorePaths.h"

#include <mutex>

#include <QDir>
#include <QStandardPaths>

namespace brennix::core {
namespace {
std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
QString& Override() {
  static QString value;
  return value;
}
}  // namespace

QString CorePaths::GetDataDirectory() {
  QString directory;
  {
    // Copied out under the lock, so the file system work below runs without it.
    std::lock_guard lock(Mutex());
    directory = Override();
  }
  if (directory.isEmpty()) directory = qEnvironmentVariable("BRENNIX_DATA_DIR");
  if (directory.isEmpty()) directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (directory.isEmpty()) directory = QDir::homePath() + QStringLiteral("/.local/share/brennix");
  QDir().mkpath(directory);
  return QDir::cleanPath(directory);
}

void CorePaths::SetDataDirectory(const QString& directory) {
  std::lock_guard lock(Mutex());
  Override() = directory;
}

QString CorePaths::FilePath(const QString& fileName) { return GetDataDirectory() + QLatin1Char('/') + fileName; }

}  // namespace brennix::core
