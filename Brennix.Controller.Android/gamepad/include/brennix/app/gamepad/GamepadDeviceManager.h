#pragma once
// Finds the input devices that are gamepads, selects one, feeds its axes into the
// core library's mapper and drives its motors. One per bridge attachment, on the
// UI thread. Devices come from android::InputDevices; ranking and switching are
// the mapper's rules.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "brennix/android/InputDevices.h"
#include "brennix/android/MotionEvent.h"
#include "brennix/core/GamepadInputMapper.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::gamepad {

class GamepadDeviceManager {
 public:
  static constexpr std::int64_t VibrationMs = 500;
  static constexpr int GamepadSourceBit = 0x400;
  static constexpr int JoystickSourceBits = 0x1000010;
  static constexpr int EventSourceBits = 0x1000410;

  explicit GamepadDeviceManager(const Clock& clock = Clock::Steady());

  void Refresh();
  // Whether the event belongs to the selected gamepad (possibly selecting its
  // device now). `device` may be null: it is then looked up by id.
  bool AcceptsEvent(int deviceId, const android::InputDeviceInfo* device, int source);
  void ApplyMotion(const android::MotionEvent& event);
  std::optional<core::GamepadReport> GetReport() const;
  void Vibrate(std::uint8_t amplitude1, std::uint8_t amplitude2);
  void StopVibration();

  core::GamepadInputMapper& Mapper() { return mapper_; }
  const std::optional<android::InputDeviceInfo>& SelectedDevice() const { return selected_; }
  const QString& DeviceName() const { return deviceName_; }
  const std::optional<QString>& VibrationNote() const { return vibrationNote_; }
  bool HasDevice() const { return selected_.has_value(); }
  std::optional<int> CurrentRank() const { return currentRank_; }

  static bool IsGamepadLike(const android::InputDeviceInfo* device);
  static bool IsUsableGamepad(const android::InputDeviceInfo* device);

 private:
  void ActivateDevice(const android::InputDeviceInfo& device, std::optional<int> rank);
  std::int64_t SelectedIdleMillis(std::int64_t now) const;
  std::int64_t LastInput(int id) const;
  void ConfigureAxisRanges(const android::InputDeviceInfo& device);
  QString DescribeAxisRange(int mapperAxis) const;
  void SetUpVibrators(const android::InputDeviceInfo& device);
  void VibrateOne(const std::shared_ptr<android::Vibrator>& vibrator, int amplitude);
  std::shared_ptr<android::Vibrator> GetSystemVibrator();
  std::optional<std::vector<int>> GetDeviceIds();
  std::optional<android::InputDeviceInfo> GetDevice(int id);
  void DropSelection();

  const Clock& clock_;
  core::GamepadInputMapper mapper_;
  std::map<int, std::int64_t> lastInput_;
  std::set<int> previousIds_;
  std::shared_ptr<android::Vibrator> vibrator1_;
  std::shared_ptr<android::Vibrator> vibrator2_;
  std::optional<android::InputDeviceInfo> selected_;
  QString deviceName_;
  std::optional<QString> vibrationNote_;
  std::optional<int> currentRank_;
  bool idFailureLogged_ = false;
  bool systemVibratorLookedUp_ = false;
  std::shared_ptr<android::Vibrator> systemVibrator_;
};

}  // namespace brennix::app::gamepad
