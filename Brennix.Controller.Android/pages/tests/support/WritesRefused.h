#pragma once
#include <QDir>
#include <QFile>
#include <QString>

#include "brennix/core/CorePaths.h"

namespace brennix::app::pages::testing {

// Every write of a data file fails while it lives, for root too: the file's
// writers' lock cannot be made where a folder stands at its name.
class WritesRefused {
 public:
  explicit WritesRefused(const QString& fileName) : lock_(core::CorePaths::FilePath(fileName) + ".lock") {
    QFile::remove(lock_);
    QDir().mkdir(lock_);
  }
  ~WritesRefused() { QDir().rmdir(lock_); }
  WritesRefused(const WritesRefused&) = delete;
  WritesRefused& operator=(const WritesRefused&) = delete;

 private:
  QString lock_;
};

}  // namespace brennix::app::pages::testing
