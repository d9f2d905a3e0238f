#pragma once
// One process-wide timer thread for deadlines and delays that must fire without an
// event loop (cancellation time limits, Delay). Callbacks run on the timer thread
// and must be short: they complete a promise or cancel a token.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace brennix {

class TimerQueue {
 public:
  using Id = std::uint64_t;

  static TimerQueue& Instance();

  TimerQueue();
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs `callback` once, `delay` from now. Returns an id for Cancel.
  Id Schedule(std::chrono::milliseconds delay, std::function<void()> callback);
  // Removes a timer that has not fired; true when it was removed before it ran.
  // Never waits for a running callback, so a callback must own (shared_ptr) or
  // weakly reference (weak_ptr) whatever it touches.
  bool Cancel(Id id);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::pair<Id, std::function<void()>>> timers_;
  Id nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brennix
