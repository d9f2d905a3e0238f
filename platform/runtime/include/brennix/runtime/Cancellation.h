#pragma once
// Cancellation tokens with time limits: the caller of an asynchronous operation
// owns a CancellationSource (optionally with a time limit) and passes its token
// as the operation's last argument. The operation checks the token or registers
// a callback that aborts its work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace brennix {

// The operation was cancelled through its token (by the caller or its time limit).
class OperationCanceled : public std::runtime_error {
 public:
  OperationCanceled() : std::runtime_error("the operation was cancelled") {}
  explicit OperationCanceled(const std::string& what) : std::runtime_error(what) {}
};

// A time limit ran out where the caller asked for a time-out error rather than
// a cancellation.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(const std::string& what = "the operation timed out") : std::runtime_error(what) {}
};

namespace detail {
struct CancellationState;
}

// Unregisters its callback when destroyed; waits for it if it is running on
// another thread, so the callback never outlives what it captured.
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(std::shared_ptr<detail::CancellationState> state, std::uint64_t id);
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  ~CancellationRegistration();
  void Reset();

 private:
  std::shared_ptr<detail::CancellationState> state_;
  std::uint64_t id_ = 0;
};

class CancellationToken {
 public:
  // A token that is never cancelled.
  CancellationToken() = default;
  static CancellationToken None() { return {}; }

  bool IsCancellationRequested() const;
  bool CanBeCanceled() const { return state_ != nullptr; }
  void ThrowIfCancellationRequested() const;
  // Runs `callback` once when cancellation is requested (at once, on this thread,
  // when it already was). Callbacks run on the thread that cancels: keep them short.
  [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;

 private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::CancellationState> state_;
};

class CancellationSource {
 public:
  CancellationSource();
  explicit CancellationSource(std::chrono::milliseconds timeLimit);
  // Cancelled when any of the given tokens is, or by its own Cancel.
  static CancellationSource Linked(const CancellationToken& a, const CancellationToken& b = {});
  CancellationSource(CancellationSource&&) noexcept;
  CancellationSource& operator=(CancellationSource&&) noexcept;
  CancellationSource(const CancellationSource&) = delete;
  CancellationSource& operator=(const CancellationSource&) = delete;
  // Releases its time limit and links; does not cancel.
  ~CancellationSource();

  CancellationToken Token() const;
  void Cancel();
  // Cancels after `delay` (replacing an earlier time limit).
  void CancelAfter(std::chrono::milliseconds delay);
  bool IsCancellationRequested() const;

 private:
  void ReleaseTimer();
  std::shared_ptr<detail::CancellationState> state_;
  std::uint64_t timerId_ = 0;
  CancellationRegistration linkA_;
  CancellationRegistration linkB_;
};

}  // namespace brennix
