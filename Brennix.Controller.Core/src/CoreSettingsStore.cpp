#include "brennix/core/CoreSettingsStore.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "JsonFileStorage.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/JsonRead.h"
#include "brennix/core/OptionCodeCatalog.h"
#include "brennix/runtime/Log.h"

namespace brennix::core {
namespace {
constexpr const char* kTag = "CoreSet";

CoreSettings Parse(const QJsonObject& o) {
  CoreSettings s;
  s.ServerAddress = json::OptionalString(o, "serverAddress").value_or(QString());
  s.PreferredHostMode = json::OptionalString(o, "preferredHostMode").value_or(QString());
  s.OptionCode = OptionCodeCatalog::Normalize(json::OptionalString(o, "optionCode").value_or(QString()));
  s.Version = json::Int(o, "version", 1);
  s.SessionFlag = json::Bool(o, "sessionFlag", false);
  return s;
}

// What the file holds now; nullopt when it exists but cannot be read (the caller
// keeps what it has and stops writing). A file that is missing or was moved aside
// reads as the defaults.
std::optional<CoreSettings> ReadFile(const QString& path) {
  try {
    storage::ReadResult read = storage::Read(path, kTag);
    if (read.kind != storage::ReadResult::Kind::Object) return CoreSettings{};
    try {
      return Parse(read.object);
    } catch (const JsonShapeError& e) {
      storage::MoveAside(path, kTag, e.what());
      return CoreSettings{};
    }
  } catch (const std::exception& e) {
    log::Failure(kTag, "settings file could not be read; it is left as it is and changes last for this run only", e);
    return std::nullopt;
  }
}

struct Entry {
  CoreSettings settings;
  bool unwritten = false;   // holds a record that the file does not have yet
  bool unreadable = false;  // the file cannot be read: it is never written this run
};

std::map<QString, Entry>& Cache() {
  static std::map<QString, Entry> cache;
  return cache;
}

// Call with the storage lock held.
Entry& Loaded(const QString& path) {
  auto& cache = Cache();
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  const std::optional<CoreSettings> read = ReadFile(path);
  if (!read) storage::TellKeptForRunOnly(path);
  return cache.emplace(path, Entry{read.value_or(CoreSettings{}), false, !read}).first->second;
}

QJsonObject ToJson(const CoreSettings& settings) {
  return QJsonObject{{"version", settings.Version},
                     {"serverAddress", settings.ServerAddress},
                     {"preferredHostMode", settings.PreferredHostMode},
                     {"optionCode", settings.OptionCode},
                     {"sessionFlag", settings.SessionFlag}};
}

// The members the caller changed against the record it started from, applied to
// the record as the file holds it now: another process's change to another member
// is kept.
CoreSettings Merge(const CoreSettings& base, const CoreSettings& changed, CoreSettings current) {
  if (changed.ServerAddress != base.ServerAddress) current.ServerAddress = changed.ServerAddress;
  if (changed.PreferredHostMode != base.PreferredHostMode) current.PreferredHostMode = changed.PreferredHostMode;
  if (changed.OptionCode != base.OptionCode) current.OptionCode = changed.OptionCode;
  if (changed.Version != base.Version) current.Version = changed.Version;
  if (changed.SessionFlag != base.SessionFlag) current.SessionFlag = changed.SessionFlag;
  return current;
}
}  // namespace

CoreSettingsStore::CoreSettingsStore() { (void)Current(); }

CoreSettings CoreSettingsStore::Current() const {
  const QString path = CorePaths::FilePath(FileName);
  std::lock_guard lock(storage::Lock());
  return Loaded(path).settings;
}

bool CoreSettingsStore::Save(const CoreSettings& settings) {
  const QString path = CorePaths::FilePath(FileName);
  std::lock_guard lock(storage::Lock());
  storage::FileLock fileLock(path);
  Entry& entry = Loaded(path);
  CoreSettings next = settings;
  if (fileLock.Held() && !entry.unwritten && !entry.unreadable) {
    if (auto current = ReadFile(path)) {
      next = Merge(entry.settings, settings, *current);
    } else {
      entry.unreadable = true;
      storage::TellKeptForRunOnly(path);
    }
  }
  // Current at once, written or not: a record that cannot be written is kept in
  // memory for this run.
  entry.settings = next;
  if (entry.unreadable) {
    entry.unwritten = true;
    log::Warn(kTag, "settings kept for this run only: ", FileName, " cannot be read");
    return false;
  }
  try {
    if (!fileLock.Held()) throw std::runtime_error("its lock file cannot be made");
    storage::WriteObject(path, ToJson(next));
    entry.unwritten = false;
    return true;
  } catch (const std::exception& e) {
    entry.unwritten = true;
    log::Failure(kTag, "settings could not be written; kept for this run only", e);
    return false;
  }
}

bool CoreSettingsStore::KeptForRunOnly() const {
  const QString path = CorePaths::FilePath(FileName);
  std::lock_guard lock(storage::Lock());
  return Loaded(path).unreadable;
}

}  // namespace brennix::core
