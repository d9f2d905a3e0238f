#pragma once
// Lets one line of a repeated failure through per interval and counts the rest, so a
// peer that sends a bad packet every 20 ms cannot fill the log. One thread uses it.
#include <cstdint>

#include "brennix/runtime/Clock.h"

namespace brennix::client {

class LogThrottle {
 public:
  explicit LogThrottle(std::int64_t intervalMs = 5'000, const Clock& clock = Clock::Steady())
      : intervalMs_(intervalMs), clock_(&clock) {}
  // True when a line may be written now; `held` is then the number of lines held
  // back since the last one.
  bool Allow(std::int64_t& held) {
    const auto now = clock_->NowMs();
    if (written_ && now - lastMs_ < intervalMs_) {
      ++held_;
      return false;
    }
    written_ = true;
    lastMs_ = now;
    held = held_;
    held_ = 0;
    return true;
  }

 private:
  std::int64_t intervalMs_;
  const Clock* clock_;
  bool written_ = false;
  std::int64_t lastMs_ = 0;
  std::int64_t held_ = 0;
};

}  // namespace brennix::client
