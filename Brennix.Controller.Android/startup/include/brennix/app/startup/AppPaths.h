#pragma once
// Where the application keeps its files: the core library's data folder.
#include <QString>

namespace brennix::app::startup {

struct AppPaths {
  // The core library's data folder (BRENNIX_DATA_DIR overrides it, so tests
  // never touch the user's home).
  static QString DataDirectory();
};

}  // namespace brennix::app::startup
