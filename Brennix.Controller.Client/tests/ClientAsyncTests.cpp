// Waiting on an operation while watching its owner's inactivity; the one I/O error.
#include <QtTest>

#include <thread>

#include "brennix/client/ClientAsync.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
using namespace brennix::client;
using namespace std::chrono_literals;

namespace {
// The kind of failure a finished task carries.
template <class T>
QString FailureOf(QFuture<T> task) {
  // Blocks until the task ends and turns its outcome into a word to compare. The three named types
  // are caught before std::exception, which would otherwise take any of them that derives from it
  // and report "other: ".
  try {
    task.waitForFinished();
    // A void future has no result to read, so for it the wait alone has to bring out the
    // exception.
    if constexpr (!std::is_void_v<T>) task.result();
    return "none";
  } catch (const OperationCanceled&) {
    return "cancelled";
  } catch (const TimeoutError&) {
    return "timeout";
  } catch (const ObjectDisposedError&) {
    return "disposed";
  } catch (const std::exception& e) {
    return QString("other: ") + e.what();
  }
}
}  // namespace

// The tests use a ManualClock where inactivity must be exact: model time moves only through
// Advance, while the policy's passes run in real time. The policy takes the inactivity limit
// first, then the interval between passes.
class ClientAsyncTests : public QObject {
  Q_OBJECT
 private slots:
  // The pass interval is 1 s and the wait gives up after 500 ms, so only the operation's own
  // completion, not the next pass, can deliver the 42 in time.
  void ACompletedOperationDoesNotWaitForThePass() {
    ManualClock clock;
    auto owner = std::make_shared<ClientTimeoutOwner>(clock);
    ClientTimeoutPolicy policy(100ms, 1s);
    QElapsedTimer timer;
    timer.start();
    auto task = policy.AwaitWithTimeoutAsync(FromResult(42), owner);
    QVERIFY(WaitFor(task, 500ms));
    QCOMPARE(task.result(), 42);
    QVERIFY(timer.elapsed() < 500);
  }

  // Touch restarts the inactivity count: a pass falling between Advance and Touch sees about 20
  // ms, below the limit of 50, although 20 rounds add up to 400.
  void AnActiveOwnerLetsALongOperationFinish() {
    ManualClock clock;
    auto owner = std::make_shared<ClientTimeoutOwner>(clock);
    ClientTimeoutPolicy policy(50ms, 10ms);
    QPromise<int> promise;
    promise.start();
    auto task = policy.AwaitWithTimeoutAsync(promise.future(), owner);
    // 400 ms of model time, far past the limit in total, with activity every 20 ms.
    for (int i = 0; i < 20; ++i) {
      clock.Advance(20);
      owner->Touch();
      // Real time for the policy's 10 ms passes to run between the touches; without it the loop
      // could end before any pass had looked.
      std::this_thread::sleep_for(5ms);
    }
    QVERIFY(!task.isFinished());
    promise.addResult(7);
    promise.finish();
    QVERIFY(WaitFor(task, 1s));
    QCOMPARE(task.result(), 7);
  }

  // The limit is inclusive: 100 ms of inactivity is still allowed, 101 fails. The 80 ms spent
  // waiting in between don't count, as they leave the manual clock where it is.
  void ElapsedEqualToTheLimitPassesOneMoreMillisecondFails() {
    ManualClock clock;
    auto owner = std::make_shared<ClientTimeoutOwner>(clock);
    ClientTimeoutPolicy policy(100ms, 10ms);
    QPromise<int> promise;
    promise.start();
    auto task = policy.AwaitWithTimeoutAsync(promise.future(), owner);
    clock.Advance(100);
    QVERIFY(!WaitFor(task, 80ms));  // several passes see exactly the limit
    clock.Advance(1);
    QVERIFY(WaitFor(task, 500ms));
    QCOMPARE(FailureOf(task), QString("timeout"));
    promise.finish();
  }

  // The clock stands 9900 ms past the limit when the owner is cancelled, so both reasons to fail
  // hold, and the cancellation must be the one reported.
  void CancellingTheOwnerWinsOverTheInactivityTest() {
    ManualClock clock;
    auto owner = std::make_shared<ClientTimeoutOwner>(clock);
    ClientTimeoutPolicy policy(100ms, 20ms);
    QPromise<int> promise;
    promise.start();
    auto task = policy.AwaitWithTimeoutAsync(promise.future(), owner);
    clock.Advance(10'000);
    owner->Cancel();
    QVERIFY(WaitFor(task, 500ms));
    QCOMPARE(FailureOf(task), QString("cancelled"));
    promise.finish();
  }

  // The first operation never completes, so its failure can come only from the released owner. The
  // second has already failed while its owner is live, and its own exception must arrive
  // unchanged.
  void AReleasedOwnerFailsAsDisposedAndAFailedOperationPassesThrough() {
    auto owner = std::make_shared<ClientTimeoutOwner>();
    owner->ReleaseCancellation();
    ClientTimeoutPolicy policy(100ms, 20ms);
    QPromise<int> pending;
    pending.start();
    QCOMPARE(FailureOf(policy.AwaitWithTimeoutAsync(pending.future(), owner)), QString("disposed"));
    pending.finish();
    auto live = std::make_shared<ClientTimeoutOwner>();
    auto failed = FromException<int>(std::make_exception_ptr(std::runtime_error("boom")));
    QCOMPARE(FailureOf(policy.AwaitWithTimeoutAsync(failed, live)), QString("other: boom"));
  }

  void GuardedInvokeGivesCallersOneKindOfError_data() {
    QTest::addColumn<int>("thrown");
    QTest::addColumn<bool>("sameObject");
    QTest::addColumn<bool>("hasInner");
    QTest::newRow("plain I/O error passes through") << 0 << true << false;
    QTest::newRow("state error is wrapped") << 1 << false << true;
    QTest::newRow("argument error is wrapped") << 2 << false << true;
    QTest::newRow("socket error is wrapped") << 3 << false << true;
    QTest::newRow("closed connection is wrapped") << 4 << false << true;
    QTest::newRow("end of stream is wrapped") << 5 << false << true;
  }
  // The number in "thrown" picks the exception below. A ClientIoError must come out as the very
  // same object with no inner error; the others must arrive inside a new ClientIoError that holds
  // the original.
  void GuardedInvokeGivesCallersOneKindOfError() {
    QFETCH(int, thrown);
    QFETCH(bool, sameObject);
    QFETCH(bool, hasInner);
    std::exception_ptr original;
    switch (thrown) {
      case 0: original = std::make_exception_ptr(ClientIoError("read failed")); break;
      case 1: original = std::make_exception_ptr(std::logic_error("bad state")); break;
      case 2: original = std::make_exception_ptr(std::invalid_argument("bad argument")); break;
      case 3: original = std::make_exception_ptr(SocketError("reset")); break;
      case 4: original = std::make_exception_ptr(ConnectionClosedError("closed")); break;
      case 5: original = std::make_exception_ptr(EndOfStreamError("eof")); break;
    }
    // Kept only for comparison, never dereferenced. The object itself stays alive through the
    // exception_ptr in "original".
    const void* originalAddress = nullptr;
    try {
      std::rethrow_exception(original);
    } catch (const std::exception& e) {
      originalAddress = &e;
    }
    try {
      // The lambda never returns, so its int result type has to be spelled out; it would otherwise
      // be deduced as void.
      GuardedInvoke("reading the stream", [&]() -> int { std::rethrow_exception(original); });
      QFAIL("no error");
    } catch (const ClientIoError& e) {
      QCOMPARE(static_cast<const void*>(&e) == originalAddress, sameObject);
      QCOMPARE(e.Inner() != nullptr, hasInner);
      if (hasInner) {
        // Equal exception_ptrs refer to the same exception object, so this rules out a copy or a
        // rebuilt error.
        QCOMPARE(e.Inner(), original);
        QVERIFY(QString(e.what()).startsWith("reading the stream failed"));
      }
    }
    QCOMPARE(GuardedInvoke("adding", [] { return 2 + 2; }), 4);
  }
};

QTEST_GUILESS_MAIN(ClientAsyncTests)
#include "ClientAsyncTests.moc"
