#include "brennix/runtime/Async.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace brennix {

QObject* detail::DispatcherFor(QObject* context) {
  if (auto* dispatcher = QAbstractEventDispatcher::instance(context->thread())) return dispatcher;
  return context;
}

QFuture<void> Delay(std::chrono::milliseconds delay, const CancellationToken& token) {
  struct Shared {
    QPromise<void> promise;
    std::atomic<bool> done{false};
    CancellationRegistration registration;
  };
  auto shared = std::make_shared<Shared>();
  auto future = shared->promise.future();
  shared->promise.start();
  auto finish = [](Shared& s, bool cancelled) {
    if (s.done.exchange(true)) return;
    if (cancelled) s.promise.setException(std::make_exception_ptr(OperationCanceled()));
    Finish(s.promise);
  };
  // The timer owns the shared state until it fires or is removed; the token's
  // callback holds it while it removes the timer, so it is never freed mid-call.
  const auto timer = TimerQueue::Instance().Schedule(delay, [shared, finish] { finish(*shared, false); });
  shared->registration = token.Register([weak = std::weak_ptr<Shared>(shared), finish, timer] {
    auto s = weak.lock();
    TimerQueue::Instance().Cancel(timer);
    if (s) finish(*s, true);
  });
  return future;
}

}  // namespace brennix
