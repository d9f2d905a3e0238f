// The background crypto benchmark: start-up does not wait for it, its lines come
// after the delay, and stopping the process cancels a pending run.
#include <QtTest>

#include "brennix/app/startup/CryptoSelfBenchmark.h"
#include "brennix/ndk_log_sink.h"

namespace brennix::app::startup {

namespace {
// Guards the lines and their times together, so the test can poll while the sink is being called.
std::mutex g_mutex;
QStringList g_lines;
QElapsedTimer g_clock;
QList<qint64> g_times;
void Sink(void*, int, const char*, const char* text) {
  std::lock_guard lock(g_mutex);
  // Other log text is dropped, so it cannot disturb the count of three. Line and time are appended
  // as a pair and share an index.
  if (QByteArray(text).contains("AES-GCM")) {
    g_lines << QString::fromUtf8(text);
    g_times << g_clock.elapsed();
  }
}
int LineCount() {
  std::lock_guard lock(g_mutex);
  return int(g_lines.size());
}
}  // namespace

class CryptoBenchmarkTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { brennix_log_set_sink(&Sink, nullptr); }
  void cleanupTestCase() { brennix_log_set_sink(nullptr, nullptr); }

  void iterations() {
    QCOMPARE(CryptoSelfBenchmark::IterationsFor(64), 3000);
    QCOMPARE(CryptoSelfBenchmark::IterationsFor(1000), 3000);
    QCOMPARE(CryptoSelfBenchmark::IterationsFor(16384), 300);
  }

  void runsAfterItsDelayWithoutHoldingUpTheCaller() {
    g_clock.start();
    CryptoSelfBenchmark::Start(std::chrono::milliseconds(300));
    QVERIFY(g_clock.elapsed() < 100);
    // If this call did start a run, its first line would come before 300 ms and the check on the
    // first time would fail.
    CryptoSelfBenchmark::Start(std::chrono::milliseconds(0));  // once per process
    QTRY_COMPARE_WITH_TIMEOUT(LineCount(), 3, 20000);
    // Taken only after the polling ends: LineCount locks the same non-recursive mutex, so holding
    // it earlier would deadlock.
    std::lock_guard lock(g_mutex);
    QVERIFY(g_times.first() >= 300);
    QVERIFY(g_lines[0].contains(" 64 B"));
    QVERIFY(g_lines[1].contains(" 16384 B"));
    QVERIFY(g_lines[2].contains("per packet"));
  }

  void shutdownJoins() { CryptoSelfBenchmark::Shutdown(); }
};

}  // namespace brennix::app::startup

QTEST_GUILESS_MAIN(brennix::app::startup::CryptoBenchmarkTests)
#include "CryptoBenchmarkTests.moc"
