// The first-frame wait must not follow the wall clock. This executable moves
// the wall clock that libzorv reads an hour ahead of the one the kernel waits
// on, as if the clock jumped back right after the deadline was computed.
#include <brennix/ndk_media_control.h>
#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include <QElapsedTimer>
#include <QtTest>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <thread>

namespace {
std::atomic<int64_t> g_wallShiftSeconds{0};
}

// Overrides the C library's for every library in this process.
extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  int result = static_cast<int>(syscall(SYS_clock_gettime, clock, now));
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
    now->tv_sec += g_wallShiftSeconds.load();
  return result;
}

class ZorvClockTests : public QObject {
  Q_OBJECT

 private slots:
  void firstFrameWaitIgnoresWallClockJumps() {
    brennix_media_reset();
    brennix_media_add_decoder("c2.brennix.fake", "video/avc", BRENNIX_BACKEND_SCRIPTED);
    ANativeWindow* window = brennix_window_create(640, 360);
    DecoderSession* session = zorv_ouvrir("c2.brennix.fake", "video/avc", window);
    QVERIFY(session);
    const uint8_t packet[] = {0, 0, 1, 0x65, 0x88};
    std::atomic<bool> done{false};
    std::atomic<qint64> elapsed{0};
    g_wallShiftSeconds = 3600;
    std::thread feeder([&] {
      QElapsedTimer timer;
      timer.start();
      zorv_nourrir(session, packet, sizeof packet);  // no output: waits for the first frame
      elapsed = timer.elapsed();
      done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 3000) QTest::qWait(5);
    if (!done) {  // stalled on the shifted clock: wake it with a frame so the thread can end
      brennix_script_event frame{};
      frame.kind = BRENNIX_SCRIPT_FRAME;
      brennix_script_push(&frame, 1);
    }
    feeder.join();
    g_wallShiftSeconds = 0;
    zorv_fermer(session);
    ANativeWindow_release(window);
    QVERIFY2(elapsed >= 55 && elapsed < 1000, qPrintable(QString("waited %1 ms").arg(elapsed.load())));
  }
};

QTEST_GUILESS_MAIN(ZorvClockTests)
#include "ZorvClockTests.moc"
