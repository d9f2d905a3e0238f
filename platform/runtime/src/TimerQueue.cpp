/*
 * Runs delayed callbacks on one thread and supplies the process's steady clock. Schedule and
 * Cancel edit a map ordered by deadline under the mutex, while Run sleeps until the earliest
 * deadline, takes that entry out and calls it unlocked. Callbacks can therefore schedule or cancel
 * timers themselves.
 */
#include "brennix/runtime/TimerQueue.h"

#include "brennix/runtime/Clock.h"
#include "brennix/runtime/Log.h"

#include <pthread.h>

namespace brennix {

namespace {
class SteadyClock final : public Clock {
 public:
  std::int64_t NowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t NowUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};
}  // namespace

Clock& Clock::Steady() {
  static SteadyClock clock;
  return clock;
}

TimerQueue& TimerQueue::Instance() {
  static TimerQueue queue;
  return queue;
}

TimerQueue::TimerQueue() : thread_([this] { Run(); }) {}

TimerQueue::~TimerQueue() {
  // Timers still pending are dropped without running. Their callbacks are destroyed when this
  // local goes, after the lock is released and the thread joined.
  decltype(timers_) pending;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending.swap(timers_);
  }
  wake_.notify_all();
  thread_.join();
}

TimerQueue::Id TimerQueue::Schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
  // A delay of -5 ms becomes 0; otherwise its deadline would sort ahead of timers already due.
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  const auto due = std::chrono::steady_clock::now() + delay;
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    timers_.emplace(due, std::make_pair(id, std::move(callback)));
  }
  // The new timer may be due before the one Run is waiting for, so Run must look again.
  wake_.notify_all();
  return id;
}

bool TimerQueue::Cancel(Id id) {
  std::function<void()> removed;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  // The map is keyed by deadline, so finding an id takes a linear scan.
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      removed = std::move(it->second.second);
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

void TimerQueue::Run() {
  pthread_setname_np(pthread_self(), "brennix-timers");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = timers_.begin();
    // A copy: the wait releases the lock, and a Cancel may erase the entry meanwhile.
    const auto due = first->first;
    if (due > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, due);
      // Woken by the deadline, a new timer, shutdown or spuriously: start over, since the earliest
      // entry may have changed.
      continue;
    }
    std::function<void()> callback = std::move(first->second.second);
    timers_.erase(first);
    lock.unlock();
    try {
      callback();
    } catch (const std::exception& e) {
      log::Failure("Runtime", "timer callback failed", e);
    } catch (...) {
      log::Error("Runtime", "timer callback failed with an unknown error");
    }
    callback = nullptr;  // what it captured is released outside the lock
    lock.lock();
  }
}

}  // namespace brennix
