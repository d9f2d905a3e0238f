// Deliberate races inside task continuations. ThreadSanitizer must report each; the
// CTest entries (one a function) pass only on the report, so a suppression that hides
// our code running inside Qt's continuation machinery, or a hand-off mark that orders
// more than the hand-off, fails them.
#include <atomic>
#include <thread>

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTest>

#include "brennix/runtime/Async.h"

class ContinuationRaceCheck : public QObject {
  Q_OBJECT
 private slots:
  // The producer writes after it has finished the task: nothing orders that write
  // with the read of a continuation attached afterwards (which runs at once here).
  void raceInsideASyncContinuationIsReported() {
    int shared = 0;
    std::atomic<bool> finished{false};
    QPromise<int> promise;
    QFuture<int> task = promise.future();
    promise.start();
    std::thread producer([&] {
      promise.addResult(1);
      brennix::Finish(promise);
      finished.store(true, std::memory_order_relaxed);
      shared = 1;
    });
    while (!finished.load(std::memory_order_relaxed)) std::this_thread::yield();
    // Attached to a finished task, the continuation runs here at once, inside Qt's
    // continuation classes.
    bool ran = false;
    task.then(QtFuture::Launch::Sync, [&](int) {
      volatile int seen = shared;
      static_cast<void>(seen);
      ran = true;
    });
    QVERIFY(ran);
    producer.join();
  }

  // The continuation is attached first and runs on the producer's thread; what the
  // attaching thread writes after attaching is not part of the hand-off.
  void raceAfterAContinuedHandOffIsReported() {
    int shared = 0;
    std::atomic<bool> attached{false};
    std::atomic<bool> ran{false};
    QPromise<int> promise;
    QFuture<int> task = promise.future();
    promise.start();
    task.then(QtFuture::Launch::Sync, brennix::Continued([&](int) {
                volatile int seen = shared;
                static_cast<void>(seen);
                ran.store(true);
              }));
    std::thread producer([&] {
      while (!attached.load(std::memory_order_relaxed)) std::this_thread::yield();
      promise.addResult(1);
      brennix::Finish(promise);
    });
    shared = 1;
    attached.store(true, std::memory_order_relaxed);
    producer.join();
    QVERIFY(ran.load());
  }
};

QTEST_GUILESS_MAIN(ContinuationRaceCheck)
#include "ContinuationRaceCheck.moc"
