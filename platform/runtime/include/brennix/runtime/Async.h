#pragma once
// The one asynchronous-task model of every library: a task is a QFuture<T>.
// - Failures travel as exceptions stored in the future (QPromise::setException);
//   a cancellation through a CancellationToken fails the task with
//   OperationCanceled, a time limit that must read as a time-out with TimeoutError.
// - Work runs on the thread pool (RunAsync) or where its producer lives (a network
//   thread, a client's own thread); results reach the UI through Observe, which
//   binds the continuation to a context QObject (never run after it is destroyed)
//   and catches everything, so no exception escapes into the event loop.
// - No thread is detached: the pool and the timer thread are joined at exit.
//
//   CancellationSource limit(std::chrono::seconds(3));
//   Observe(service.SignInAsync(email, password, limit.Token()), page,
//           [page](AccountProfile profile) { page->ShowSignedIn(profile); },
//           [page](std::exception_ptr error) { page->ShowError(error); });
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include "brennix/runtime/Cancellation.h"
#include "brennix/runtime/HandOff.h"
#include "brennix/runtime/Log.h"
#include "brennix/runtime/TimerQueue.h"

namespace brennix {

template <class T>
using Task = QFuture<T>;

// A task that already has its value.
template <class T>
QFuture<std::decay_t<T>> FromResult(T&& value) {
  QPromise<std::decay_t<T>> promise;
  auto future = promise.future();
  promise.start();
  promise.addResult(std::forward<T>(value));
  promise.finish();
  return future;
}
inline QFuture<void> CompletedTask() {
  QPromise<void> promise;
  auto future = promise.future();
  promise.start();
  promise.finish();
  return future;
}

// A task that already failed.
template <class T>
QFuture<T> FromException(std::exception_ptr error) {
  QPromise<T> promise;
  auto future = promise.future();
  promise.start();
  promise.setException(error);
  promise.finish();
  return future;
}

namespace detail {
// A task's outcome reaches its continuation through Qt's future state, guarded by a
// futex ThreadSanitizer does not see, and a continuation attached to a task that has
// already finished runs at once on the attaching thread. The state's own mutex is
// the one address every QFuture and QPromise of that task shares: the producer
// releases on it before it finishes the task (Finish), each continuation our helpers
// attach acquires on it first.
template <class T>
void* CompletionMark(const QFuture<T>& task) {
  return &QFutureInterfaceBase::get(task).mutex();
}
template <class T>
void SeeCompletion(const QFuture<T>& task) {
  BRENNIX_HANDOFF_RECEIVE(CompletionMark(task));
}
}  // namespace detail

// Finishes `promise`, its result or exception already set: a producer on another
// thread than the task's observers finishes through this, so their continuations
// are ordered after what it wrote.
template <class T>
void Finish(QPromise<T>& promise) {
  BRENNIX_HANDOFF_SEND(detail::CompletionMark(promise.future()));
  promise.finish();
}

namespace detail {
template <class T, class F>
void Fulfil(QPromise<T>& promise, F& fn) {
  try {
    if constexpr (std::is_void_v<T>) {
      fn();
    } else {
      promise.addResult(fn());
    }
  } catch (...) {
    promise.setException(std::current_exception());
  }
  Finish(promise);
}
}  // namespace detail

// Runs `fn` on the shared thread pool; its result or exception completes the task.
template <class F, class R = std::invoke_result_t<F&>>
QFuture<R> RunAsync(F fn) {
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start(
      std::function<void()>(HandedOff([promise, fn = std::move(fn)]() mutable { detail::Fulfil(*promise, fn); })));
  return future;
}

// Completes after `delay`; fails with OperationCanceled when the token is cancelled first.
QFuture<void> Delay(std::chrono::milliseconds delay, const CancellationToken& token = {});

// Completes as `task` does, or fails with TimeoutError(message) when it has not
// completed within `limit`. The task itself keeps running; its outcome is then ignored.
template <class T>
QFuture<T> WithTimeout(QFuture<T> task, std::chrono::milliseconds limit,
                       std::string message = "the operation timed out") {
  struct Shared {
    QPromise<T> promise;
    std::atomic<bool> done{false};
    TimerQueue::Id timer = 0;
  };
  auto shared = std::make_shared<Shared>();
  auto result = shared->promise.future();
  shared->promise.start();
  shared->timer = TimerQueue::Instance().Schedule(limit, [shared, message] {
    if (shared->done.exchange(true)) return;
    shared->promise.setException(std::make_exception_ptr(TimeoutError(message)));
    Finish(shared->promise);
  });
  task.then(QtFuture::Launch::Sync, Continued([shared](QFuture<T> finished) {
              detail::SeeCompletion(finished);
              if (shared->done.exchange(true)) return;
              TimerQueue::Instance().Cancel(shared->timer);
              auto fn = [&]() -> T {
                if constexpr (std::is_void_v<T>) {
                  finished.waitForFinished();
                } else {
                  return finished.result();
                }
              };
              detail::Fulfil(shared->promise, fn);
            }))
      .onCanceled(Continued([shared] {
        if (shared->done.exchange(true)) return;
        TimerQueue::Instance().Cancel(shared->timer);
        shared->promise.setException(std::make_exception_ptr(OperationCanceled()));
        Finish(shared->promise);
      }));
  return result;
}

// Blocks the calling thread until `task` completes or `limit` passes; true when
// it completed. For worker threads and tests; never call it on the UI thread
// while the task needs that thread.
template <class T>
bool WaitFor(QFuture<T> task, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  auto signal = [shared] {
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->cv.notify_all();
  };
  task.then(QtFuture::Launch::Sync, Continued([signal](QFuture<T> finished) {
              detail::SeeCompletion(finished);
              signal();
            }))
      .onCanceled(Continued(signal));
  std::unique_lock lock(shared->mutex);
  return shared->cv.wait_for(lock, limit, [&] { return shared->done; });
}

namespace detail {
// The object that carries posted work to `context`'s thread: that thread's event
// dispatcher, which outlives every object living there. Posting to it and checking
// a QPointer on arrival means nothing runs on (or touches) a destroyed context.
QObject* DispatcherFor(QObject* context);

template <class F>
void RunGuarded(F& fn, const char* what) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::Failure("Runtime", what, e);
  } catch (...) {
    log::Error("Runtime", what, ": unknown error");
  }
}

template <class F>
void PostGuarded(QObject* dispatcher, QPointer<QObject> guard, F fn, const char* what) {
  QMetaObject::invokeMethod(dispatcher, HandedOff([guard, fn = std::move(fn), what]() mutable {
                              if (!guard) return;
                              RunGuarded(fn, what);
                            }),
                            Qt::QueuedConnection);
}
}  // namespace detail

// Calls `onValue(result)` (or `onValue()` for a void task) or `onError(exception_ptr)`
// on `context`'s thread once the task completes (a task abandoned by its producer
// reads as OperationCanceled); neither runs once `context` is destroyed. Anything
// the handlers throw is caught and logged. Call it on `context`'s thread.
template <class T, class OnValue, class OnError>
void Observe(QFuture<T> task, QObject* context, OnValue onValue, OnError onError) {
  struct Shared {
    OnValue onValue;
    OnError onError;
    QObject* dispatcher;
    QPointer<QObject> guard;
  };
  auto shared = std::make_shared<Shared>(
      Shared{std::move(onValue), std::move(onError), detail::DispatcherFor(context), QPointer<QObject>(context)});
  task.then(QtFuture::Launch::Sync, Continued([shared](QFuture<T> finished) {
              detail::SeeCompletion(finished);
              detail::PostGuarded(
                  shared->dispatcher, shared->guard,
                  [shared, finished]() mutable {
                    try {
                      if constexpr (std::is_void_v<T>) {
                        finished.waitForFinished();
                        shared->onValue();
                      } else {
                        shared->onValue(finished.result());
                      }
                    } catch (...) {
                      shared->onError(std::current_exception());
                    }
                  },
                  "task continuation failed");
            }))
      .onCanceled(Continued([shared] {
        detail::PostGuarded(
            shared->dispatcher, shared->guard,
            [shared] { shared->onError(std::make_exception_ptr(OperationCanceled())); }, "task continuation failed");
      }));
}

// Posts `fn` to `context`'s thread; dropped when `context` is gone by then.
// Exceptions are caught and logged at this event-loop boundary. A caller on
// another thread must keep `context` alive for the duration of this call (an
// owner that joins its threads before it dies does).
template <class F>
void Post(QObject* context, F fn) {
  detail::PostGuarded(detail::DispatcherFor(context), QPointer<QObject>(context), std::move(fn), "posted work failed");
}

}  // namespace brennix
