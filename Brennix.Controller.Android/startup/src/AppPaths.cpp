#include "brennix/app/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#if __has_include("brennix/core/CorePaths.h")
#include "brennix/core/CorePaths.h"
#define BRENNIX_APP_HAS_CORE_PATHS 1
#endif

namespace brennix::app {

QString AppPaths::DataDirectory() {
#ifdef BRENNIX_APP_HAS_CORE_PATHS
  return QString(core::CorePaths::GetDataDirectory());
#else
  const QString overridden = qEnvironmentVariable("BRENNIX_DATA_DIR");
  if (!overridden.isEmpty()) return overridden;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
}

}  // namespace brennix::app
