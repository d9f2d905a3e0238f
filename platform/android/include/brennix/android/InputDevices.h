#pragma once
// InputDevice.getDeviceIds / getDevice: the input devices the platform knows.
// The SDL2 gamepad source registers each controller it opens; tests add their own.
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

namespace brennix::android {

struct InputDeviceInfo {
  int id = 0;
  QString name;  // may be empty
  int sources = 0;
  bool isVirtual = false;
  int vendorId = 0;
  int productId = 0;
};

class InputDevices {
 public:
  static std::vector<int> GetDeviceIds();
  static std::optional<InputDeviceInfo> GetDevice(int id);
  static void Add(const InputDeviceInfo& device);  // replaces one with the same id
  static void Remove(int id);
  static void Clear();
};

}  // namespace brennix::android
