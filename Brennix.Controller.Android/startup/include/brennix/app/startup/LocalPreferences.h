#pragma once
// The user's device-local choices, one JSON file in the core library's data
// folder. Used as a snapshot: readers Load a fresh copy; writers Load, Clone,
// change one member and Save the clone:
//
//   auto copy = LocalPreferences::Load().Clone();
//   copy.FrameRate = LocalPreferences::ValidateFrameRate(rate);
//   copy.Save();
//
// A save writes a unique temporary file, flushes it to disk and renames it over
// the file (core::WriteFileAtomically, under the file's writers' lock), so a
// reader sees the old or the new file and two savers never mix; a successful
// save drops the cached television-mode decision. A broken file is copied aside
// (FileName + ".bad") before defaults are used; one this process may not read
// (another owner's) is left as it is and moved aside by the next save, never
// written over. The first load clears the temporary files of killed saves.
#include <utility>
#include <vector>

#include <QString>

#include "brennix/core/HostMode.h"

namespace brennix::app::startup {

struct PreferenceOption {
  QString value;
  QString label;
};
struct FrameRateOption {
  int value;
  QString label;
};

class LocalPreferences {
 public:
  // ---- constants ----
  static inline const QString AutomaticValue = QStringLiteral("auto");
  static inline const QString ForcedTvValue = QStringLiteral("yes");
  // Also the off value of the platform switches read through system properties.
  static inline const QString ForcedTouchValue = QStringLiteral("off");
  static inline const QString DefaultHostModePresetKey = QStringLiteral("normal");
  static const QString HostModePresetKey1;  // the core library's detail host mode
  static const QString HostModePresetKey2;  // the core library's lite host mode
  static inline const QString DefaultGamepadMode = QStringLiteral("forwarded");
  static inline const QString GamepadModeValue1 = QStringLiteral("cursor");
  static inline const QString GamepadModeValue2 = QStringLiteral("combined");
  static const QString CatalogAutomaticCode;  // the option-code catalogue's automatic code
  static inline const QString FileName = QStringLiteral("device.json");
  static inline const QString TempSuffix = QStringLiteral(".tmp");

  static const std::vector<FrameRateOption>& FrameRateOptions();
  static const std::vector<PreferenceOption>& HostModePresetOptions();
  static const std::vector<PreferenceOption>& TvModeOptions();
  static const std::vector<PreferenceOption>& GamepadModeOptions();
  // The name of a pointer mode (1 touch, 0 touchpad), one text wherever it is chosen.
  static QString PointerModeLabel(int mode);

  // ---- stored members (strings may be null: QString()) ----
  QString HostModePreset = DefaultHostModePresetKey;
  bool PointerModeFlag = false;
  QString TvMode = AutomaticValue;
  QString ClientOptionCode = AutomaticValue;
  int ClientNumericOption = 0;
  int FrameRate = 0;
  bool StretchVideo = false;
  QString GamepadMode = DefaultGamepadMode;
  bool ClientSwitch = true;
  bool VideoOnlyMode = false;
  bool AutoConnect = false;
  bool StartupQueryEnabled = true;
  bool HasLastSession = false;
  QString LastSessionCode;  // null when none

  // ---- computed members ----
  bool PointerModeToggle() const { return !PointerModeFlag; }
  void SetPointerModeToggle(bool value) { PointerModeFlag = !value; }
  // The preset's host mode; HostModes::Default for the default key or any other text.
  core::HostMode HostMode() const;
  // TouchInputMode: 0 when PointerModeFlag is set, else 1.
  int PointerMode() const { return PointerModeFlag ? 0 : 1; }
  QString TvModeNormalized() const;
  QString GamepadModeNormalized() const;

  // ---- operations ----
  // Never fails: a missing or unreadable file gives the defaults.
  static LocalPreferences Load();
  // Writes this record; false (and one log line) when the file system refused:
  // nothing is applied then, the previous file stays.
  bool Save() const;
  LocalPreferences Clone() const { return *this; }
  // The same operations in the static form some callers use.
  static LocalPreferences Clone(const LocalPreferences& record) { return record.Clone(); }
  static bool Save(const LocalPreferences& record) { return record.Save(); }
  static QString GetFilePath();
  static int ValidateFrameRate(int rate);
  // The catalogue's (code, label) pairs without its automatic code.
  static std::vector<PreferenceOption> GetClientOptionCodeChoices();
  static QString NormalizeClientOptionCode(const QString& code);

  // Every stored member, by ordinal comparison (a null string differs from "").
  bool operator==(const LocalPreferences& other) const;
  bool operator!=(const LocalPreferences& other) const { return !(*this == other); }
  // Diagnostics only: members 1 to 19.
  QString ToString() const;

  // JSON form (the file's content) and the strict reader behind Load.
  QByteArray ToJson() const;
  // Fills `out` from `json` starting at the defaults; false on syntax or type errors.
  static bool FromJson(const QByteArray& json, LocalPreferences& out);
};

}  // namespace brennix::app::startup
