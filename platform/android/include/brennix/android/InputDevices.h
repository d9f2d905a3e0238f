#pragma once
// InputManager.getInputDeviceIds / getInputDevice: the input devices the platform
// knows, with their motion ranges and vibrators. The SDL2 gamepad source registers
// each controller it opens; tests add their own.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "brennix/android/Vibrator.h"

namespace brennix::android {

struct MotionRange {
  float min = -1.0f;
  float max = 1.0f;
};

struct InputDeviceInfo {
  int id = 0;
  QString name;  // may be empty
  int sources = 0;
  bool isVirtual = false;
  int vendorId = 0;
  int productId = 0;
  // By Android axis number; an axis without an entry has no range.
  std::map<int, MotionRange> motionRanges{};
  // The vibrator manager's vibrators in id order (API level 31 and later).
  std::vector<std::shared_ptr<Vibrator>> vibrators{};
  // The older single-vibrator interface; null when the device has none.
  std::shared_ptr<Vibrator> vibrator{};

  std::optional<MotionRange> GetMotionRange(int axis) const {
    auto it = motionRanges.find(axis);
    if (it == motionRanges.end()) return std::nullopt;
    return it->second;
  }
};

class InputDevices {
 public:
  // Throw std::runtime_error while the service is made to fail (tests).
  static std::vector<int> GetDeviceIds();
  static std::optional<InputDeviceInfo> GetDevice(int id);
  static void Add(const InputDeviceInfo& device);  // replaces one with the same id
  static void Remove(int id);
  static void Clear();
  static void SetServiceFailsForTests(bool fails);
};

}  // namespace brennix::android
