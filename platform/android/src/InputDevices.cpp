/*
 * Keeps one process-wide list of input devices, unique by id, behind a mutex. Lookups hand out
 * copies, so a caller's result does not follow later changes. A test flag makes both lookups
 * throw, while adding, removing and clearing go on working.
 */
#include "brennix/android/InputDevices.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace brennix::android {
namespace {
std::mutex& Mutex() {
  // A function-local static is built at first use, so the list also works when called from another
  // file's static initialiser.
  static std::mutex mutex;
  return mutex;
}
std::vector<InputDeviceInfo>& List() {
  static std::vector<InputDeviceInfo> devices;
  return devices;
}
std::atomic<bool> g_fails{false};

void ThrowIfFailing() {
  if (g_fails.load()) throw std::runtime_error("input service unavailable");
}
}  // namespace

std::vector<int> InputDevices::GetDeviceIds() {
  ThrowIfFailing();
  std::lock_guard lock(Mutex());
  std::vector<int> ids;
  for (const auto& device : List()) ids.push_back(device.id);
  return ids;
}

std::optional<InputDeviceInfo> InputDevices::GetDevice(int id) {
  ThrowIfFailing();
  std::lock_guard lock(Mutex());
  for (const auto& device : List())
    if (device.id == id) return device;
  return std::nullopt;
}

void InputDevices::Add(const InputDeviceInfo& device) {
  std::lock_guard lock(Mutex());
  auto& list = List();
  auto it = std::find_if(list.begin(), list.end(), [&](const InputDeviceInfo& d) { return d.id == device.id; });
  // A known id is overwritten in place and keeps its position, so GetDeviceIds lists ids in the
  // order they were first added.
  if (it != list.end()) *it = device;
  else list.push_back(device);
}

void InputDevices::Remove(int id) {
  std::lock_guard lock(Mutex());
  auto& list = List();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const InputDeviceInfo& d) { return d.id == id; }),
             list.end());
}

void InputDevices::Clear() {
  std::lock_guard lock(Mutex());
  List().clear();
}

void InputDevices::SetServiceFailsForTests(bool fails) { g_fails.store(fails); }

}  // namespace brennix::android
