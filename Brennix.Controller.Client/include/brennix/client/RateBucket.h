#pragma once
// A token bucket: refills at `perSecond` tokens a second and holds at most
// `capacity`, so a burst up to the capacity passes while a rate above `perSecond`
// kept up empties it. Times are milliseconds of one monotonic clock.
#include <algorithm>
#include <cstdint>

namespace brennix::client {

class RateBucket {
 public:
  void Reset(double perSecond, double capacity, std::int64_t nowMs) {
    perSecond_ = perSecond;
    capacity_ = capacity;
    tokens_ = capacity;
    lastMs_ = nowMs;
  }
  // Takes one token; false when none is left.
  bool Take(std::int64_t nowMs) {
    if (nowMs > lastMs_) {
      tokens_ = std::min(capacity_, tokens_ + static_cast<double>(nowMs - lastMs_) * perSecond_ / 1000.0);
      lastMs_ = nowMs;
    }
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double perSecond_ = 0;
  double capacity_ = 0;
  double tokens_ = 0;
  std::int64_t lastMs_ = 0;
};

}  // namespace brennix::client
