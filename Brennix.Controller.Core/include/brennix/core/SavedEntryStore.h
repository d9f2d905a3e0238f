#pragma once
// The hosts the user connected to or added, keyed by 9-digit code, kept in
// saved-entries.json in the data folder. Every store instance works on the same
// data (one process-wide copy under the storage lock); every change is written at
// once, after reading the file again under its writers' lock, so that changes of
// several processes are all kept. Safe from any thread; the lists are snapshots.
//
// Every change says whether it reached the disk. One that did not (a full or
// read-only folder) stays in memory for this run and is written by the next
// change that can write. A file that exists but cannot be read (another owner's)
// is never written over: the store starts empty and keeps every change for this
// run only (KeptForRunOnly).
#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QString>

namespace brennix::core {

struct SavedEntry {
  QString Code;
  QString DisplayName;
  std::optional<QString> ProtectedSecret;  // the protector's output; never clear text
  qint64 UpdatedAt = 0;                    // ms since 1970 of the last name/favourite change
  std::optional<QString> HostValue;        // what the session client last reported
  bool IsFavorite = false;
  qint64 LastUsedAt = 0;  // ms since 1970; 0 = never connected

  // The remembered secret in clear, or the empty text when there is none, the
  // entry is absent, or the protector cannot read it back.
  static QString GetSecret(const SavedEntry* entry);
  static QString GetSecret(const std::optional<SavedEntry>& entry) { return GetSecret(entry ? &*entry : nullptr); }
  bool operator==(const SavedEntry&) const = default;
};

// An entry as the account keeps it (no secret ever).
struct AccountEntry {
  QString Code;
  QString DisplayName;
  bool IsFavorite = false;
  qint64 UpdatedAt = 0;
  bool operator==(const AccountEntry&) const = default;
};

class SavedEntryStore {
 public:
  static inline const QString FileName = QStringLiteral("saved-entries.json");

  SavedEntryStore();

  std::optional<SavedEntry> Get(const QString& code) const;
  // Creates or replaces the entry's name. rememberSecret with a secret: store it
  // protected; when it cannot be protected the secret stored before stays as it
  // is and `secretRemembered` is set false. rememberSecret without a secret (none
  // or empty): the stored secret stays, its sealed text untouched and unread.
  // rememberSecret false: drop any stored secret. The favourite flag and host
  // value stay. True when the file holds the change; false when the code is not
  // nine digits (nothing changes) or the write failed (logged; the change lasts
  // for this run).
  bool Save(const QString& code, const QString& displayName, const std::optional<QString>& secret, bool rememberSecret,
            bool* secretRemembered = nullptr);
  // Records a connection now (creating the entry when missing); an empty name keeps
  // the existing one (or the code for a new entry). `written`: whether the file
  // holds it.
  SavedEntry MarkUsed(const QString& code, const QString& displayName = {}, bool* written = nullptr);
  // True when the file holds the value.
  bool SetReceivedValue(const QString& code, const QString& value);
  // The new state; false when the code has no entry. `written`: whether the file
  // holds it.
  bool ToggleFavorite(const QString& code, bool* written = nullptr);
  // True when the file no longer holds the entry.
  bool Remove(const QString& code);
  // True when the file cannot be read: it is left as it is and nothing of this
  // run reaches it.
  bool KeptForRunOnly() const;

  QList<SavedEntry> GetFavorites() const;  // by name
  QList<SavedEntry> GetRecent() const;     // most recently used first
  QList<SavedEntry> GetAll() const;        // by name

  // For the account synchronisation: merges the account's entries (the newer
  // change wins; an entry removed here after the account's change stays removed)
  // and gives the local entries the account lacks or has older. True when the store
  // changed.
  bool MergeFromAccount(const std::vector<AccountEntry>& remote, std::vector<AccountEntry>& toPush);
  // Codes removed here that the account may still hold, with the removal time.
  std::vector<std::pair<QString, qint64>> PendingRemovals() const;
  void ForgetRemoval(const QString& code, qint64 removedAt);
  // The account form of one entry.
  std::optional<AccountEntry> ToAccountEntry(const QString& code) const;
};

}  // namespace brennix::core
