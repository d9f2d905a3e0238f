/*
 * Hands start-up code the core's data directory, so both use one location.
 */
#include "brennix/app/startup/AppPaths.h"

#include "brennix/core/CorePaths.h"

namespace brennix::app::startup {

QString AppPaths::DataDirectory() { return core::CorePaths::GetDataDirectory(); }

}  // namespace brennix::app::startup
