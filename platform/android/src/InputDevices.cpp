#include "brennix/android/InputDevices.h"

#include <algorithm>

namespace brennix::android {
namespace {
std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<InputDeviceInfo>& List() {
  static std::vector<InputDeviceInfo> devices;
  return devices;
}
}  // namespace

std::vector<int> InputDevices::GetDeviceIds() {
  std::lock_guard lock(Mutex());
  std::vector<int> ids;
  for (const auto& device : List()) ids.push_back(device.id);
  return ids;
}

std::optional<InputDeviceInfo> InputDevices::GetDevice(int id) {
  std::lock_guard lock(Mutex());
  for (const auto& device : List())
    if (device.id == id) return device;
  return std::nullopt;
}

void InputDevices::Add(const InputDeviceInfo& device) {
  std::lock_guard lock(Mutex());
  auto& list = List();
  auto it = std::find_if(list.begin(), list.end(), [&](const InputDeviceInfo& d) { return d.id == device.id; });
  if (it != list.end()) *it = device;
  else list.push_back(device);
}

void InputDevices::Remove(int id) {
  std::lock_guard lock(Mutex());
  auto& list = List();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const InputDeviceInfo& d) { return d.id == id; }), list.end());
}

void InputDevices::Clear() {
  std::lock_guard lock(Mutex());
  List().clear();
}

}  // namespace brennix::android
