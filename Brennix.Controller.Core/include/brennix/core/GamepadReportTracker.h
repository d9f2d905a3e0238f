#pragma once
// Decides which gamepad messages go to the host and remembers what the host holds
// because of them. UI thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "brennix/core/GamepadReport.h"

namespace brennix::core {

class GamepadReportTracker {
 public:
  static constexpr int MaxPads = 4;
  // A held state is sent again after this long without change, so a host that
  // lost a message (or restarted its pad) catches up.
  static constexpr std::int64_t RefreshMs = 1000;

  GamepadReportTracker() = default;

  // The message for this report, or none when nothing needs sending: the first
  // valid report of a pad, any change, or a refresh of a held state. An absent
  // or invalid report releases what the pad held. Pad indexes outside 0..3 give
  // none.
  std::optional<GamepadMessage> Update(int padIndex, const std::optional<GamepadReport>& report, std::int64_t nowMs);
  std::optional<GamepadMessage> Update(int padIndex, const GamepadReport& report, std::int64_t nowMs) {
    return Update(padIndex, std::optional<GamepadReport>(report), nowMs);
  }

  // One neutral message per pad that holds anything on the host. The caller sends
  // every one; the host is then taken to hold nothing.
  std::vector<GamepadMessage> HeldKeys();

 private:
  struct PadState {
    bool known = false;  // the host has a state for this pad
    GamepadReport sent;
    std::int64_t sentMs = 0;
  };
  std::array<PadState, MaxPads> pads_{};
};

}  // namespace brennix::core
