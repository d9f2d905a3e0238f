#pragma once
// How far behind a media stream arrives: arrival time minus the sender's media time,
// less the smallest such offset of the last 16 to 32 seconds (which holds the two
// clocks' offset and the link's own delay). Zero on a steady link; after a stall the
// backlog shows how old it is, and a link too slow for the stream shows a delay that
// keeps growing.
#include <algorithm>
#include <cstdint>

namespace brennix::client {

class MediaDelay {
 public:
  // Microseconds behind for media stamped `mediaUs` (the sender's clock) that arrived
  // at `arrivalUs` (ours).
  std::int64_t Observe(std::uint64_t mediaUs, std::uint64_t arrivalUs) {
    // Both kept below 2^62 so no difference below overflows, whatever a peer stamps.
    constexpr std::uint64_t kMask = (std::uint64_t{1} << 62) - 1;
    const auto arrival = static_cast<std::int64_t>(arrivalUs & kMask);
    const std::int64_t offset = arrival - static_cast<std::int64_t>(mediaUs & kMask);
    if (!any_ || arrival - windowStartUs_ >= kWindowUs) {
      previousMin_ = any_ ? currentMin_ : offset;
      currentMin_ = offset;
      windowStartUs_ = arrival;
      any_ = true;
    } else {
      currentMin_ = std::min(currentMin_, offset);
    }
    return offset - std::min(previousMin_, currentMin_);
  }

 private:
  static constexpr std::int64_t kWindowUs = 16'000'000;
  bool any_ = false;
  std::int64_t windowStartUs_ = 0;
  std::int64_t previousMin_ = 0;
  std::int64_t currentMin_ = 0;
};

}  // namespace brennix::client
