/*
 * Keeps the user's saved entries, and the removals the account has yet to learn of, in one JSON
 * file with an in-memory copy per path. Every SavedEntryStore in the process shares that copy, and
 * storage::Lock() guards it. Lookups answer from memory, while changes go through Update, which
 * refreshes from the file, applies the change and writes it back. For account sync,
 * MergeFromAccount takes in remote entries and lists what to push; removals are listed by
 * PendingRemovals and dropped by ForgetRemoval.
 */
#include "brennix/core/SavedEntryStore.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include "JsonFileStorage.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/JsonRead.h"
#include "brennix/core/SecretProtection.h"
#include "brennix/runtime/Log.h"

namespace brennix::core {
namespace {
constexpr const char* kTag = "Entries";

// The store's own changes keep a code in one map at a time: Remove moves it to `removed`, and
// saving, using or merging it back in erases that record.
struct Data {
  std::map<QString, SavedEntry> entries;
  std::map<QString, qint64> removed;  // code -> removal time, until the account knows
  bool unwritten = false;             // holds changes that the file does not have yet
  bool unreadable = false;            // the file cannot be read: it is never written this run
};

// References into the map stay valid when another path is added, which Loaded and Update rely on.
// Use them only while the storage lock is held.
std::map<QString, Data>& Cache() {
  static std::map<QString, Data> cache;
  return cache;
}

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

// A remembered secret opens only for its own entry.
QString SecretPurpose(const QString& code) { return QStringLiteral("saved-entry:") + code; }

bool IsCode(const QString& code) {
  static const QRegularExpression re(QStringLiteral("^[0-9]{9}$"));
  return re.match(code).hasMatch();
}

void RequireCode(const QString& code) {
  if (!IsCode(code)) throw std::invalid_argument("a saved entry's code has nine digits");
}

// Only the code is required. Other members may be absent, but one of the wrong type throws and so
// costs the whole record.
SavedEntry ParseEntry(const QJsonValue& v) {
  const QJsonObject e = json::Object(v);
  SavedEntry entry;
  entry.Code = json::String(e, "code");
  if (!IsCode(entry.Code)) throw JsonShapeError("its code is not nine digits");
  entry.DisplayName = json::OptionalString(e, "displayName").value_or(QString());
  entry.ProtectedSecret = json::OptionalString(e, "protectedSecret");
  // An absent time reads as 0, so any account copy with a later time wins in MergeFromAccount.
  entry.UpdatedAt = json::Int64(e, "updatedAt", 0);
  entry.LastUsedAt = json::Int64(e, "lastUsedAt", 0);
  entry.HostValue = json::OptionalString(e, "hostValue");
  entry.IsFavorite = json::Bool(e, "isFavorite", false);
  return entry;
}

// A record that cannot be read is skipped with a log line (never its content: it
// may hold a protected secret); the others are kept. `skipped` counts them.
Data Parse(const QJsonObject& o, int& skipped) {
  Data data;
  skipped = 0;
  // A member that is not an array throws out of this function, and ReadFile then moves the whole
  // file aside; only faults within a record are skipped.
  const QJsonArray entries = json::Array(o, "entries", false);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    try {
      SavedEntry entry = ParseEntry(entries[i]);
      // When a code appears twice, the later record replaces the earlier one.
      data.entries[entry.Code] = std::move(entry);
    } catch (const JsonShapeError& e) {
      ++skipped;
      log::Warn(kTag, "saved entry ", i + 1, " is skipped: ", e.what());
    }
  }
  const QJsonArray removed = json::Array(o, "removed", false);
  for (qsizetype i = 0; i < removed.size(); ++i) {
    try {
      const QJsonObject r = json::Object(removed[i]);
      const QString code = json::String(r, "code");
      if (IsCode(code)) data.removed[code] = json::Int64(r, "removedAt", 0);
    } catch (const JsonShapeError& e) {
      ++skipped;
      log::Warn(kTag, "removal record ", i + 1, " is skipped: ", e.what());
    }
  }
  return data;
}

// Times go out as doubles, which is exact up to 2^53, the same bound that json::Int64 enforces on
// reading. Optional members are left out when unset rather than written as null.
QJsonObject ToJson(const Data& data) {
  QJsonArray entries;
  for (const auto& [code, e] : data.entries) {
    QJsonObject o{{"code", e.Code},
                  {"displayName", e.DisplayName},
                  {"updatedAt", static_cast<double>(e.UpdatedAt)},
                  {"lastUsedAt", static_cast<double>(e.LastUsedAt)},
                  {"isFavorite", e.IsFavorite}};
    if (e.ProtectedSecret) o.insert("protectedSecret", *e.ProtectedSecret);
    if (e.HostValue) o.insert("hostValue", *e.HostValue);
    entries.append(o);
  }
  QJsonArray removed;
  for (const auto& [code, at] : data.removed)
    removed.append(QJsonObject{{"code", code}, {"removedAt", static_cast<double>(at)}});
  return {{"version", 1}, {"entries", entries}, {"removed", removed}};
}

QString StorePath() { return CorePaths::FilePath(SavedEntryStore::FileName); }

// What the file holds now; nullopt when it exists but cannot be read (the caller
// keeps what it has and stops writing). A file that is missing or was moved aside
// reads as an empty store. When records are skipped on the first read, a copy of
// the file is kept: the next write leaves them out.
std::optional<Data> ReadFile(const QString& path, bool first) {
  try {
    storage::ReadResult read = storage::Read(path, kTag);
    if (read.kind != storage::ReadResult::Kind::Object) return Data{};
    // The inner try separates a file that was read but has the wrong shape, which is moved aside
    // so that the store may start empty, from one that could not be read, which stays in place. An
    // exception from MoveAside itself lands in the outer handler, so writing stops then too.
    try {
      int skipped = 0;
      Data data = Parse(read.object, skipped);
      // Update reads the file again before a change, so without the `first` test each change could
      // leave another copy.
      if (skipped > 0 && first) storage::CopyAside(path, kTag, "records that cannot be read are left out");
      return data;
    } catch (const JsonShapeError& e) {
      storage::MoveAside(path, kTag, e.what());
      return Data{};
    }
  } catch (const std::exception& e) {
    log::Failure(kTag, "saved entries could not be read; the file is left as it is and changes last for this run only",
                 e);
    return std::nullopt;
  }
}

// Call with the storage lock held.
Data& Loaded() {
  const QString path = StorePath();
  auto& cache = Cache();
  auto it = cache.find(path);
  // One read per path serves the whole process; later refreshes happen only in Update.
  if (it != cache.end()) return it->second;
  std::optional<Data> read = ReadFile(path, true);
  Data data = read.value_or(Data{});
  // The flag tells this empty store from a truly empty one; without it the next change would write
  // over the user's file.
  data.unreadable = !read;
  if (data.unreadable) storage::TellKeptForRunOnly(path);
  return cache.emplace(path, std::move(data)).first->second;
}

template <class T>
struct Outcome {
  T value;
  bool written;  // the file holds the store as it now stands
};

// One change: under the process's lock and the file's writers' lock, the data is
// read again from the file (another process may have written since; changes this
// process could not write yet win), changed, and written when `change` says so.
// A failed write is logged and the change stays in memory for this run (the next
// successful write carries it). A file that cannot be read is never written over.
template <class Change>
auto Update(Change change) {
  // The process lock comes first and both locks last until return, so no other writer that takes
  // them can get between the read and the write.
  std::lock_guard lock(storage::Lock());
  const QString path = StorePath();
  storage::FileLock fileLock(path);
  Data& data = Loaded();
  // With unwritten changes in memory a refresh would discard them, so memory is kept and the next
  // successful write replaces the file's content with it. Without the file lock the change is
  // applied to the copy in memory.
  if (fileLock.Held() && !data.unwritten && !data.unreadable) {
    if (auto current = ReadFile(path, false)) {
      data = std::move(*current);
    } else {
      // The data loaded earlier stays in use; only writing stops.
      data.unreadable = true;
      storage::TellKeptForRunOnly(path);
    }
  }
  bool write = false;
  auto result = change(data, write);
  // This is the answer when `change` asks for no write: true if the file already holds everything,
  // false if an earlier change is still only in memory.
  bool written = !data.unwritten && !data.unreadable;
  if (write && data.unreadable) {
    data.unwritten = true;
    log::Warn(kTag, "a change is kept for this run only: ", SavedEntryStore::FileName, " cannot be read");
  } else if (write) {
    try {
      // Throwing here sends a missing lock through the same handling as a failed write.
      if (!fileLock.Held()) throw std::runtime_error("its lock file cannot be made");
      storage::WriteObject(path, ToJson(data));
      data.unwritten = false;
      written = true;
    } catch (const std::exception& e) {
      // Also stops later calls from refreshing over this change.
      data.unwritten = true;
      written = false;
      log::Failure(kTag, "saved entries could not be written; the change is kept for this run only", e);
    }
  }
  return Outcome<decltype(result)>{std::move(result), written};
}

// Orders by latest use if asked, then by name ignoring case, then by code. Codes are unique, so
// entries with equal names still come out in a fixed order.
QList<SavedEntry> Sorted(std::vector<SavedEntry> list, bool byUse) {
  std::sort(list.begin(), list.end(), [byUse](const SavedEntry& a, const SavedEntry& b) {
    if (byUse && a.LastUsedAt != b.LastUsedAt) return a.LastUsedAt > b.LastUsedAt;
    const int byName = QString::compare(a.DisplayName, b.DisplayName, Qt::CaseInsensitive);
    if (byName != 0) return byName < 0;
    return a.Code < b.Code;
  });
  return QList<SavedEntry>(list.begin(), list.end());
}

template <class Pred>
QList<SavedEntry> Select(Pred pred, bool byUse) {
  // The entries are copied under the lock, so the returned list does not change with the store.
  std::lock_guard lock(storage::Lock());
  std::vector<SavedEntry> list;
  for (const auto& [code, e] : Loaded().entries) {
    if (pred(e)) list.push_back(e);
  }
  return Sorted(std::move(list), byUse);
}
}  // namespace

QString SavedEntry::GetSecret(const SavedEntry* entry) {
  // An empty result means either that no secret is stored or that it could not be opened; callers
  // cannot tell the two apart.
  if (!entry || !entry->ProtectedSecret || entry->ProtectedSecret->isEmpty()) return {};
  return SecretProtection::Unprotect(*entry->ProtectedSecret, SecretPurpose(entry->Code)).value_or(QString());
}

// Loading here means that an unreadable file is reported when the first store is made, not at the
// first lookup.
SavedEntryStore::SavedEntryStore() {
  std::lock_guard lock(storage::Lock());
  (void)Loaded();
}

// Answers from memory, so another process's change shows up only after an Update here has
// refreshed the data.
std::optional<SavedEntry> SavedEntryStore::Get(const QString& code) const {
  std::lock_guard lock(storage::Lock());
  const auto& entries = Loaded().entries;
  const auto it = entries.find(code);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

// Returns whether the file holds the entry, so false covers both a bad code and a failed write.
// secretRemembered turns false only when protecting a given secret fails.
bool SavedEntryStore::Save(const QString& code, const QString& displayName, const std::optional<QString>& secret,
                           bool rememberSecret, bool* secretRemembered) {
  if (secretRemembered) *secretRemembered = true;
  if (!IsCode(code)) {
    log::Warn(kTag, "an entry is not saved: its code does not have nine digits");
    return false;
  }
  const bool newSecret = rememberSecret && secret && !secret->isEmpty();
  // Protect outside the lock: a keystore may be slow.
  std::optional<QString> sealed;
  if (newSecret) {
    sealed = SecretProtection::Protect(*secret, SecretPurpose(code));
    if (!sealed) {
      log::Warn(kTag, "the secret of ", code,
                " could not be protected; it is not remembered and a secret stored before stays");
      if (secretRemembered) *secretRemembered = false;
    }
  }
  return Update([&](Data& data, bool& write) {
           SavedEntry& e = data.entries[code];
           e.Code = code;
           // Compared before the name is overwritten. A new secret alone does not move UpdatedAt,
           // since the account copy carries no secret.
           if (e.DisplayName != displayName) e.UpdatedAt = Now();
           e.DisplayName = displayName;
           // What cannot be sealed, or was not given, never replaces what is stored.
           if (!rememberSecret) e.ProtectedSecret.reset();
           else if (sealed) e.ProtectedSecret = sealed;
           // Saving cancels a pending removal; otherwise PendingRemovals would still list an entry
           // that exists again.
           data.removed.erase(code);
           write = true;
           return true;
         })
      .written;
}

// Throws std::invalid_argument for a bad code, unlike Save, which returns false.
SavedEntry SavedEntryStore::MarkUsed(const QString& code, const QString& displayName, bool* written) {
  RequireCode(code);
  auto outcome = Update([&](Data& data, bool& write) {
    const bool created = data.entries.find(code) == data.entries.end();
    // The latest use sorts first whatever the clock's resolution: two uses in one
    // millisecond (or a clock set back) still order.
    qint64 latest = 0;
    for (const auto& [other, entry] : data.entries) latest = std::max(latest, entry.LastUsedAt);
    SavedEntry& e = data.entries[code];
    e.Code = code;
    // A blank name never erases a known one: an existing entry keeps its name and a new one is
    // named by its code.
    const QString name = displayName.trimmed().isEmpty() ? (created ? code : e.DisplayName) : displayName;
    // Use alone leaves UpdatedAt as it is, so it does not make the entry look changed to the
    // account.
    if (created || e.DisplayName != name) e.UpdatedAt = Now();
    e.DisplayName = name;
    // If the latest use is 5000 and the clock says 4900, this entry gets 5001 and still sorts
    // first.
    e.LastUsedAt = std::max(Now(), latest + 1);
    data.removed.erase(code);
    write = true;
    return e;
  });
  if (written) *written = outcome.written;
  return outcome.value;
}

bool SavedEntryStore::SetReceivedValue(const QString& code, const QString& value) {
  return Update([&](Data& data, bool& write) {
           const auto it = data.entries.find(code);
           // An unknown code or an unchanged value causes no write. UpdatedAt is not touched for a
           // new value either, because HostValue is not part of what the account gets.
           if (it == data.entries.end() || it->second.HostValue == value) return 0;
           it->second.HostValue = value;
           write = true;
           return 0;
         })
      .written;
}

// Returns the new state; false also stands for an unknown code.
bool SavedEntryStore::ToggleFavorite(const QString& code, bool* written) {
  auto outcome = Update([&](Data& data, bool& write) {
    const auto it = data.entries.find(code);
    if (it == data.entries.end()) return false;
    it->second.IsFavorite = !it->second.IsFavorite;
    it->second.UpdatedAt = Now();
    write = true;
    return it->second.IsFavorite;
  });
  if (written) *written = outcome.written;
  return outcome.value;
}

bool SavedEntryStore::Remove(const QString& code) {
  return Update([&](Data& data, bool& write) {
           if (data.entries.erase(code) == 0) return 0;
           // The time lets MergeFromAccount tell an account copy older than the removal from one
           // changed afterwards.
           data.removed[code] = Now();
           write = true;
           return 0;
         })
      .written;
}

// Covers only a file that cannot be read; a failed write does not set this, as a later one may
// succeed.
bool SavedEntryStore::KeptForRunOnly() const {
  std::lock_guard lock(storage::Lock());
  return Loaded().unreadable;
}

QList<SavedEntry> SavedEntryStore::GetFavorites() const {
  return Select([](const SavedEntry& e) { return e.IsFavorite; }, false);
}
QList<SavedEntry> SavedEntryStore::GetRecent() const {
  return Select([](const SavedEntry& e) { return e.LastUsedAt > 0; }, true);
}
QList<SavedEntry> SavedEntryStore::GetAll() const {
  return Select([](const SavedEntry&) { return true; }, false);
}

// Merges by UpdatedAt: the newer side wins, and equal times change and push nothing. Returns
// whether local data changed, which is separate from whether toPush has entries.
bool SavedEntryStore::MergeFromAccount(const std::vector<AccountEntry>& remote, std::vector<AccountEntry>& toPush) {
  return Update([&](Data& data, bool& write) {
           bool changed = false;
           std::map<QString, qint64> remoteTimes;
           for (const AccountEntry& r : remote) {
             if (!IsCode(r.Code)) continue;
             remoteTimes[r.Code] = r.UpdatedAt;
             const auto removed = data.removed.find(r.Code);
             if (removed != data.removed.end()) {
               // With a removal at 500, an account copy from 400 or 500 stays removed, while one
               // from 600 brings the entry back.
               if (removed->second >= r.UpdatedAt) continue;  // removed here after the account's change
               data.removed.erase(removed);
               changed = true;
             }
             auto it = data.entries.find(r.Code);
             if (it == data.entries.end()) {
               SavedEntry e;
               e.Code = r.Code;
               e.DisplayName = r.DisplayName.left(128);
               e.IsFavorite = r.IsFavorite;
               e.UpdatedAt = r.UpdatedAt;
               data.entries[r.Code] = e;
               changed = true;
             } else if (it->second.UpdatedAt < r.UpdatedAt) {
               SavedEntry& e = it->second;
               // A newer time with the same content does not count as a change, so it causes no
               // write. Secret, host value and last use are local and stay as they are.
               if (e.DisplayName != r.DisplayName.left(128) || e.IsFavorite != r.IsFavorite) changed = true;
               e.DisplayName = r.DisplayName.left(128);
               e.IsFavorite = r.IsFavorite;
               e.UpdatedAt = r.UpdatedAt;
             }
           }
           toPush.clear();
           for (const auto& [code, e] : data.entries) {
             const auto r = remoteTimes.find(code);
             // Pushes entries that the account's list lacks or holds in an older state.
             if (r == remoteTimes.end() || r->second < e.UpdatedAt) {
               toPush.push_back(AccountEntry{e.Code, e.DisplayName, e.IsFavorite, e.UpdatedAt});
             }
           }
           write = changed;
           return changed;
         })
      .value;
}

std::vector<std::pair<QString, qint64>> SavedEntryStore::PendingRemovals() const {
  std::lock_guard lock(storage::Lock());
  const auto& removed = Loaded().removed;
  return {removed.begin(), removed.end()};
}

// Meant to be called with a pair from PendingRemovals once the account knows of it. If 500 was
// reported and the entry was removed again at 700, the times differ and the newer record stays.
void SavedEntryStore::ForgetRemoval(const QString& code, qint64 removedAt) {
  Update([&](Data& data, bool& write) {
    const auto it = data.removed.find(code);
    if (it == data.removed.end() || it->second != removedAt) return 0;  // removed again since
    data.removed.erase(it);
    write = true;
    return 0;
  });
}

// Carries only what the account shares, without the secret or the last use; an unknown code gives
// nullopt.
std::optional<AccountEntry> SavedEntryStore::ToAccountEntry(const QString& code) const {
  const auto e = Get(code);
  if (!e) return std::nullopt;
  return AccountEntry{e->Code, e->DisplayName, e->IsFavorite, e->UpdatedAt};
}

}  // namespace brennix::core
