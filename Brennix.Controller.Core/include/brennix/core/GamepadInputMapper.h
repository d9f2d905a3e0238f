#pragma once
// The state of the selected gamepad, fed with Android key codes and axis values,
// read back as a GamepadReport. Also ranks devices. UI thread only.
#include <array>
#include <cstdint>
#include <optional>

#include "brennix/core/GamepadReport.h"

namespace brennix::core {

// Android key codes and source bits the mapper understands.
namespace AndroidGamepad {
inline constexpr int KeyDpadUp = 19;
inline constexpr int KeyDpadDown = 20;
inline constexpr int KeyDpadLeft = 21;
inline constexpr int KeyDpadRight = 22;
inline constexpr int KeyButtonA = 96;
inline constexpr int KeyButtonB = 97;
inline constexpr int KeyButtonX = 99;
inline constexpr int KeyButtonY = 100;
inline constexpr int KeyButtonL1 = 102;
inline constexpr int KeyButtonR1 = 103;
inline constexpr int KeyButtonL2 = 104;
inline constexpr int KeyButtonR2 = 105;
inline constexpr int KeyButtonThumbL = 106;
inline constexpr int KeyButtonThumbR = 107;
inline constexpr int KeyButtonStart = 108;
inline constexpr int KeyButtonSelect = 109;
inline constexpr int KeyButtonMode = 110;

inline constexpr int SourceKeyboard = 0x00000101;
inline constexpr int SourceDpad = 0x00000201;
inline constexpr int SourceGamepad = 0x00000401;
inline constexpr int SourceJoystick = 0x01000010;
}  // namespace AndroidGamepad

// Mapper axes.
namespace GamepadAxis {
inline constexpr int LeftX = 0;
inline constexpr int LeftY = 1;
inline constexpr int RightX = 2;
inline constexpr int RightY = 3;
inline constexpr int LeftTrigger = 4;
inline constexpr int RightTrigger = 5;
inline constexpr int HatX = 6;
inline constexpr int HatY = 7;
inline constexpr int Count = 8;
}  // namespace GamepadAxis

struct AxisRange {
  float Min = 0;
  float Max = 0;
  bool operator==(const AxisRange&) const = default;
};

class GamepadInputMapper {
 public:
  static constexpr float StickDeadZone = 0.10f;  // of full deflection
  static constexpr float TriggerDeadZone = 0.02f;
  static constexpr std::int64_t MenuHoldMs = 800;  // START held this long opens the menu
  static constexpr std::int64_t SwitchToBetterIdleMs = 500;
  static constexpr std::int64_t SwitchToEqualIdleMs = 3000;

  GamepadInputMapper() { Reset(); }

  // Set by the device manager right after Reset when a device becomes selected;
  // cleared by the device's first key or axis input, which also makes the report
  // Valid.
  bool NewDevice = false;
  // Whether the current (or last) press of START went into the menu gesture; its
  // release then must not act as START on its own.
  bool StartConsumed = false;

  // True when the key is one of the pad's and was taken into the state.
  bool HandleKey(int androidKeyCode, bool down, std::int64_t timestampMs);
  // Raw Android value of a mapper axis (sticks -1..1, triggers 0..1, hat -1/0/1),
  // scaled through the axis's configured range; NaN reads as rest.
  void SetAxis(int axis, float value);
  // The device's reported range of a mapper axis; a range that is not finite and
  // increasing is ignored.
  void ConfigureAxisRange(int axis, float min, float max);
  // The configured range of an axis (the default for an unknown axis).
  AxisRange GetDeviceProfile(int axis) const;
  void GetDeviceProfile(AxisRange& range, int axis) const { range = GetDeviceProfile(axis); }

  GamepadReport GetReport() const;
  // False (and an invalid report) while no device input has been taken in.
  bool GetReport(GamepadReport& report) const;
  std::optional<GamepadReport> TryGetReport() const;

  // True once when the menu gesture completed: START and SELECT pressed together,
  // or START held for MenuHoldMs.
  bool PollMenuGesture(std::int64_t nowMs);

  void ReleaseAll();
  void Reset();

  // Rank of an Android input device as a gamepad: 0 not a gamepad; gamepad
  // buttons 4, joystick axes 2, a D-pad 1, summed. Source classes are compared
  // by their full bit patterns (a keyboard shares the button-class bit).
  static int ScoreDevice(int sources);
  // Whether to move to a candidate device now. No device selected: any ranked
  // candidate. A better rank: when the selected device has been idle for
  // SwitchToBetterIdleMs or never gave input (0); an equal or lower rank: after
  // SwitchToEqualIdleMs idle or when the selected one never gave input.
  static bool ShouldSwitchDevice(std::optional<int> currentRank, int candidateRank, std::int64_t idleMs);

 private:
  void TouchInput();
  static AxisRange DefaultRange(int axis);

  std::uint16_t keyButtons_ = 0;
  bool leftTriggerKey_ = false;
  bool rightTriggerKey_ = false;
  std::array<float, GamepadAxis::Count> axes_{};
  std::array<AxisRange, GamepadAxis::Count> ranges_{};
  bool hasInput_ = false;
  bool startDown_ = false;
  std::int64_t startDownMs_ = 0;
  bool menuPending_ = false;
  bool menuFiredThisPress_ = false;
};

}  // namespace brennix::core
