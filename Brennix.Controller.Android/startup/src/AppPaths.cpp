#include "brennix/app/startup/AppPaths.h"

#include "brennix/core/CorePaths.h"

namespace brennix::app {

QString AppPaths::DataDirectory() {
  return core::CorePaths::GetDataDirectory();
}

}  // namespace brennix::app
