#pragma once
// The core's own settings record (server address, video option code, connection
// option), kept in core-settings.json in the data folder. Every store instance
// sees the same record; a save is current at once for all of them.
#include <memory>

#include <QString>

namespace brennix::core {

struct CoreSettings {
  QString ServerAddress;                        // as ServerAddress::Normalize gave it; empty = the default server
  QString PreferredHostMode;                    // kept for the host-mode presets; not read by the pages
  QString OptionCode = QStringLiteral("auto");  // an OptionCodeCatalog code
  int Version = 1;                              // format of the stored record
  bool SessionFlag = false;                     // the connection option copied into each session client

  CoreSettings Clone() const { return *this; }
  bool operator==(const CoreSettings&) const = default;
};

class CoreSettingsStore {
 public:
  static inline const QString FileName = QStringLiteral("core-settings.json");

  // Loads the stored record, or the defaults when there is none or it is damaged
  // (moved aside). A file that exists but cannot be read (another owner's) is
  // left as it is and never written over: this run starts from the defaults and
  // keeps its changes in memory.
  CoreSettingsStore();

  CoreSettings Current() const;
  // Stores the record and makes it current. The members changed against the
  // current record are applied to the file as it stands now, so another process's
  // change to another member stays. False when the file cannot be written: the
  // record is then current for this run only (logged); never throws.
  bool Save(const CoreSettings& settings);
  // True when the file cannot be read: nothing of this run reaches it.
  bool KeptForRunOnly() const;
};

}  // namespace brennix::core
