/*
 * Measures how fast this device decrypts AES-GCM and logs the result, on a background thread that
 * first waits out a delay. Start launches that thread at most once, and Shutdown wakes it and
 * joins it. One process-wide state object holds the thread, its flags and the mutex that guards
 * them. The stop flag is never cleared, so a Start that follows Shutdown creates a thread that
 * ends without measuring.
 */
#include "brennix/app/startup/CryptoSelfBenchmark.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QSysInfo>

#include "brennix/android/KeyStore.h"
#include "brennix/app/startup/AppLog.h"

namespace brennix::app::startup {
namespace {

struct BenchmarkThread {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool started = false;
  std::thread thread;
  // Destroying a std::thread that is still joinable terminates the process, so the static state
  // joins it at exit even without a Shutdown call.
  ~BenchmarkThread() { StopAndJoin(); }
  void StopAndJoin() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    // The lock is released before the join because the worker takes the same mutex to leave its
    // wait and in Stopping(); joining while holding it would deadlock.
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

BenchmarkThread& State() {
  static BenchmarkThread state;
  return state;
}

bool Stopping() {
  std::lock_guard lock(State().mutex);
  return State().stop;
}

QString Fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace

void CryptoSelfBenchmark::Start(std::chrono::milliseconds delay) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (state.started) return;
  state.started = true;
  state.thread = std::thread([delay] {
    {
      std::unique_lock wait(State().mutex);
      // The predicate is checked before waiting too, so a stop set before the thread got here is
      // not missed.
      if (State().wake.wait_for(wait, delay, [] { return State().stop; })) return;
    }
    Run();
  });
}

void CryptoSelfBenchmark::Shutdown() { State().StopAndJoin(); }

void CryptoSelfBenchmark::Run() {
  try {
    android::AesGcm aes(android::AesGcm::RandomBytes(32));
    const std::vector<unsigned char> nonce(12, 0);
    std::vector<unsigned char> plain(1200, 0);
    std::vector<unsigned char> sealed(1200);
    std::vector<unsigned char> tag(16);
    aes.Encrypt(nonce.data(), plain.data(), 1200, sealed.data(), tag.data());
    // Untimed warm-up rounds, kept out of the average below.
    for (int i = 0; i < 200; ++i) aes.Decrypt(nonce.data(), sealed.data(), 1200, tag.data(), plain.data());

    QElapsedTimer watch;
    watch.start();
    for (int i = 0; i < 3000; ++i) aes.Decrypt(nonce.data(), sealed.data(), 1200, tag.data(), plain.data());
    // Nanoseconds to microseconds, then per round: 6,000,000 ns over 3000 rounds gives 2 us, which
    // becomes 500,000 packets/s and 4800 Mbit/s in the log.
    const double referenceMicros = static_cast<double>(watch.nsecsElapsed()) / 1000.0 / 3000.0;

    for (int size : {64, 16384}) {
      // Stop is looked at only between sizes, so Shutdown can wait for the measurement in
      // progress.
      if (Stopping()) return;
      std::vector<unsigned char> p(static_cast<std::size_t>(size), 0);
      std::vector<unsigned char> c(static_cast<std::size_t>(size));
      aes.Encrypt(nonce.data(), p.data(), size, c.data(), tag.data());
      const int n = IterationsFor(size);
      watch.restart();
      for (int i = 0; i < n; ++i) aes.Decrypt(nonce.data(), c.data(), size, tag.data(), p.data());
      const double micros = static_cast<double>(watch.nsecsElapsed()) / 1000.0 / n;
      AppLog::Info("AES-GCM decrypt benchmark: ", size, " B: ", Fixed(micros, 2), " us");
    }
    const double perSecond = referenceMicros > 0 ? 1000000.0 / referenceMicros : 0.0;
    AppLog::Info("AES-GCM decrypt of a 1200-byte packet: ", Fixed(referenceMicros, 2), " us per packet, ",
                 Fixed(perSecond, 0), " packets/s, ", Fixed(perSecond * 1200 * 8 / 1000000.0, 0),
                 " Mbit/s; architecture ", QSysInfo::currentCpuArchitecture(), ", 64-bit ", QSysInfo::WordSize == 64,
                 ", cores ", std::thread::hardware_concurrency());
  } catch (const std::exception& e) {
    AppLog::Failure("crypto benchmark failed", e);
  }
}

}  // namespace brennix::app::startup
