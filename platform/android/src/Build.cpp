#include "brennix/android/Build.h"

#include <QFile>
#include <QSysInfo>

namespace brennix::android {
namespace {

std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

QString ReadDmi(const char* name) {
  QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

DeviceProfile& Stored() {
  static DeviceProfile profile = Device::Desktop();
  return profile;
}

}  // namespace

DeviceProfile Device::Desktop() {
  DeviceProfile profile;
  profile.manufacturer = ReadDmi("sys_vendor");
  profile.model = ReadDmi("product_name");
  if (profile.model.isEmpty()) profile.model = QSysInfo::prettyProductName();
  return profile;
}

DeviceProfile Device::Profile() {
  std::lock_guard lock(ProfileMutex());
  return Stored();
}

void Device::Set(const DeviceProfile& profile) {
  std::lock_guard lock(ProfileMutex());
  Stored() = profile;
}

void Device::Reset() { Set(Desktop()); }

void Device::ForceTelevision(bool on) {
  std::lock_guard lock(ProfileMutex());
  Stored().leanback = on;
  Stored().uiMode = on ? UiModeType::Television : UiModeType::Normal;
}

}  // namespace brennix::android
