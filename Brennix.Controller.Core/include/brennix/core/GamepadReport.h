#pragma once
// The gamepad state sent to the host (an XInput-like report), the messages that
// carry it, the host's vibration message, and the send throttle.
#include <cstdint>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QByteArrayView>

#include "brennix/runtime/Clock.h"

namespace brennix::core {

// Bits of GamepadReport::Buttons (the XInput layout).
namespace GamepadButtons {
inline constexpr std::uint16_t DpadUp = 0x0001;
inline constexpr std::uint16_t DpadDown = 0x0002;
inline constexpr std::uint16_t DpadLeft = 0x0004;
inline constexpr std::uint16_t DpadRight = 0x0008;
inline constexpr std::uint16_t Start = 0x0010;
inline constexpr std::uint16_t Back = 0x0020;
inline constexpr std::uint16_t LeftThumb = 0x0040;
inline constexpr std::uint16_t RightThumb = 0x0080;
inline constexpr std::uint16_t LeftShoulder = 0x0100;
inline constexpr std::uint16_t RightShoulder = 0x0200;
inline constexpr std::uint16_t Guide = 0x0400;
inline constexpr std::uint16_t A = 0x1000;
inline constexpr std::uint16_t B = 0x2000;
inline constexpr std::uint16_t X = 0x4000;
inline constexpr std::uint16_t Y = 0x8000;
}  // namespace GamepadButtons

struct GamepadReport {
  static constexpr int StickThreshold = 1500;  // a stick must move by more to matter
  static constexpr int TriggerThreshold = 12;

  bool Valid = false;
  std::uint16_t Buttons = 0;
  std::uint8_t LeftTrigger = 0;
  std::uint8_t RightTrigger = 0;
  std::int16_t LeftX = 0;  // stick axes: positive right and up
  std::int16_t LeftY = 0;
  std::int16_t RightX = 0;
  std::int16_t RightY = 0;

  // Nothing pressed, sticks centred (Valid aside).
  bool IsNeutral() const;
  // Both reports valid, and a stick axis moved by more than 1500, a trigger by
  // more than 12, or the buttons changed.
  static bool IsSignificantChange(const GamepadReport& before, const GamepadReport& after);
  static bool IsSignificantChange(const std::optional<GamepadReport>& before,
                                  const std::optional<GamepadReport>& after);

  bool operator==(const GamepadReport&) const = default;
};

// One message for the host: the whole state of one pad. A neutral report releases
// everything the pad held.
// Wire form (14 bytes): u8 type = 1, u8 pad index, u16 buttons, u8 left trigger,
// u8 right trigger, i16 LX, LY, RX, RY; little-endian.
struct GamepadMessage {
  static constexpr std::uint8_t StateType = 1;
  static constexpr int WireSize = 14;

  int PadIndex = 0;
  GamepadReport Report;

  QByteArray Encode() const;
  static std::optional<GamepadMessage> Decode(QByteArrayView bytes);
  bool operator==(const GamepadMessage&) const = default;
};

// The host's vibration message: pad index and two 16-bit motor levels, carried as
// bytes. Wire form (5 bytes): u8 pad, u16 LE first (large) motor, u16 LE second
// (small) motor.
struct GamepadFeedback {
  static constexpr int WireSize = 5;

  std::uint8_t PadIndex = 0;
  std::uint8_t FirstMotorLow = 0;
  std::uint8_t FirstMotorHigh = 0;
  std::uint8_t SecondMotorLow = 0;
  std::uint8_t SecondMotorHigh = 0;

  static GamepadFeedback FromLevels(std::uint8_t padIndex, std::uint16_t first, std::uint16_t second);
  QByteArray Encode() const;
  static std::optional<GamepadFeedback> Decode(QByteArrayView bytes);
  bool operator==(const GamepadFeedback&) const = default;
};

class RumbleFeedback {
 public:
  static void Read(const GamepadFeedback& feedback, std::uint16_t& firstLevel, std::uint16_t& secondLevel);
  // (first, second) motor levels.
  static std::pair<std::uint16_t, std::uint16_t> Read(const GamepadFeedback& feedback) {
    std::pair<std::uint16_t, std::uint16_t> levels;
    Read(feedback, levels.first, levels.second);
    return levels;
  }
  // A motor level as a vibrator amplitude 0..255 (level / 257).
  static int ToAmplitude(std::uint16_t level) { return level / 257; }
};

// At most one unforced report every 4 ms; a clock that went back lets nothing
// through until it has passed the last send again.
class GamepadSendThrottle {
 public:
  static constexpr std::int64_t IntervalMs = 4;

  explicit GamepadSendThrottle(const Clock& clock = Clock::Steady()) : clock_(&clock) {}
  bool Allows(bool forced) const;
  // Call when a message actually went out.
  void MarkSent();
  void Reset() { hasSent_ = false; }

 private:
  const Clock* clock_;
  bool hasSent_ = false;
  std::int64_t lastSendMs_ = 0;
};

}  // namespace brennix::core
