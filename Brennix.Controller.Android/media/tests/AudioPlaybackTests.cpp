// The playback thread on the clocked null device: it plays what the buffer
// holds at real-time pace, grows its buffer after real underruns, keeps latency
// low, and a run that fails ends cleanly and says so.
#include <QScopeGuard>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/AudioManager.h"
#include "brennix/android/AudioTrack.h"
#include "brennix/app/media/AudioPlaybackThread.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/core/AudioPlaybackBuffer.h"

namespace brennix::app::media {
using brennix::android::AudioManager;
using brennix::android::NullAudioDevice;
using brennix::core::AudioPlaybackBuffer;

namespace {

// A 440 Hz tone at half scale, cut into 20 ms stereo packets.
class TonePackets {
 public:
  const std::vector<float>& Next() {
    for (int i = 0; i < 960; ++i, ++n_)
      packet_[std::size_t(2 * i)] = packet_[std::size_t(2 * i + 1)] =
          static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n_) / 48000));
    return packet_;
  }

 private:
  std::vector<float> packet_ = std::vector<float>(1920);
  std::int64_t n_ = 0;
};

// Until the null sinks were given `frames` in all; false after 5 s.
bool WaitForFramesWritten(std::int64_t frames) {
  QDeadlineTimer deadline(5000);
  while (NullAudioDevice::FramesWritten() < frames) {
    if (deadline.hasExpired()) return false;
    QThread::usleep(200);
  }
  return true;
}

}  // namespace

class AudioPlaybackTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Null); }
  void init() {
    NullAudioDevice::ResetCounters();
    AudioManager::Service()->ResetForTests();
  }

  void pcmConversion_data() {
    QTest::addColumn<float>("sample");
    QTest::addColumn<int>("pcm");
    QTest::newRow("above full scale") << 1.5f << 32767;
    QTest::newRow("below full scale") << -2.0f << -32767;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 32767;
    QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << -32767;
    QTest::newRow("half rounds to even") << 0.5f << 16384;  // 16383.5
    QTest::newRow("quarter") << 0.25f << 8192;              // 8191.75
  }
  void pcmConversion() {
    QFETCH(float, sample);
    QFETCH(int, pcm);
    QCOMPARE(int(AudioPlaybackThread::ToPcm(sample)), pcm);
  }

  void bufferTarget_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("minimumBytes");
    QTest::addColumn<int>("override_");
    QTest::addColumn<int>("target");
    QTest::newRow("override") << 4000 << 15360 << 500 << 500;
    QTest::newRow("no override") << 4000 << 15360 << 0 << 1920;
    QTest::newRow("large minimum") << 8000 << 40000 << 0 << 5000;
    QTest::newRow("capacity caps") << 1500 << 15360 << 0 << 1500;
    QTest::newRow("override capped") << 1500 << 15360 << 3000 << 1500;
  }
  void bufferTarget() {
    QFETCH(int, capacity);
    QFETCH(int, minimumBytes);
    QFETCH(int, override_);
    QFETCH(int, target);
    QCOMPARE(AudioPlaybackThread::TargetFrames(capacity, minimumBytes, override_), target);
  }

  // The device plays by a clock the test owns and moves 20 ms at a time, one
  // packet arriving each time, once the writer has filled the track again: a
  // session's pace without a busy machine's stalls, so nothing runs dry.
  void playsAtRealTimeWithLowLatency() {
    brennix::ManualClock clock(brennix::Clock::Steady().NowMs());
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"), clock);
    NullAudioDevice::UseClock(&clock);
    // On the steady clock again, a writer waiting for room goes on and the run can end.
    const auto steady = qScopeGuard([] { NullAudioDevice::UseClock(nullptr); });
    playback.SetStatisticsIntervalMs(200);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, playback.Start(nullptr));
    playback.Stop();  // idle: nothing
    playback.Start(buffer);
    playback.Start(buffer);  // one thread only
    QTRY_COMPARE(AudioManager::Service()->FocusHeld(), 1);
    std::int64_t given = 2 * AudioPlaybackThread::BlockFrames;  // the track's room before it plays
    QVERIFY(WaitForFramesWritten(given));
    TonePackets tone;
    for (int step = 0; step < 200; ++step) {
      const auto figures = playback.LastFigures();
      if (figures.writes >= 40 && figures.latencyMs >= 0) break;
      buffer->Write(tone.Next(), clock.NowMs() * 1'000'000);
      clock.Advance(20);
      given += AudioPlaybackThread::BlockFrames;
      QVERIFY2(WaitForFramesWritten(given), qPrintable(QStringLiteral("step %1: %2 of %3 frames written")
                                                           .arg(step)
                                                           .arg(NullAudioDevice::FramesWritten())
                                                           .arg(given)));
    }
    const auto figures = playback.LastFigures();
    QVERIFY2(figures.writes >= 40 && figures.latencyMs >= 0, qPrintable(QString::number(figures.writes)));
    QVERIFY2(figures.latencyMs < 120, qPrintable(QString::number(figures.latencyMs)));
    QCOMPARE(figures.underruns, 0);
    QCOMPARE(figures.bufferFrames, 1920);
    QVERIFY(NullAudioDevice::PeakSample() > 16000);

    NullAudioDevice::UseClock(nullptr);
    playback.Stop();
    QCOMPARE(AudioManager::Service()->FocusHeld(), 0);
    QCOMPARE(NullAudioDevice::OpenSinks(), 0);  // the run's track went with it: nothing outlives Stop
    const auto written = NullAudioDevice::FramesWritten();
    playback.Start(buffer);  // a stopped object starts again
    QTRY_VERIFY(NullAudioDevice::FramesWritten() > written);
  }

  void underrunsGrowTheBufferByTwentyMilliseconds() {
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"));
    playback.SetStatisticsIntervalMs(100);
    playback.Start(buffer);
    QTRY_VERIFY(playback.LastFigures().writes > 5);
    const int before = playback.LastFigures().bufferFrames;
    NullAudioDevice::StallNextWrite(120);  // the writer loses the processor: the device runs dry
    QTRY_VERIFY_WITH_TIMEOUT(playback.LastFigures().underruns >= 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(playback.LastFigures().bufferFrames, before + 960, 3000);
    playback.Stop();
  }

  void failedWriteEndsTheRunAndIsReported() {
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"));
    // The playback thread reports; the signal reaches a receiver here queued (a spy
    // would record on the reporting thread while this one reads).
    QObject receiver;
    QStringList faults;
    connect(&MediaFaults::Instance(), &MediaFaults::faultReported, &receiver,
            [&faults](const QString& component, const QString&) { faults << component; });
    NullAudioDevice::FailWrites(-6);
    playback.Start(buffer);
    QTRY_VERIFY(playback.EndedByFailure());
    QTRY_COMPARE(faults.size(), qsizetype(1));
    QCOMPARE(faults.at(0), QStringLiteral("audio playback"));
    QTRY_COMPARE(AudioManager::Service()->FocusHeld(), 0);
    NullAudioDevice::FailWrites(0);
    playback.Start(buffer);              // still recorded: no second run until Stop
    QVERIFY(playback.EndedByFailure());  // a new run would have cleared it before it began
    QCOMPARE(NullAudioDevice::FramesWritten(), 0);
    playback.Stop();
    playback.Start(buffer);
    QTRY_VERIFY(NullAudioDevice::FramesWritten() > 0);
    playback.Stop();
  }

  void shortWritesLoseNothing() {
    NullAudioDevice::LimitWrites(300);  // the track takes a third of a block per write
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"));
    playback.Start(buffer);
    QTRY_VERIFY(playback.BlocksWritten() >= 10);
    playback.Stop();
    const auto blocks = playback.BlocksWritten();
    // The block being written when Stop came may end early; every other one went out whole.
    QVERIFY2(NullAudioDevice::FramesWritten() >= (blocks - 1) * 960,
             qPrintable(QStringLiteral("%1 frames for %2 blocks").arg(NullAudioDevice::FramesWritten()).arg(blocks)));
  }

  void refusedResizeKeepsTheTracksSize() {
    NullAudioDevice::FailResizes(true);
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"));
    playback.SetStatisticsIntervalMs(50);
    playback.Start(buffer);
    QTRY_VERIFY(playback.LastFigures().writes > 0);
    const auto figures = playback.LastFigures();
    QCOMPARE(figures.bufferFrames, figures.capacityFrames);  // the size the track has, not an error code
    playback.Stop();
  }

  void pulseWithoutAServerFallsBackToTheNullDevice() {
    QElapsedTimer timer;
    timer.start();
    const bool pulse = brennix::android::AudioDevices::PulseAvailable();
    QVERIFY(timer.elapsed() < 2000);  // no server: the probe answers at once
    brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Pulse);
    const auto restore =
        qScopeGuard([] { brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Null); });
    auto track = brennix::android::AudioTrack::Builder().SetBufferSizeInBytes(19200).Build();
    track->Play();
    const std::vector<std::int16_t> silence(1920);
    QCOMPARE(track->Write(silence), 1920);
    if (!pulse) QCOMPARE(QString::fromStdString(track->GetRoutedDevice()->productName), QStringLiteral("Null output"));
    track->Release();
  }

  // A sound server that will not open a stream leaves the null device, which
  // plays to nobody: reported once, so that the session tells the user.
  void aSoundServerThatWillNotOpenIsReported() {
    if (brennix::android::AudioDevices::PulseAvailable()) QSKIP("a sound server answers here");
    brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Pulse);
    const auto restore =
        qScopeGuard([] { brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Null); });
    QObject receiver;
    QStringList faults;
    connect(&MediaFaults::Instance(), &MediaFaults::faultReported, &receiver,
            [&faults](const QString& component, const QString&) { faults << component; });
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"));
    playback.Start(buffer);
    QTRY_COMPARE(faults, QStringList{QStringLiteral("audio device")});
    QVERIFY(!playback.EndedByFailure());  // it still runs, on the null device
    playback.Stop();
  }

  void refusedFocusStillPlays() {
    AudioManager::Service()->SetFocusAnswer(AudioManager::FocusRequestFailed);
    auto buffer = std::make_shared<AudioPlaybackBuffer>(10);
    AudioPlaybackThread playback(brennix::client::ClientLogger("Test"));
    playback.Start(buffer);
    QTRY_VERIFY(NullAudioDevice::FramesWritten() > 0);
    QCOMPARE(AudioManager::Service()->FocusRequests(), 1);
    playback.Stop();
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::AudioPlaybackTests)
#include "AudioPlaybackTests.moc"
