#pragma once
// Device facts an Android app reads from Build and the package/UI-mode services,
// with the values a desktop has; settable so tests can play another device.
#include <mutex>
#include <optional>

#include <QString>

namespace brennix::android {

namespace UiModeType {
inline constexpr int Mask = 0x0f;
inline constexpr int Normal = 1;
inline constexpr int Television = 4;
}  // namespace UiModeType
inline const QString FeatureLeanback = QStringLiteral("android.software.leanback");
inline const QString FeatureMicrophone = QStringLiteral("android.hardware.microphone");

struct DeviceProfile {
  int apiLevel = 34;
  QString manufacturer;
  QString model;
  bool leanback = false;
  // Configuration.uiMode; nullopt reads as a context without resources.
  std::optional<int> uiMode = UiModeType::Normal;
  bool hasApplicationContext = true;
  bool wifiAvailable = true;
  // GameManager.getGameMode(): 1 standard, 2 performance, 3 battery.
  int gameMode = 1;
  // The device has a microphone; reported only when the audio devices can also
  // open a source.
  bool microphone = true;
  // The platform queries throw (a broken service).
  bool servicesFail = false;
};

class Device {
 public:
  // The process's profile: desktop values until Set.
  static DeviceProfile Profile();
  static void Set(const DeviceProfile& profile);
  static void Reset();
  // Desktop values: manufacturer and model from DMI where readable, API 34, touch.
  static DeviceProfile Desktop();
  // Makes the desktop report itself as a television (leanback feature, TV UI mode).
  static void ForceTelevision(bool on);

  static int ApiLevel() { return Profile().apiLevel; }
};

}  // namespace brennix::android
