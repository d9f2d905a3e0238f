/*
 * Converts gamepad state and rumble levels to fixed byte layouts and back, compares two reports
 * for a change worth acting on, and spaces out sends. Each Encode and its Decode must agree on
 * byte order and offsets, since the bytes carry no field names. The little-endian helpers serve
 * the gamepad message in both directions, while the feedback record already holds its levels as
 * split bytes.
 */
#include "brennix/core/GamepadReport.h"

#include <cstdlib>

namespace brennix::core {

namespace {
// Low byte first whatever the machine's own byte order: 0x1234 is appended as 34 12.
void PutU16(QByteArray& out, std::uint16_t value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>(value >> 8));
}
// Each byte passes through uint8_t before widening, because a signed char such as 0xFF would
// otherwise become -1 and fill the high byte with ones. The caller must ensure that at + 1 lies
// inside the view.
std::uint16_t GetU16(QByteArrayView bytes, qsizetype at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}
std::uint8_t GetU8(QByteArrayView bytes, qsizetype at) { return static_cast<std::uint8_t>(bytes[at]); }
}  // namespace

bool GamepadReport::IsNeutral() const {
  return Buttons == 0 && LeftTrigger == 0 && RightTrigger == 0 && LeftX == 0 && LeftY == 0 && RightX == 0 &&
         RightY == 0;
}

bool GamepadReport::IsSignificantChange(const GamepadReport& before, const GamepadReport& after) {
  // An invalid report on either side is never a change, so losing or gaining a pad has to be
  // noticed elsewhere.
  if (!before.Valid || !after.Valid) return false;
  // The comparison is strict, so a move of exactly the threshold does not count. Buttons have no
  // threshold: one differing bit is enough.
  auto moved = [](int a, int b, int threshold) { return std::abs(a - b) > threshold; };
  return moved(before.LeftX, after.LeftX, StickThreshold) || moved(before.LeftY, after.LeftY, StickThreshold) ||
         moved(before.RightX, after.RightX, StickThreshold) || moved(before.RightY, after.RightY, StickThreshold) ||
         moved(before.LeftTrigger, after.LeftTrigger, TriggerThreshold) ||
         moved(before.RightTrigger, after.RightTrigger, TriggerThreshold) || before.Buttons != after.Buttons;
}

bool GamepadReport::IsSignificantChange(const std::optional<GamepadReport>& before,
                                        const std::optional<GamepadReport>& after) {
  return before && after && IsSignificantChange(*before, *after);
}

QByteArray GamepadMessage::Encode() const {
  QByteArray out;
  out.reserve(WireSize);
  out.append(static_cast<char>(StateType));
  out.append(static_cast<char>(static_cast<std::uint8_t>(PadIndex)));
  PutU16(out, Report.Buttons);
  out.append(static_cast<char>(Report.LeftTrigger));
  out.append(static_cast<char>(Report.RightTrigger));
  // Negative stick values travel as their two's complement bits: -2 becomes 0xFFFE, sent as FE FF,
  // and the cast in Decode restores it.
  PutU16(out, static_cast<std::uint16_t>(Report.LeftX));
  PutU16(out, static_cast<std::uint16_t>(Report.LeftY));
  PutU16(out, static_cast<std::uint16_t>(Report.RightX));
  PutU16(out, static_cast<std::uint16_t>(Report.RightY));
  return out;
}

std::optional<GamepadMessage> GamepadMessage::Decode(QByteArrayView bytes) {
  // The size test comes first, so the fixed offsets below cannot run past the end.
  if (bytes.size() != WireSize || GetU8(bytes, 0) != StateType) return std::nullopt;
  GamepadMessage message;
  message.PadIndex = GetU8(bytes, 1);
  // Valid is not among the encoded bytes, so a decoded report is marked valid here.
  message.Report.Valid = true;
  message.Report.Buttons = GetU16(bytes, 2);
  message.Report.LeftTrigger = GetU8(bytes, 4);
  message.Report.RightTrigger = GetU8(bytes, 5);
  message.Report.LeftX = static_cast<std::int16_t>(GetU16(bytes, 6));
  message.Report.LeftY = static_cast<std::int16_t>(GetU16(bytes, 8));
  message.Report.RightX = static_cast<std::int16_t>(GetU16(bytes, 10));
  message.Report.RightY = static_cast<std::int16_t>(GetU16(bytes, 12));
  return message;
}

// Splits each 16-bit level: 0x1234 gives low 0x34 and high 0x12, which RumbleFeedback::Read joins
// again.
GamepadFeedback GamepadFeedback::FromLevels(std::uint8_t padIndex, std::uint16_t first, std::uint16_t second) {
  return GamepadFeedback{padIndex, static_cast<std::uint8_t>(first & 0xFF), static_cast<std::uint8_t>(first >> 8),
                         static_cast<std::uint8_t>(second & 0xFF), static_cast<std::uint8_t>(second >> 8)};
}

QByteArray GamepadFeedback::Encode() const {
  QByteArray out;
  out.append(static_cast<char>(PadIndex));
  out.append(static_cast<char>(FirstMotorLow));
  out.append(static_cast<char>(FirstMotorHigh));
  out.append(static_cast<char>(SecondMotorLow));
  out.append(static_cast<char>(SecondMotorHigh));
  return out;
}

std::optional<GamepadFeedback> GamepadFeedback::Decode(QByteArrayView bytes) {
  if (bytes.size() != WireSize) return std::nullopt;
  return GamepadFeedback{GetU8(bytes, 0), GetU8(bytes, 1), GetU8(bytes, 2), GetU8(bytes, 3), GetU8(bytes, 4)};
}

void RumbleFeedback::Read(const GamepadFeedback& feedback, std::uint16_t& firstLevel, std::uint16_t& secondLevel) {
  firstLevel = static_cast<std::uint16_t>(feedback.FirstMotorLow | (feedback.FirstMotorHigh << 8));
  secondLevel = static_cast<std::uint16_t>(feedback.SecondMotorLow | (feedback.SecondMotorHigh << 8));
}

// Asking does not record anything: the interval runs from the last MarkSent, so the caller must
// call that after a send.
bool GamepadSendThrottle::Allows(bool forced) const {
  if (forced || !hasSent_) return true;
  const std::int64_t elapsed = clock_->NowMs() - lastSendMs_;
  return elapsed >= IntervalMs;
}

void GamepadSendThrottle::MarkSent() {
  hasSent_ = true;
  lastSendMs_ = clock_->NowMs();
}

}  // namespace brennix::core
