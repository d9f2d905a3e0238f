// The audio track on the clocked null device: streaming writes pace at the
// sample rate, the position and timestamps follow the clock, a starved track
// counts an underrun, a static clip plays once per Play, and what is played is
// the echo canceller's reference.
#include <QScopeGuard>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/AudioRecord.h"
#include "brennix/android/AudioTrack.h"
#include "brennix/runtime/Clock.h"

using namespace brennix::android;

namespace {
// RMS of the last second of 3 s recorded while a 440 Hz tone at half scale plays,
// the room silent but for it.
double EchoLevel(bool cancel) {
  NullAudioDevice::ResetCounters();
  NullAudioDevice::SetSourceGenerator([](std::int64_t) { return 0.0f; });
  NullAudioDevice::SetEchoPath(0.7f);
  AudioRecord recorder(AudioRecord::SourceVoiceCommunication, 48000, AudioFormat::ChannelInMono,
                       AudioFormat::EncodingPcmFloat, 15360);
  std::unique_ptr<AcousticEchoCanceler> canceller;
  if (cancel) {
    canceller = AcousticEchoCanceler::Create(recorder.GetAudioSessionId());
    if (!canceller || canceller->SetEnabled(true) != 0) return -1;
  }
  recorder.StartRecording();
  auto track = AudioTrack::Builder().SetBufferSizeInBytes(19200).Build();
  track->SetBufferSizeInFrames(1920);
  track->Play();
  std::atomic<bool> stop{false};
  std::thread player([&] {
    std::vector<std::int16_t> block(1920);
    for (std::int64_t n = 0; !stop;) {
      for (int i = 0; i < 960; ++i, ++n)
        block[2 * i] = block[2 * i + 1] =
            static_cast<std::int16_t>(16384 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 48000));
      if (track->Write(block) < 0) break;
    }
  });
  std::vector<float> frame(960);
  double energy = 0;
  int counted = 0;
  for (int read = 0; read < 150; ++read) {
    const int n = recorder.Read(frame);
    if (n <= 0) break;
    if (read < 100) continue;
    for (int i = 0; i < n; ++i) energy += double(frame[i]) * frame[i];
    counted += n;
  }
  stop = true;
  track->Stop();
  player.join();
  track->Release();
  if (canceller) canceller->Release();
  recorder.Release();
  NullAudioDevice::ResetCounters();
  return counted > 0 ? std::sqrt(energy / counted) : -1;
}
}  // namespace

class AudioTrackTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { AudioDevices::SetBackend(AudioBackend::Null); }
  void init() { NullAudioDevice::ResetCounters(); }

  void formatsAndSizes() {
    QCOMPARE(AudioTrack::GetMinBufferSize(48000, AudioFormat::ChannelOutStereo, AudioFormat::EncodingPcm16Bit), 3840);
    QCOMPARE(AudioTrack::GetMinBufferSize(48000, 99, AudioFormat::EncodingPcm16Bit), AudioTrack::ErrorBadValue);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             AudioTrack::Builder().SetAudioFormat({AudioFormat::EncodingPcm16Bit, 48000, 99}).Build());
    auto track = AudioTrack::Builder().SetBufferSizeInBytes(19200).Build();
    QCOMPARE(track->GetBufferCapacityInFrames(), 4800);
    QCOMPARE(track->SetBufferSizeInFrames(1920), 1920);
    QCOMPARE(track->SetBufferSizeInFrames(99999), 4800);  // clamped to the capacity
    const std::vector<float> floats(8, 0.5f);
    QCOMPARE(track->Write(floats, AudioTrack::WriteBlocking), AudioTrack::ErrorInvalidOperation);  // a 16-bit track
  }

  void streamingPacesAtTheSampleRate() {
    auto track = AudioTrack::Builder().SetBufferSizeInBytes(19200).Build();
    track->SetBufferSizeInFrames(960);
    track->Play();
    const std::vector<std::int16_t> block(1920, 1000);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) QCOMPARE(track->Write(block), 1920);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 200 ms of audio into a 20 ms buffer: the writes wait for the clock.
    QVERIFY2(ms >= 160, qPrintable(QString::number(ms)));
    AudioTimestamp timestamp;
    QVERIFY(track->GetTimestamp(timestamp));
    QVERIFY(timestamp.framePosition >= 8000 && timestamp.framePosition <= 9600);
    const int underruns = track->GetUnderrunCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // nothing written: the device runs dry, once
    QCOMPARE(track->GetUnderrunCount(), underruns + 1);
    QCOMPARE(NullAudioDevice::PeakSample(), 1000);
    // A non-blocking write into a full buffer takes what fits.
    track->Pause();
    QVERIFY(track->Write(block, AudioTrack::WriteNonBlocking) <= 1920);
    QCOMPARE(track->Write(block, AudioTrack::WriteNonBlocking), 0);
    track->Release();
    QCOMPARE(track->Write(block), AudioTrack::ErrorInvalidOperation);
  }

  // On a clock the test owns, the device plays only as that clock moves: its
  // position, timestamps, room and underruns follow it.
  void aClockOfTheTestDrivesTheDevice() {
    brennix::ManualClock clock;
    NullAudioDevice::UseClock(&clock);
    const auto steady = qScopeGuard([] { NullAudioDevice::UseClock(nullptr); });
    auto track = AudioTrack::Builder().SetBufferSizeInBytes(19200).Build();
    track->SetBufferSizeInFrames(960);
    track->Play();
    const std::vector<std::int16_t> block(1920, 1000);
    QCOMPARE(track->Write(block), 1920);  // the whole buffer
    QCOMPARE(track->Write(block, AudioTrack::WriteNonBlocking), 0);
    QCOMPARE(track->GetPlaybackHeadPosition(), 0);
    clock.Advance(10);
    QCOMPARE(track->GetPlaybackHeadPosition(), 480);
    QCOMPARE(track->Write(block, AudioTrack::WriteNonBlocking), 960);  // the room 10 ms made
    AudioTimestamp timestamp;
    QVERIFY(track->GetTimestamp(timestamp));
    QCOMPARE(timestamp.nanoTime, clock.NowMs() * 1'000'000);
    QCOMPARE(timestamp.framePosition, 480);
    const int underruns = track->GetUnderrunCount();
    clock.Advance(40);  // twice what is queued
    QCOMPARE(track->GetPlaybackHeadPosition(), 1440);
    QCOMPARE(track->GetUnderrunCount(), underruns + 1);
    track->Release();
  }

  void staticClipPlaysOncePerPlay() {
    auto track = AudioTrack::Builder()
                     .SetTransferMode(AudioTrack::ModeStatic)
                     .SetAudioAttributes({AudioAttributes::UsageGame, AudioAttributes::ContentTypeSonification, 0})
                     .SetBufferSizeInBytes(4800 * 4)  // a 100 ms clip
                     .Build();
    QCOMPARE(track->GetState(), AudioTrack::StateNoStaticData);
    const std::vector<std::int16_t> clip(9600, 2000);
    QCOMPARE(track->Write(clip), 9600);
    QCOMPARE(track->GetState(), AudioTrack::StateInitialized);
    track->Play();
    QTRY_COMPARE(NullAudioDevice::FramesWritten(), 4800);
    QCOMPARE(track->ReloadStaticData(), AudioTrack::Success);
    track->Play();
    QTRY_COMPARE(NullAudioDevice::FramesWritten(), 9600);
    track->Stop();
    track->Release();
  }

  // A tone played in a room where the microphone hears the speaker comes back
  // much weaker through the echo canceller than without it.
  void echoOfWhatIsPlayedIsCancelled() {
    const double plain = EchoLevel(false);
    const double cancelled = EchoLevel(true);
    QVERIFY2(plain > 0.1, qPrintable(QString::number(plain)));  // the room carries the tone
    QVERIFY2(cancelled < plain * 0.25, qPrintable(QString("%1 against %2").arg(cancelled).arg(plain)));
  }

  void floatConversion() {
    QCOMPARE(FloatToPcm16(std::numeric_limits<float>::quiet_NaN()), 0);
    QCOMPARE(FloatToPcm16(-std::numeric_limits<float>::infinity()), -32767);
    QCOMPARE(FloatToPcm16(0.5f), 16384);  // 16383.5, half to even
  }
};

QTEST_GUILESS_MAIN(AudioTrackTests)
#include "AudioTrackTests.moc"
