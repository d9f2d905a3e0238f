/*
 * Keeps the controller's user preferences in one JSON file and offers the choices and fallbacks
 * that go with them. Load always yields a usable object: a missing, unreadable or broken file
 * gives defaults, and a broken one is first set aside or copied where possible. Save writes the
 * whole object under a file lock. Stored values are kept as read, even unknown ones; the
 * normalizing methods map them to a supported value when they are used. Null and empty texts count
 * as different throughout, in comparison as well as in the file.
 */
#include "brennix/app/startup/LocalPreferences.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <unistd.h>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/AppPaths.h"
#include "brennix/app/startup/TvModeDetector.h"
#include "brennix/core/AtomicFile.h"
#include "brennix/core/DataFileNotices.h"
#include "brennix/core/HostMode.h"
#include "brennix/core/OptionCodeCatalog.h"
#include "brennix/core/RegularFile.h"

namespace brennix::app::startup {

// The stored keys are the core's own mode codes, which lets HostMode() pass them straight to the
// core's parser.
const QString LocalPreferences::HostModePresetKey1 = QString::fromLatin1(core::HostModes::DetailCode);
const QString LocalPreferences::HostModePresetKey2 = QString::fromLatin1(core::HostModes::LiteCode);
const QString LocalPreferences::CatalogAutomaticCode = QString::fromLatin1(core::OptionCodeCatalog::AutomaticCode);

namespace {

// Far above any record this file holds.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// QString's == treats a null string and an empty one as equal, so nullness is compared separately.
// The comparison is case-sensitive.
bool SameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

// Member names in the file, in declaration order.
constexpr const char* kHostModePreset = "HostModePreset";
constexpr const char* kPointerModeFlag = "PointerModeFlag";
constexpr const char* kTvMode = "TvMode";
constexpr const char* kClientOptionCode = "ClientOptionCode";
constexpr const char* kClientNumericOption = "ClientNumericOption";
constexpr const char* kFrameRate = "FrameRate";
constexpr const char* kStretchVideo = "StretchVideo";
constexpr const char* kGamepadMode = "GamepadMode";
constexpr const char* kClientSwitch = "ClientSwitch";
constexpr const char* kVideoOnlyMode = "VideoOnlyMode";
constexpr const char* kAutoConnect = "AutoConnect";
constexpr const char* kStartupQueryEnabled = "StartupQueryEnabled";
constexpr const char* kHasLastSession = "HasLastSession";
constexpr const char* kLastSessionCode = "LastSessionCode";

// Reads the object's members strictly: a member of the wrong JSON type (a null
// for a bool or an integer, a fraction, an integer out of range) fails the read;
// names match case-insensitively; unknown members are ignored.
class StrictReader {
 public:
  explicit StrictReader(QJsonObject object) : object_(std::move(object)) {}
  // Goes false on the first bad member and never back, so the caller can read all members and
  // check once at the end.
  bool ok = true;

  // A missing member leaves the default in place, while an explicit JSON null overwrites it with a
  // null string. Null is accepted for texts only.
  void Text(const char* name, QString& out) {
    auto value = Find(name);
    if (!value) return;
    if (value->isNull()) out = QString();
    else if (value->isString()) out = value->toString();
    else ok = false;
  }
  void Bool(const char* name, bool& out) {
    auto value = Find(name);
    if (!value) return;
    if (value->isBool()) out = value->toBool();
    else ok = false;
  }
  // JSON numbers arrive as doubles, so the value is checked before the cast, which would be
  // undefined out of range. 30 and 30.0 both give 30; 30.5 and 3000000000 fail the read.
  void Int(const char* name, int& out) {
    auto value = Find(name);
    if (!value) return;
    if (!value->isDouble()) {
      ok = false;
      return;
    }
    const double number = value->toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
      ok = false;
      return;
    }
    out = static_cast<int>(number);
  }

 private:
  // The exact spelling wins over one that differs in case. Without an exact match, the first
  // case-insensitive one in the object's key order is taken.
  std::optional<QJsonValue> Find(const char* name) const {
    const QString key = QString::fromLatin1(name);
    auto exact = object_.constFind(key);
    if (exact != object_.constEnd()) return *exact;
    for (auto it = object_.constBegin(); it != object_.constEnd(); ++it)
      if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value();
    return std::nullopt;
  }
  const QJsonObject object_;
};

// Counterpart of StrictReader::Text: a null string is written as JSON null, not as "", so a saved
// object reads back equal under SameText.
QJsonValue TextValue(const QString& text) { return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

}  // namespace

// Also the list of accepted rates for ValidateFrameRate, so a rate added here becomes valid there.
// The value 0 must stay, since it is the fallback for unknown rates.
const std::vector<FrameRateOption>& LocalPreferences::FrameRateOptions() {
  static const std::vector<FrameRateOption> options = {
      {0, QStringLiteral("Auto")},    {30, QStringLiteral("30 fps")}, {50, QStringLiteral("50 fps")},
      {60, QStringLiteral("60 fps")}, {90, QStringLiteral("90 fps")}, {120, QStringLiteral("120 fps")},
  };
  return options;
}

const std::vector<PreferenceOption>& LocalPreferences::HostModePresetOptions() {
  static const std::vector<PreferenceOption> options = {
      {DefaultHostModePresetKey, QStringLiteral("Balanced (standard)")},
      {HostModePresetKey1, QStringLiteral("Detail: sharpest picture")},
      {HostModePresetKey2, QStringLiteral("Lite: low bandwidth, 30fps")},
  };
  return options;
}

const std::vector<PreferenceOption>& LocalPreferences::TvModeOptions() {
  static const std::vector<PreferenceOption> options = {
      {AutomaticValue, QStringLiteral("Automatic")},
      {ForcedTvValue, QStringLiteral("Television layout")},
      {ForcedTouchValue, QStringLiteral("Touch layout")},
  };
  return options;
}

const std::vector<PreferenceOption>& LocalPreferences::GamepadModeOptions() {
  static const std::vector<PreferenceOption> options = {
      {DefaultGamepadMode, QStringLiteral("Gamepad forwarded to the host")},
      {GamepadModeValue1, QStringLiteral("Gamepad cursor")},
      {GamepadModeValue2, QStringLiteral("Gamepad and cursor")},
  };
  return options;
}

QString LocalPreferences::PointerModeLabel(int mode) {
  return mode == 1 ? QStringLiteral("Touch") : QStringLiteral("Touchpad");
}

// A null, unknown or differently cased preset falls through to the core's default mode, so a
// hand-edited file cannot select a mode outside the known ones.
core::HostMode LocalPreferences::HostMode() const {
  if (SameText(HostModePreset, HostModePresetKey1)) return core::HostModes::Parse(HostModePresetKey1);
  if (SameText(HostModePreset, HostModePresetKey2)) return core::HostModes::Parse(HostModePresetKey2);
  return core::HostModes::Default();
}

// Returns the stored text only for the two forced layouts; anything else, null included, counts as
// automatic. The stored field itself is not changed.
QString LocalPreferences::TvModeNormalized() const {
  if (SameText(TvMode, ForcedTvValue) || SameText(TvMode, ForcedTouchValue)) return TvMode;
  return AutomaticValue;
}

QString LocalPreferences::GamepadModeNormalized() const {
  if (SameText(GamepadMode, GamepadModeValue1) || SameText(GamepadMode, GamepadModeValue2)) return GamepadMode;
  return DefaultGamepadMode;
}

// Maps a rate that is not offered to 0, the automatic choice: 60 stays 60, while 45 and -1 become
// 0.
int LocalPreferences::ValidateFrameRate(int rate) {
  for (const auto& option : FrameRateOptions())
    if (option.value == rate) return rate;
  return 0;
}

std::vector<PreferenceOption> LocalPreferences::GetClientOptionCodeChoices() {
  // The codecs alone: whoever shows them offers the automatic choice itself, once.
  static const std::vector<PreferenceOption> choices = [] {
    std::vector<PreferenceOption> codecs;
    for (const auto& entry : core::OptionCodeCatalog::Entries())
      if (entry.Code != CatalogAutomaticCode) codecs.push_back({entry.Code, entry.Label});
    return codecs;
  }();
  return choices;
}

// The catalogue and the preferences each have their own constant for the automatic choice. The
// catalogue's is translated here; other codes keep the catalogue's normalized form.
QString LocalPreferences::NormalizeClientOptionCode(const QString& code) {
  const QString normalized = core::OptionCodeCatalog::Normalize(code);
  return normalized == CatalogAutomaticCode ? AutomaticValue : normalized;
}

// Compares the stored fields only, since the normalized values follow from them. A new field has
// to be added here as well as in ToString, ToJson and FromJson.
bool LocalPreferences::operator==(const LocalPreferences& o) const {
  return SameText(HostModePreset, o.HostModePreset) && PointerModeFlag == o.PointerModeFlag &&
         SameText(TvMode, o.TvMode) && SameText(ClientOptionCode, o.ClientOptionCode) &&
         ClientNumericOption == o.ClientNumericOption && FrameRate == o.FrameRate && StretchVideo == o.StretchVideo &&
         SameText(GamepadMode, o.GamepadMode) && ClientSwitch == o.ClientSwitch && VideoOnlyMode == o.VideoOnlyMode &&
         AutoConnect == o.AutoConnect && StartupQueryEnabled == o.StartupQueryEnabled &&
         HasLastSession == o.HasLastSession && SameText(LastSessionCode, o.LastSessionCode);
}

QString LocalPreferences::ToString() const {
  auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("null") : s; };
  auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  // The arguments are passed in groups of 9, 9 and 1. Each call fills the lowest-numbered
  // placeholders still left, so the order of the arguments must match the numbers %1 to %19.
  return QStringLiteral(
             "LocalPreferences { HostModePreset = %1, PointerModeFlag = %2, PointerModeToggle = %3, TvMode = %4, "
             "ClientOptionCode = %5, ClientNumericOption = %6, FrameRate = %7, StretchVideo = %8, GamepadMode = %9, "
             "ClientSwitch = %10, VideoOnlyMode = %11, AutoConnect = %12, StartupQueryEnabled = %13, "
             "HasLastSession = %14, LastSessionCode = %15, HostMode = %16, PointerMode = %17, "
             "TvModeNormalized = %18, GamepadModeNormalized = %19 }")
      .arg(text(HostModePreset), flag(PointerModeFlag), flag(PointerModeToggle()), text(TvMode), text(ClientOptionCode),
           QString::number(ClientNumericOption), QString::number(FrameRate), flag(StretchVideo), text(GamepadMode))
      .arg(flag(ClientSwitch), flag(VideoOnlyMode), flag(AutoConnect), flag(StartupQueryEnabled), flag(HasLastSession),
           text(LastSessionCode), HostMode().ToString(), QString::number(PointerMode()), TvModeNormalized())
      .arg(GamepadModeNormalized());
}

// Writes every field, defaults included. QJsonObject sorts its members by key, so the order of the
// inserts does not show in the file.
QByteArray LocalPreferences::ToJson() const {
  QJsonObject o;
  o.insert(QLatin1String(kHostModePreset), TextValue(HostModePreset));
  o.insert(QLatin1String(kPointerModeFlag), PointerModeFlag);
  o.insert(QLatin1String(kTvMode), TextValue(TvMode));
  o.insert(QLatin1String(kClientOptionCode), TextValue(ClientOptionCode));
  o.insert(QLatin1String(kClientNumericOption), ClientNumericOption);
  o.insert(QLatin1String(kFrameRate), FrameRate);
  o.insert(QLatin1String(kStretchVideo), StretchVideo);
  o.insert(QLatin1String(kGamepadMode), TextValue(GamepadMode));
  o.insert(QLatin1String(kClientSwitch), ClientSwitch);
  o.insert(QLatin1String(kVideoOnlyMode), VideoOnlyMode);
  o.insert(QLatin1String(kAutoConnect), AutoConnect);
  o.insert(QLatin1String(kStartupQueryEnabled), StartupQueryEnabled);
  o.insert(QLatin1String(kHasLastSession), HasLastSession);
  o.insert(QLatin1String(kLastSessionCode), TextValue(LastSessionCode));
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Changes out only on success, so a caller's object is never half filled. Members absent from the
// file keep their defaults, which lets files saved before a field existed still load.
bool LocalPreferences::FromJson(const QByteArray& json, LocalPreferences& out) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    // QJsonDocument refuses a bare null; it is a valid file that means "defaults".
    if (json.trimmed() == "null") {
      out = LocalPreferences{};
      return true;
    }
    return false;
  }
  // An array at the top level parses without error but holds no preferences, so it counts as
  // broken.
  if (!document.isObject()) return false;
  LocalPreferences result;
  StrictReader reader(document.object());
  reader.Text(kHostModePreset, result.HostModePreset);
  reader.Bool(kPointerModeFlag, result.PointerModeFlag);
  reader.Text(kTvMode, result.TvMode);
  reader.Text(kClientOptionCode, result.ClientOptionCode);
  reader.Int(kClientNumericOption, result.ClientNumericOption);
  reader.Int(kFrameRate, result.FrameRate);
  reader.Bool(kStretchVideo, result.StretchVideo);
  reader.Text(kGamepadMode, result.GamepadMode);
  reader.Bool(kClientSwitch, result.ClientSwitch);
  reader.Bool(kVideoOnlyMode, result.VideoOnlyMode);
  reader.Bool(kAutoConnect, result.AutoConnect);
  reader.Bool(kStartupQueryEnabled, result.StartupQueryEnabled);
  reader.Bool(kHasLastSession, result.HasLastSession);
  reader.Text(kLastSessionCode, result.LastSessionCode);
  // One bad member rejects the whole file: a FrameRate of "60" in quotes discards the other
  // settings too, and Load then falls back to defaults.
  if (!reader.ok) return false;
  out = result;
  return true;
}

QString LocalPreferences::GetFilePath() { return QDir(AppPaths::DataDirectory()).filePath(FileName); }

namespace {
// Once per process and file: the temporary files of saves that were killed, under
// the writers' lock (without waiting: a writer holding it has a live one).
void RemoveUnfinishedSavesOnce(const QString& path) {
  static std::mutex mutex;
  static std::set<QString> swept;
  std::lock_guard lock(mutex);
  if (swept.count(path) != 0) return;
  core::FileLock fileLock(path, false);
  // The path is not marked as swept when the lock is busy, so a later Load tries again.
  if (!fileLock.Held()) return;
  swept.insert(path);
  if (const int removed = core::RemoveUnfinishedSaves(path); removed > 0) {
    AppLog::Info("removed ", removed, " unfinished preferences save(s)");
  }
}
// Every set-aside original keeps a name of its own (<name>.damaged-<time>), as
// the core's data files do, so a later damaged file never replaces an earlier
// copy; the user is told where it is. Empty when it could not be moved.
QString MoveAside(const QString& path) {
  const QString aside = core::DataFileNotices::AsideName(path);
  // rename(2) moves a link or a special file itself, never what it points to.
  const bool moved = std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
  // The notice is posted for a failed move as well, then with an empty path in place of the new
  // name.
  core::DataFileNotices::Post(
      {core::DataFileNotice::Kind::SetAside, LocalPreferences::FileName, moved ? aside : QString()});
  return moved ? aside : QString();
}

// A broken file stays where it is until the next save replaces it: its bytes are
// copied aside first, once (every read of it comes here).
QString CopyAside(const QString& path, const QByteArray& bytes) {
  const QDir folder = QFileInfo(path).dir();
  for (const QString& name :
       folder.entryList({LocalPreferences::FileName + QStringLiteral(".damaged-*")}, QDir::Files | QDir::NoSymLinks)) {
    QFile kept(folder.filePath(name));
    // The size is compared first, so that only a likely match is opened and read. An identical
    // earlier copy is returned without a new copy or notice, so loading the same broken file
    // repeatedly does not pile up duplicates.
    if (kept.size() == bytes.size() && kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
      return kept.fileName();
  }
  const QString aside = core::DataFileNotices::AsideName(path);
  // QFile::copy refuses to overwrite, so a name already taken counts as a failed copy and leaves
  // the existing file intact.
  const bool copied = QFile::copy(path, aside);
  core::DataFileNotices::Post(
      {core::DataFileNotice::Kind::SetAside, LocalPreferences::FileName, copied ? aside : QString()});
  return copied ? aside : QString();
}
}  // namespace

// Picks an answer by what lies at the path. A missing file gives defaults silently; an unreadable
// one is logged and left in place; one that is too large or not a plain file is moved aside;
// readable bytes go to FromJson. No branch writes defaults to disk, so the file changes on the
// next Save.
LocalPreferences LocalPreferences::Load() {
  const QString path = GetFilePath();
  RemoveUnfinishedSavesOnce(path);
  // A link, a FIFO or a device at the file's name would be followed, block start-up
  // or read without end: it is not read, and is moved aside itself.
  const core::RegularFileRead file = core::ReadRegularFile(path, kMaxFileBytes);
  using Kind = core::RegularFileRead::Kind;
  if (file.kind == Kind::Missing) return LocalPreferences{};
  if (file.kind == Kind::Unreadable) {
    // Nothing is moved here because the cause may pass. Save looks again and decides then whether
    // the file may be replaced.
    AppLog::Info("preferences unreadable (", std::strerror(file.error), "), using defaults; the file is left as it is");
    return LocalPreferences{};
  }
  if (file.kind != Kind::Read) {
    const QString aside = MoveAside(path);
    AppLog::Info(
        "preferences file is ", file.kind == Kind::TooLarge ? "too large" : "not a plain file",
        aside.isEmpty() ? "; could not move it aside" : "; moved aside as " + QFileInfo(aside).fileName().toStdString(),
        "; using defaults");
    return LocalPreferences{};
  }
  LocalPreferences result;
  if (FromJson(file.bytes, result)) return result;
  // Keep what the user had before the next save writes defaults over it.
  const QString aside = CopyAside(path, file.bytes);
  if (!aside.isEmpty())
    AppLog::Info("preferences file broken, kept a copy as ", QFileInfo(aside).fileName(), "; using defaults");
  else AppLog::Info("preferences file broken and could not be copied aside; using defaults");
  return LocalPreferences{};
}

// Returns false whenever the preferences did not reach the file, with the reason logged;
// exceptions derived from std::exception do not get out.
bool LocalPreferences::Save() const {
  const QString path = GetFilePath();
  try {
    // Held until the write is done, so another process using this lock cannot write between the
    // readability check and the replacement.
    const core::FileLock fileLock(path);
    // Thrown only to reach the handler below, which logs the text and returns false.
    if (!fileLock.Held()) throw std::runtime_error("its lock file cannot be made");
    // A file this process cannot read (another owner's, say after a run under
    // sudo) is not written over blindly: like a broken one, it is moved aside
    // first; when even that fails, nothing is saved.
    int error = 0;
    if (core::ExistsUnreadable(path, &error)) {
      // Only a permission error leads to moving the file. With any other error, EIO for example,
      // aside stays empty and the save is given up, leaving the file untouched.
      const QString aside = error == EACCES || error == EPERM ? MoveAside(path) : QString();
      if (aside.isEmpty()) {
        AppLog::Info("preferences not saved: the file cannot be read (", std::strerror(error),
                     ") and is left as it is");
        return false;
      }
      AppLog::Info("preferences file cannot be read (", std::strerror(error), "); moved aside as ",
                   QFileInfo(aside).fileName());
    }
    core::WriteFileAtomically(path, ToJson());
  } catch (const std::exception& e) {
    AppLog::Info("preferences not saved: ", e.what());
    return false;
  }
  // Reached only after a successful write, since a new TvMode may change what the detector should
  // answer. A failed save leaves the detector alone.
  TvModeDetector::Invalidate();
  return true;
}

}  // namespace brennix::app::startup
