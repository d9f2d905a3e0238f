// The factories start-up installs, end to end: the codec list and decoder
// choice come from the device's codecs, a video stream decoded by the chosen
// decoder is painted by the surface host's view, host audio decoded by the
// installed Opus decoder is played by the installed audio output, and a real
// session with the test host does both through the client.
#include <QApplication>
#include <QtTest>

#include <cmath>
#include <numbers>

#include "StreamGenerator.h"
#include "TestHostProcess.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/client/SessionClient.h"
#include "brennix/core/AudioPlaybackBuffer.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
namespace brennix::app::startup {

class MediaFactoryTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The directory and the audio backend are set before Initialize, so start-up runs with the
    // temporary directory and the null audio device.
    qputenv("BRENNIX_DATA_DIR", dataDir_.path().toUtf8());
    android::AudioDevices::SetBackend(android::AudioBackend::Null);
    AppBootstrap::Initialize();
  }
  // The flag is shared by the whole process, so it is cleared after each test, including one that
  // failed half-way.
  void cleanup() { media::VideoSurfaceRegistry::SetSurfaceHostActive(false); }

  // No Opus decoder on the device: the session goes on without sound, and the
  // fault is reported for the session page to tell.
  void noOpusDecoderIsReported() {
    auto& makers = AppBootstrap::Makers();
    const auto kept = makers.opusAudioDecoder;
    // A failing check returns from the test early. The guard still puts the real maker back, which
    // hostAudioIsPlayed needs later.
    const auto restore = qScopeGuard([&] { makers.opusAudioDecoder = kept; });
    makers.opusAudioDecoder = []() -> std::unique_ptr<client::IAudioDecoder> {
      throw std::logic_error("this device has no Opus decoder");
    };
    // A spy records only what is emitted after its creation, so it has to exist before the factory
    // is called.
    QSignalSpy faults(&media::MediaFaults::Instance(), &media::MediaFaults::faultReported);
    QVERIFY(!client::ClientPlatformHooks::AudioDecoderFactory());
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults.at(0).at(0).toString(), QStringLiteral("audio decoder"));
  }

  void codecListFromTheDevice() {
    const auto codecs = client::ClientPlatformHooks::SupportedVideoCodecs();
    QCOMPARE(codecs->back(), std::string("h264"));
    // Counting instead of searching also catches a codec that is listed twice.
    QCOMPARE(std::count(codecs->begin(), codecs->end(), std::string("hevc")),
             media::MediaCodecVideoDecoder::IsSecondaryCodecSupported() ? 1 : 0);
    QCOMPARE(std::count(codecs->begin(), codecs->end(), std::string("av1")),
             media::MediaCodecVideoDecoder::IsGatedCodecSupported() ? 1 : 0);
  }

  void videoReachesTheSurfaceHostsView() {
    // Declared before the decoder, so it is destroyed after it and the view outlives the decoder
    // that paints to it.
    media::VideoSurfaceHost host;
    host.resize(320, 180);
    host.show();
    media::VideoSurfaceRegistry::SetSurfaceHostActive(true);
    auto decoder = client::ClientPlatformHooks::VideoDecoderFactory("h264", {320, 180});
    QVERIFY(decoder->RendersToSurface());
    if (media::NativeVideoDecoder::IsAvailable()) QVERIFY(dynamic_cast<media::NativeVideoDecoder*>(decoder.get()));
    zorv::StreamSettings settings;
    settings.frames = 20;
    for (const auto& packet : zorv::GenerateStream(settings)) {
      decoder->Feed(packet);
      // Waiting runs the event loop between packets, which the window needs in order to paint.
      QTest::qWait(5);
    }
    QTRY_VERIFY(host.View()->FramesPainted() > 0);
    QCOMPARE(host.View()->LastImage().size(), QSize(320, 180));
    decoder->Dispose();
  }

  void hostAudioIsPlayed() {
    auto decoder = client::ClientPlatformHooks::AudioDecoderFactory();
    QVERIFY(decoder);
    auto output = client::ClientPlatformHooks::AudioOutputFactory(client::ClientLogger("Test"));
    auto buffer = std::make_shared<core::AudioPlaybackBuffer>(10);
    // Reset before the output starts, so the peak checked below belongs to this run.
    android::NullAudioDevice::ResetCounters();
    output->Start(buffer);
    media::OpusAudioEncoder encoder(64000);
    // 960 sample pairs for left and right, interleaved: 20 ms at 48000 Hz. The 25 blocks make half
    // a second of sound.
    std::vector<float> block(1920);
    // Runs on across blocks to keep the sine continuous. A block holds 440 * 0.02 = 8.8 cycles, so
    // restarting at 0 would put a jump at each boundary.
    std::int64_t n = 0;
    for (int b = 0; b < 25; ++b) {
      for (int i = 0; i < 960; ++i, ++n)
        block[2 * i] = block[2 * i + 1] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 48000));
      // The encoder hands back a list for each block, so the packets are decoded and written one
      // by one in order.
      for (const auto& packet : encoder.Encode(block))
        buffer->Write(decoder->DecodeToArray(
            {reinterpret_cast<const std::uint8_t*>(packet.data()), static_cast<std::size_t>(packet.size())}));
    }
    QTRY_VERIFY(android::NullAudioDevice::PeakSample() > 10000);
    output->Stop();
  }

  void aTestHostSessionShowsAndPlays() {
    media::VideoSurfaceHost host;
    host.resize(320, 240);
    host.show();
    media::VideoSurfaceRegistry::SetSurfaceHostActive(true);
    // hostAudioIsPlayed leaves a peak above 10000 behind, which would satisfy the check for 1000
    // below without any sound from this session.
    android::NullAudioDevice::ResetCounters();
    client::testing::TestHostProcess testHost;
    QVERIFY(testHost.Start("media secret 3", {"--size", "320x240", "--fps", "30", "--codecs", "h264"}));
    // The secret must be the same string the test host was started with.
    auto session = std::make_unique<client::SessionClient>(
        testHost.DirectAddress(), "123456789", client::SecretHolder{"media secret 3"}, "Media Device", std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(session->ConnectionState(), client::SessionClient::StateStreaming, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(host.View()->FramesPainted() >= 5, 10000);
    QCOMPARE(host.View()->LastImage().size(), QSize(320, 240));
    QTRY_VERIFY_WITH_TIMEOUT(android::NullAudioDevice::PeakSample() > 1000, 10000);  // the host's tone
    // Disposal is waited for, at most three seconds, before the session object is released, while
    // the test host and the view still exist.
    QVERIFY(WaitFor(session->DisposeAsync(), std::chrono::seconds(3)));
    session.reset();
  }

 private:
  // The directory is removed when this object is destroyed, so as a member it lasts through all
  // the tests.
  QTemporaryDir dataDir_;
};

}  // namespace brennix::app::startup

QTEST_MAIN(brennix::app::startup::MediaFactoryTests)
#include "MediaFactoryTests.moc"
