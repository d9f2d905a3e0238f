#pragma once
// Waiting on network operations while watching the owner's inactivity, and turning
// unexpected failures into the client's one I/O error.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <QFuture>
#include <QPromise>

#include "brennix/runtime/Async.h"
#include "brennix/runtime/Cancellation.h"
#include "brennix/runtime/Clock.h"

namespace brennix::client {

// The client's I/O error: what its callers see of any failure.
class ClientIoError : public std::runtime_error {
 public:
  explicit ClientIoError(const std::string& what, std::exception_ptr inner = nullptr)
      : std::runtime_error(what), inner_(std::move(inner)) {}
  std::exception_ptr Inner() const { return inner_; }

 private:
  std::exception_ptr inner_;
};

// Specialised I/O errors that GuardedInvoke wraps rather than passes through, so
// that their message says where they came from.
class ConnectionClosedError : public ClientIoError {
 public:
  using ClientIoError::ClientIoError;
};
class EndOfStreamError : public ClientIoError {
 public:
  using ClientIoError::ClientIoError;
};
class SocketError : public ClientIoError {
 public:
  using ClientIoError::ClientIoError;
};

// The object whose activity a wait watches.
class ClientTimeoutOwner {
 public:
  explicit ClientTimeoutOwner(const Clock& clock = Clock::Steady()) : clock_(&clock) { Touch(); }
  virtual ~ClientTimeoutOwner() = default;

  // Milliseconds of the owner's clock at its last activity.
  std::int64_t LastActivityTicks() const { return lastActivity_.load(std::memory_order_acquire); }
  void Touch() { lastActivity_.store(clock_->NowMs(), std::memory_order_release); }
  const Clock& OwnerClock() const { return *clock_; }

  // Throws std::logic_error (object disposed) once ReleaseCancellation has run.
  CancellationToken CancellationTokenOrThrow() const;
  void Cancel();
  void ReleaseCancellation();

 private:
  const Clock* clock_;
  std::atomic<std::int64_t> lastActivity_{0};
  mutable std::mutex mutex_;
  std::unique_ptr<CancellationSource> cancellation_ = std::make_unique<CancellationSource>();
};

class ObjectDisposedError : public std::logic_error {
 public:
  explicit ObjectDisposedError(const std::string& what) : std::logic_error(what) {}
};

inline constexpr const char* kInactivityMessage = "the host stopped answering";

class ClientTimeoutPolicy {
 public:
  explicit ClientTimeoutPolicy(std::chrono::milliseconds inactivityLimit,
                               std::chrono::milliseconds pass = std::chrono::seconds(1))
      : InactivityLimit(inactivityLimit), pass_(pass) {}

  std::chrono::milliseconds InactivityLimit;

  // Completes as `operation` does, or fails with TimeoutError when the owner has
  // been inactive for longer than the limit (tested once per pass), or with
  // OperationCanceled when the owner is cancelled. The operation itself is never
  // cancelled by the wait.
  template <class T>
  QFuture<T> AwaitWithTimeoutAsync(QFuture<T> operation, std::shared_ptr<ClientTimeoutOwner> owner) const;

 private:
  std::chrono::milliseconds pass_;
};

// Where a failure came from, for the wrapped error's message.
struct ClientErrorText {
  static std::string Describe(const std::exception_ptr& error, const std::string& context);
};

// Runs `operation`; a ClientIoError passes through unchanged unless it is one of the
// three specialised ones; every other failure becomes a ClientIoError whose inner
// error is the caught one.
template <class F>
auto GuardedInvoke(const std::string& context, F&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const ConnectionClosedError&) {
    throw ClientIoError(ClientErrorText::Describe(std::current_exception(), context), std::current_exception());
  } catch (const EndOfStreamError&) {
    throw ClientIoError(ClientErrorText::Describe(std::current_exception(), context), std::current_exception());
  } catch (const SocketError&) {
    throw ClientIoError(ClientErrorText::Describe(std::current_exception(), context), std::current_exception());
  } catch (const ClientIoError&) {
    throw;
  } catch (...) {
    throw ClientIoError(ClientErrorText::Describe(std::current_exception(), context), std::current_exception());
  }
}

template <class T>
QFuture<T> ClientTimeoutPolicy::AwaitWithTimeoutAsync(QFuture<T> operation,
                                                      std::shared_ptr<ClientTimeoutOwner> owner) const {
  struct Wait : std::enable_shared_from_this<Wait> {
    QFuture<T> operation;
    std::shared_ptr<ClientTimeoutOwner> owner;
    double limitMs = 0;
    std::chrono::milliseconds pass{1000};
    QPromise<T> promise;
    std::atomic<bool> done{false};

    void Finish(const std::function<void(QPromise<T>&)>& fill) {
      if (done.exchange(true)) return;
      fill(promise);
      brennix::Finish(promise);
    }
    void Pass() {
      CancellationToken token;
      try {
        token = owner->CancellationTokenOrThrow();
      } catch (...) {
        auto error = std::current_exception();
        Finish([&](QPromise<T>& p) { p.setException(error); });
        return;
      }
      auto self = this->shared_from_this();
      Delay(pass, token)
          .then(QtFuture::Launch::Sync, Continued([self, token](QFuture<void>) {
                  if (self->done.load()) return;
                  if (token.IsCancellationRequested()) {
                    self->Finish([](QPromise<T>& p) { p.setException(std::make_exception_ptr(OperationCanceled())); });
                    return;
                  }
                  const double elapsed =
                      static_cast<double>(self->owner->OwnerClock().NowMs() - self->owner->LastActivityTicks());
                  if (elapsed > self->limitMs) {
                    self->Finish([](QPromise<T>& p) {
                      p.setException(std::make_exception_ptr(TimeoutError(kInactivityMessage)));
                    });
                    return;
                  }
                  self->Pass();
                }))
          .onCanceled(Continued([self] { self->Pass(); }));
    }
  };
  auto wait = std::make_shared<Wait>();
  wait->operation = operation;
  wait->owner = std::move(owner);
  wait->limitMs = static_cast<double>(InactivityLimit.count());
  wait->pass = pass_;
  auto result = wait->promise.future();
  wait->promise.start();
  operation
      .then(QtFuture::Launch::Sync, Continued([wait](QFuture<T> finished) {
              wait->Finish([&](QPromise<T>& p) {
                try {
                  if constexpr (std::is_void_v<T>) {
                    finished.waitForFinished();
                  } else {
                    p.addResult(finished.result());
                  }
                } catch (...) {
                  p.setException(std::current_exception());
                }
              });
            }))
      .onCanceled(Continued([wait] {
        wait->Finish([](QPromise<T>& p) { p.setException(std::make_exception_ptr(OperationCanceled())); });
      }));
  if (!wait->done.load()) wait->Pass();
  return result;
}

}  // namespace brennix::client
