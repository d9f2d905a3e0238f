#include "brennix/core/GamepadReportTracker.h"

namespace brennix::core {

std::optional<GamepadMessage> GamepadReportTracker::Update(int padIndex, const std::optional<GamepadReport>& report,
                                                           std::int64_t nowMs) {
  if (padIndex < 0 || padIndex >= MaxPads) return std::nullopt;
  PadState& pad = pads_[static_cast<std::size_t>(padIndex)];

  GamepadReport next;
  if (report && report->Valid) {
    next = *report;
    next.Valid = true;
  } else {
    // The pad is gone or has no state: let go of whatever the host holds for it.
    if (!pad.known || pad.sent.IsNeutral()) return std::nullopt;
    next.Valid = true;
  }

  if (pad.known && pad.sent == next) {
    // A clock that went back counts as no time passed.
    const bool refreshDue = !next.IsNeutral() && nowMs - pad.sentMs >= RefreshMs;
    if (!refreshDue) return std::nullopt;
  }
  pad.known = true;
  pad.sent = next;
  pad.sentMs = nowMs;
  return GamepadMessage{padIndex, next};
}

std::vector<GamepadMessage> GamepadReportTracker::HeldKeys() {
  std::vector<GamepadMessage> messages;
  for (int index = 0; index < MaxPads; ++index) {
    PadState& pad = pads_[static_cast<std::size_t>(index)];
    if (!pad.known || pad.sent.IsNeutral()) continue;
    GamepadReport neutral;
    neutral.Valid = true;
    messages.push_back(GamepadMessage{index, neutral});
    pad.sent = neutral;
  }
  return messages;
}

}  // namespace brennix::core
