#pragma once
// Where the application keeps its files. Tests and tools point it elsewhere with
// SetDataDirectory or the BRENNIX_DATA_DIR environment variable.
#include <QString>

namespace brennix::core {

class CorePaths {
 public:
  // The data folder (created when missing): the override, else BRENNIX_DATA_DIR,
  // else the platform's application-data location.
  static QString GetDataDirectory();
  // Overrides the folder for this process; an empty text removes the override.
  static void SetDataDirectory(const QString& directory);
  // GetDataDirectory() joined with a file name.
  static QString FilePath(const QString& fileName);
};

}  // namespace brennix::core
