#pragma once
// The injectable monotonic clock every timer, throttle and inactivity limit reads,
// so that tests run in milliseconds and a wall-clock jump changes nothing.
#include <atomic>
#include <cstdint>

namespace brennix {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock; only differences are meaningful.
  virtual std::int64_t NowMs() const = 0;
  // Microseconds of the same clock, for round trips and media delays finer than a
  // millisecond; a clock that keeps only milliseconds reports those.
  virtual std::int64_t NowUs() const { return NowMs() * 1000; }

  // The process's steady clock.
  static Clock& Steady();
};

// A clock that moves only when told; safe to read from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t startMs = 1'000'000) : now_(startMs) {}
  std::int64_t NowMs() const override { return now_.load(std::memory_order_acquire); }
  void Advance(std::int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
  void Set(std::int64_t ms) { now_.store(ms, std::memory_order_release); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace brennix
