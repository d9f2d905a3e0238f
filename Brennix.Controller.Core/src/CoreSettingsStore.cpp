#include "brennix/core/CoreSettingsStore.h"

#include <map>

#include "JsonFileStorage.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/JsonRead.h"
#include "brennix/core/OptionCodeCatalog.h"
#include "brennix/runtime/Log.h"

namespace brennix::core {
namespace {
constexpr const char* kTag = "CoreSet";

// Loaded once per data folder; every store of the process reads the same record.
std::map<QString, CoreSettings>& Cache() {
  static std::map<QString, CoreSettings> cache;
  return cache;
}

CoreSettings Parse(const QJsonObject& o) {
  CoreSettings s;
  s.ServerAddress = json::OptionalString(o, "serverAddress").value_or(QString());
  s.PreferredHostMode = json::OptionalString(o, "preferredHostMode").value_or(QString());
  s.OptionCode = OptionCodeCatalog::Normalize(json::OptionalString(o, "optionCode").value_or(QString()));
  s.Version = json::Int(o, "version", 1);
  s.SessionFlag = json::Bool(o, "sessionFlag", false);
  return s;
}

const CoreSettings& Loaded(const QString& path) {
  auto& cache = Cache();
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  CoreSettings settings;
  try {
    if (const auto object = storage::ReadObject(path, kTag)) {
      try {
        settings = Parse(*object);
      } catch (const JsonShapeError& e) {
        storage::MoveAside(path, kTag, e.what());
        settings = CoreSettings{};
      }
    }
  } catch (const std::exception& e) {
    log::Failure(kTag, "settings file could not be read", e);
  }
  return cache.emplace(path, settings).first->second;
}
}  // namespace

CoreSettingsStore::CoreSettingsStore() { (void)Current(); }

CoreSettings CoreSettingsStore::Current() const {
  const QString path = CorePaths::FilePath(FileName);
  std::lock_guard lock(storage::Lock());
  return Loaded(path);
}

void CoreSettingsStore::Save(const CoreSettings& settings) {
  const QString path = CorePaths::FilePath(FileName);
  std::lock_guard lock(storage::Lock());
  storage::WriteObject(path, QJsonObject{{"version", settings.Version},
                                         {"serverAddress", settings.ServerAddress},
                                         {"preferredHostMode", settings.PreferredHostMode},
                                         {"optionCode", settings.OptionCode},
                                         {"sessionFlag", settings.SessionFlag}});
  Cache()[path] = settings;
}

}  // namespace brennix::core
