/*
 * Carries a cancel request from a source to the work that holds its token. Source, tokens and
 * registrations share one CancellationState; Cancel sets its flag, then runs the registered
 * callbacks on the calling thread. Time limits and links reach that state through a weak_ptr, so a
 * pending timer or a parent token does not keep a dropped source's state alive. The state's mutex
 * settles the races between registering, unregistering and cancelling.
 */
#include "brennix/runtime/Cancellation.h"

#include "brennix/runtime/Log.h"
#include "brennix/runtime/TimerQueue.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace brennix {
namespace detail {

struct CancellationState {
  std::mutex mutex;
  std::condition_variable callbacksDone;
  std::atomic<bool> cancelled{false};
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t nextId = 1;
  // Id of the callback now running outside the lock, or 0; ids start at 1.
  std::uint64_t runningId = 0;
  std::thread::id cancellingThread;

  void Cancel() {
    std::unique_lock lock(mutex);
    // Set under the mutex, so a concurrent Register has either put its callback in the map already
    // or sees the flag and runs it itself. A second Cancel returns here, even while the first
    // still runs callbacks.
    if (cancelled.exchange(true)) return;
    cancellingThread = std::this_thread::get_id();
    while (!callbacks.empty()) {
      // Taken out one at a time, in order of registration, and run unlocked, so a callback may
      // register or unregister on the same state without deadlock.
      auto node = callbacks.extract(callbacks.begin());
      runningId = node.key();
      lock.unlock();
      try {
        node.mapped()();
      } catch (const std::exception& e) {
        log::Failure("Runtime", "cancellation callback failed", e);
      } catch (...) {
        log::Error("Runtime", "cancellation callback failed with an unknown error");
      }
      lock.lock();
      runningId = 0;
      callbacksDone.notify_all();
    }
  }

  void Unregister(std::uint64_t id) {
    std::unique_lock lock(mutex);
    if (callbacks.erase(id) > 0) return;
    // Nothing was erased, so the callback has run or is running. The cancelling thread must not
    // wait: a callback that resets its own registration would wait for itself.
    if (runningId == id && std::this_thread::get_id() != cancellingThread) {
      callbacksDone.wait(lock, [&] { return runningId != id; });
    }
  }
};

}  // namespace detail

CancellationRegistration::CancellationRegistration(std::shared_ptr<detail::CancellationState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

CancellationRegistration::~CancellationRegistration() { Reset(); }

void CancellationRegistration::Reset() {
  if (state_ && id_ != 0) state_->Unregister(id_);
  state_.reset();
  id_ = 0;
}

bool CancellationToken::IsCancellationRequested() const {
  return state_ && state_->cancelled.load(std::memory_order_acquire);
}

void CancellationToken::ThrowIfCancellationRequested() const {
  if (IsCancellationRequested()) throw OperationCanceled();
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
  if (!state_) return {};
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled.load()) {
      const auto id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(callback));
      return CancellationRegistration(state_, id);
    }
  }
  // Runs after the lock is released, since the callback may use this token again. What it throws
  // reaches Register's caller, whereas Cancel logs it.
  callback();
  return {};
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

CancellationSource::CancellationSource(std::chrono::milliseconds timeLimit) : CancellationSource() {
  CancelAfter(timeLimit);
}

CancellationSource CancellationSource::Linked(const CancellationToken& a, const CancellationToken& b) {
  CancellationSource source;
  std::weak_ptr<detail::CancellationState> weak = source.state_;
  auto cancel = [weak] {
    if (auto state = weak.lock()) state->Cancel();
  };
  // A parent already cancelled runs `cancel` inside Register, so the source is returned cancelled;
  // a default token gives an empty registration.
  source.linkA_ = a.Register(cancel);
  source.linkB_ = b.Register(cancel);
  return source;
}

CancellationSource::CancellationSource(CancellationSource&& other) noexcept
    : state_(std::move(other.state_)),
      timerId_(other.timerId_),
      linkA_(std::move(other.linkA_)),
      linkB_(std::move(other.linkB_)) {
  other.timerId_ = 0;
}

CancellationSource& CancellationSource::operator=(CancellationSource&& other) noexcept {
  if (this != &other) {
    ReleaseTimer();
    state_ = std::move(other.state_);
    timerId_ = other.timerId_;
    other.timerId_ = 0;
    linkA_ = std::move(other.linkA_);
    linkB_ = std::move(other.linkB_);
  }
  return *this;
}

CancellationSource::~CancellationSource() { ReleaseTimer(); }

void CancellationSource::ReleaseTimer() {
  if (timerId_ != 0) TimerQueue::Instance().Cancel(timerId_);
  timerId_ = 0;
}

CancellationToken CancellationSource::Token() const { return CancellationToken(state_); }

void CancellationSource::Cancel() {
  if (state_) state_->Cancel();
}

void CancellationSource::CancelAfter(std::chrono::milliseconds delay) {
  // Without this, CancelAfter(30ms) followed by CancelAfter(100ms) would still cancel at 30 ms.
  ReleaseTimer();
  std::weak_ptr<detail::CancellationState> weak = state_;
  timerId_ = TimerQueue::Instance().Schedule(delay, [weak] {
    if (auto state = weak.lock()) state->Cancel();
  });
}

bool CancellationSource::IsCancellationRequested() const {
  return state_ && state_->cancelled.load(std::memory_order_acquire);
}

}  // namespace brennix
