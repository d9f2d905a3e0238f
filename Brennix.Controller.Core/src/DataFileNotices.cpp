/*
 * Holds messages about unreadable data files until a receiver collects them. Post queues a notice
 * under a lock and then emits Posted; Take hands over the whole pending list and leaves it empty,
 * and Text words a notice for the user. AsideName picks an unused name for a damaged file.
 */
#include "brennix/core/DataFileNotices.h"

#include <mutex>
#include <set>
#include <tuple>

#include <QDateTime>
#include <QFileInfo>

namespace brennix::core {
namespace {

struct Queue {
  std::mutex mutex;
  std::vector<DataFileNotice> pending;
  // Not emptied by Take, so a notice already collected is not repeated. The key includes keptAs:
  // the same file kept under a new name is told again.
  std::set<std::tuple<int, QString, QString>> told;
};

Queue& Notices() {
  static Queue queue;
  return queue;
}

// How the user knows each file.
QString WhatItHolds(const QString& fileName) {
  if (fileName == QLatin1String("saved-entries.json")) return QStringLiteral("your saved hosts");
  if (fileName == QLatin1String("core-settings.json")) return QStringLiteral("the connection settings");
  if (fileName == QLatin1String("device.json")) return QStringLiteral("the preferences of this device");
  if (fileName == QLatin1String("account.json")) return QStringLiteral("the stored sign-in");
  if (fileName == QLatin1String("release-notes-seen.json"))
    return QStringLiteral("the record of the release notes seen");
  return fileName;
}

}  // namespace

DataFileNotices& DataFileNotices::Instance() {
  static DataFileNotices* instance = new DataFileNotices;  // outlives every receiver
  return *instance;
}

void DataFileNotices::Post(const DataFileNotice& notice) {
  {
    Queue& queue = Notices();
    std::lock_guard lock(queue.mutex);
    if (!queue.told.emplace(static_cast<int>(notice.kind), notice.fileName, notice.keptAs).second) return;
    queue.pending.push_back(notice);
  }
  // Emitted after the lock is released, since a directly connected receiver that calls Take would
  // lock the same mutex again.
  emit Instance().Posted();
}

std::vector<DataFileNotice> DataFileNotices::Take() {
  Queue& queue = Notices();
  std::lock_guard lock(queue.mutex);
  return std::exchange(queue.pending, {});
}

QString DataFileNotices::Text(const DataFileNotice& notice) {
  const QString what = WhatItHolds(notice.fileName);
  const QString kept = notice.keptAs.isEmpty()
                           ? QStringLiteral("; no copy of the original could be kept.")
                           : QStringLiteral("; the original file is kept as ") + notice.keptAs + QStringLiteral(".");
  switch (notice.kind) {
    case DataFileNotice::Kind::SetAside: return QStringLiteral("Could not read ") + what + kept;
    case DataFileNotice::Kind::CopyKept:
      return QStringLiteral("Part of ") + what + QStringLiteral(" could not be read") + kept;
    case DataFileNotice::Kind::KeptForRunOnly:
      return QStringLiteral("Could not read ") + what + QStringLiteral(" (") + notice.fileName +
             QStringLiteral(" is left as it is); changes last only until the app closes.");
  }
  return what;
}

QString DataFileNotices::AsideName(const QString& path) {
  const QString base = path + QStringLiteral(".damaged-") +
                       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
  QString name = base;
  // The link test is needed because exists follows links and returns false for a dangling one. The
  // first clash appends -1, the next -2.
  for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
    name = base + QLatin1Char('-') + QString::number(n);
  return name;
}

}  // namespace brennix::core
