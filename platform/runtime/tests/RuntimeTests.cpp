/*
 * Exercises logging, cancellation, delays and the asynchronous helpers against real threads and
 * timers. Timer and worker results arrive at no fixed moment, so the tests poll with the QTRY
 * macros, which also run the event loop that delivers work to a context object, or use WaitFor
 * with a limit. The last two tests hand plain variables between threads on purpose, so that
 * ThreadSanitizer can check the ordering the helpers promise.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <brennix/ndk_log_sink.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brennix/runtime/Async.h"
#include "brennix/runtime/Log.h"

using namespace std::chrono_literals;
using namespace brennix;

namespace {
// Collects log lines as "tag: text" while it lives. The sink is a plain function pointer, so the
// object passes itself as the user pointer, and the destructor removes the sink before that
// pointer goes stale.
struct LogCapture {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogCapture() {
    brennix_log_set_sink(
        [](void* self, int, const char* tag, const char* text) {
          auto* capture = static_cast<LogCapture*>(self);
          capture->lines.push_back(std::string(tag) + ": " + text);
        },
        this);
  }
  ~LogCapture() { brennix_log_set_sink(nullptr, nullptr); }
};
}  // namespace

class RuntimeTests : public QObject {
  Q_OBJECT
 private slots:
  void logConcatenatesPartsAndNamesFailures() {
    LogCapture capture;
    // Mixes text, an int, a bool and a QString with a non-ASCII letter: the bool must come out as
    // "true", not 1, and the QString as UTF-8.
    log::Info("Session", "code ", 123, " ok=", true, " ", QStringLiteral("ü"));
    log::Failure("Session", "connect failed", std::runtime_error("refused"));
    QCOMPARE(capture.lines.size(), size_t(2));
    QCOMPARE(QString::fromStdString(capture.lines[0]), QStringLiteral("Session: code 123 ok=true ü"));
    QCOMPARE(QString::fromStdString(capture.lines[1]),
             QStringLiteral("Session: connect failed: std::runtime_error: refused"));
  }

  void timeLimitCancelsToken() {
    CancellationSource source(30ms);
    // Atomic because the callback runs on the timer thread.
    std::atomic<int> calls{0};
    auto registration = source.Token().Register([&] { ++calls; });
    QTRY_VERIFY_WITH_TIMEOUT(source.Token().IsCancellationRequested(), 2000);
    // Polled rather than compared at once: Cancel sets the flag before it runs the callbacks, so
    // the token can read as cancelled while the count is still 0.
    QTRY_COMPARE(calls.load(), 1);
    source.Cancel();  // a second cancel runs nothing again
    QCOMPARE(calls.load(), 1);
  }

  void timeLimitsReleasedBeforeTheyFireLeaveTheTimerThreadSound() {
    // Sources with time limits made and dropped while the timer thread waits on
    // the earliest of them (under AddressSanitizer this caught a stale deadline).
    std::atomic<int> fired{0};
    CancellationSource kept(20ms);
    auto registration = kept.Token().Register([&] { ++fired; });
    for (int i = 0; i < 200; ++i) {
      // Limits run from 5 ms (i = 0) to 11 ms (i = 6) and start again at i = 7, so they tend to
      // fall due before the kept 20 ms one. The pause in each third round gives the timer thread
      // time to start waiting on a deadline that is then removed.
      CancellationSource dropped(std::chrono::milliseconds(5 + i % 7));
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fired.load(), 1, 2000);
  }

  void registrationRunsAtOnceWhenAlreadyCancelledAndNotAfterReset() {
    CancellationSource source;
    int early = 0;
    {
      auto registration = source.Token().Register([&] { ++early; });
    }  // unregistered
    source.Cancel();
    QCOMPARE(early, 0);
    int late = 0;
    auto registration = source.Token().Register([&] { ++late; });
    // No polling needed: Register ran the callback on this thread before it returned.
    QCOMPARE(late, 1);
    QVERIFY_THROWS_EXCEPTION(OperationCanceled, source.Token().ThrowIfCancellationRequested());
  }

  void linkedSourceFollowsEitherParent() {
    CancellationSource a, b;
    auto linked = CancellationSource::Linked(a.Token(), b.Token());
    QVERIFY(!linked.IsCancellationRequested());
    b.Cancel();
    // Cancelling b runs the link's callback on this thread, so the linked source is already
    // cancelled here. Links go one way, so a stays untouched.
    QVERIFY(linked.IsCancellationRequested());
    QVERIFY(!a.IsCancellationRequested());
  }

  void delayCompletesOrFailsAsCancelled() {
    auto plain = Delay(10ms);
    QVERIFY(WaitFor(plain, 2s));
    CancellationSource source;
    auto cancelled = Delay(10s, source.Token());
    source.Cancel();
    // The 2 s limit is far below the 10 s delay, so finishing in time shows that the cancel ended
    // it.
    QVERIFY(WaitFor(cancelled, 2s));
    // Waiting on the finished future rethrows the exception stored in it.
    QVERIFY_THROWS_EXCEPTION(OperationCanceled, cancelled.waitForFinished());
  }

  void withTimeoutPassesResultOrFailsWithTimeout() {
    auto fast = WithTimeout(RunAsync([] { return 7; }), 2s);
    QVERIFY(WaitFor(fast, 2s));
    QCOMPARE(fast.result(), 7);

    CancellationSource never;
    // The delay would take 10 s and its token is not cancelled until the end, so the 20 ms limit
    // is what finishes this future.
    auto slow = WithTimeout(Delay(10s, never.Token()), 20ms, "probe timed out");
    QVERIFY(WaitFor(slow, 2s));
    try {
      slow.waitForFinished();
      QFAIL("expected a time-out");
    } catch (const TimeoutError& e) {
      QCOMPARE(std::string(e.what()), std::string("probe timed out"));
    }
    // Ends the 10 s delay, which removes its timer from the process-wide queue.
    never.Cancel();
  }

  void runAsyncCarriesExceptions() {
    // The return type is spelled out because a lambda that just throws would deduce void, and
    // result() needs a value type.
    auto failing = RunAsync([]() -> int { throw std::invalid_argument("bad"); });
    QVERIFY(WaitFor(failing, 2s));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, failing.result());
  }

  void observeRunsOnContextAndNeverAfterItsDestruction() {
    auto context = std::make_unique<QObject>();
    int value = 0;
    Observe(
        RunAsync([] { return 5; }), context.get(), [&](int v) { value = v; },
        [](std::exception_ptr) { QFAIL("unexpected failure"); });
    // Polling runs this thread's event loop, which the handler needs in order to run on the
    // context.
    QTRY_COMPARE(value, 5);

    std::string error;
    Observe(
        RunAsync([]() -> int { throw std::runtime_error("boom"); }), context.get(),
        [](int) { QFAIL("unexpected value"); },
        [&](std::exception_ptr e) {
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            error = ex.what();
          }
        });
    QTRY_COMPARE(error, std::string("boom"));

    bool ran = false;
    CancellationSource gate;
    // Both handlers set the flag, so a value or an error delivered after the context is gone would
    // fail the test.
    Observe(
        Delay(30ms, gate.Token()), context.get(), [&] { ran = true; }, [&](std::exception_ptr) { ran = true; });
    // Destroyed while the 30 ms delay is normally still pending.
    context.reset();
    // A longer delay observed on a live context: once it is seen, the first one is due too.
    bool later = false;
    QObject live;
    Observe(
        Delay(100ms), &live, [&] { later = true; }, [&](std::exception_ptr) { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(!ran);
  }

  void handlerExceptionsDoNotEscape() {
    LogCapture capture;
    QObject context;
    bool after = false;
    Observe(
        FromResult(1), &context, [](int) { throw std::logic_error("handler bug"); },
        [](std::exception_ptr) { throw std::logic_error("error handler bug"); });
    Post(&context, [] { throw std::runtime_error("posted bug"); });
    // Posted after the throwing handlers, to show that the event loop still delivers work once
    // they have thrown.
    Post(&context, [&] { after = true; });
    QTRY_VERIFY(after);
  }

  // Plain (not atomic) data handed to another thread only through the helpers: under
  // ThreadSanitizer their hand-off marks must order it, or this reports a race.
  void handedOffDataIsOrderedByTheHelpers() {
    QObject context;
    int written = 0;
    int produced = 0;
    bool postedSaw = false;
    bool observedSaw = false;
    std::atomic<bool> posted{false};
    std::thread worker([&] {
      written = 42;
      Post(&context, [&] { postedSaw = written == 42; });
      posted = true;
    });
    // A failing QTRY macro returns from the test early, and destroying a joinable std::thread
    // terminates the process. Declared after the worker, this joins it on each way out.
    struct Joiner {
      std::thread& thread;
      ~Joiner() { thread.join(); }
    } joiner{worker};
    Observe(
        RunAsync([&] {
          produced = 7;
          return produced;
        }),
        &context, [&](int value) { observedSaw = value == 7 && produced == 7; },
        [](std::exception_ptr) { QFAIL("unexpected failure"); });
    QTRY_VERIFY(postedSaw);
    QTRY_VERIFY(observedSaw);
    // The worker sets this after Post returns, so it may still be false when the posted work has
    // already run.
    QTRY_VERIFY(posted);
  }

  // A continuation attached to a task that has already finished runs at once on the
  // attaching thread, ordered with the task only through Qt's future state: under
  // ThreadSanitizer the task's completion mark must order what the task wrote. A void
  // task: reading a result would order it through the result store's lock instead.
  void continuationsOfAFinishedTaskAreOrderedAfterIt_data() {
    // Each row names the helper that attaches to the finished task, and the test body runs once
    // per row.
    QTest::addColumn<QString>("attach");
    QTest::newRow("Observe") << "Observe";
    QTest::newRow("WaitFor") << "WaitFor";
    QTest::newRow("WithTimeout") << "WithTimeout";
  }
  void continuationsOfAFinishedTaskAreOrderedAfterIt() {
    QFETCH(QString, attach);
    QObject context;
    int produced = 0;
    auto task = RunAsync([&] { produced = 7; });
    // Polling the state is invisible to ThreadSanitizer, unlike a wait on the task.
    while (!task.isFinished()) QThread::msleep(1);
    bool saw = false;
    if (attach == "Observe") {
      Observe(
          task, &context, [&] { saw = produced == 7; }, [](std::exception_ptr) { QFAIL("unexpected failure"); });
      QTRY_VERIFY(saw);
    } else if (attach == "WaitFor") {
      QVERIFY(WaitFor(task, 2s));
      QCOMPARE(produced, 7);
    } else {
      // The 10 s limit is longer than the 2 s wait, so the finished task, not the limit, must
      // complete this future.
      auto limited = WithTimeout(task, 10s);
      QVERIFY(WaitFor(limited, 2s));
      QCOMPARE(produced, 7);
    }
  }
};

// Creates the application object that the event loop needs and runs the test slots. The moc output
// is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(RuntimeTests)
#include "RuntimeTests.moc"
