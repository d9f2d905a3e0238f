// A deliberate race through a posted closure: the worker writes after it posts, so
// nothing orders that write with the closure's read. ThreadSanitizer must report it;
// the CTest entry passes only on the report, so a suppression that hides races at the
// hand-off to the event loop, or in a test function's stack, fails it.
#include <atomic>
#include <thread>

#include <QObject>
#include <QTest>

#include "brennix/runtime/Async.h"

class PostedRaceCheck : public QObject {
  Q_OBJECT
 private slots:
  void raceThroughAPostedClosureIsReported() {
    QObject context;
    int shared = 0;
    std::atomic<bool> read{false};
    std::thread worker([&] {
      brennix::Post(&context, [&] {
        volatile int seen = shared;
        static_cast<void>(seen);
        read = true;
      });
      shared = 1;
    });
    QTRY_VERIFY_WITH_TIMEOUT(read, 10000);
    worker.join();
  }
};

QTEST_GUILESS_MAIN(PostedRaceCheck)
#include "PostedRaceCheck.moc"
