/*
 * Runs an action once a deadline on the given clock has passed: a single-shot Qt timer merely
 * wakes it, and Poll compares the clock and decides, with waits of at most 60 seconds between
 * checks.
 */
#include "brennix/app/shell/DeadlineTimer.h"

#include <algorithm>

#include "brennix/runtime/Log.h"

namespace brennix::app::shell {

DeadlineTimer::DeadlineTimer(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  wake_.setSingleShot(true);
  connect(&wake_, &QTimer::timeout, this, [this] {
    if (!Poll() && active_) wake_.start(static_cast<int>(std::clamp<std::int64_t>(RemainingMs(), 1, 60'000)));
  });
}

void DeadlineTimer::Start(std::int64_t delayMs, std::function<void()> onFire) {
  deadline_ = clock_.NowMs() + delayMs;
  onFire_ = std::move(onFire);
  active_ = true;
  wake_.start(static_cast<int>(std::clamp<std::int64_t>(delayMs, 0, 60'000)));
}

void DeadlineTimer::Stop() {
  active_ = false;
  wake_.stop();
}

std::int64_t DeadlineTimer::RemainingMs() const {
  return active_ ? std::max<std::int64_t>(0, deadline_ - clock_.NowMs()) : 0;
}

bool DeadlineTimer::Poll() {
  if (!active_ || clock_.NowMs() < deadline_) return false;
  // Stopping first and running a copy lets the action call Start again: the new deadline stays
  // armed and the running function is not destroyed.
  Stop();
  auto fire = onFire_;
  try {
    if (fire) fire();
  } catch (const std::exception& e) {
    log::Failure(log::AppTag, "timer action failed", e);
  }
  return true;
}

}  // namespace brennix::app::shell
