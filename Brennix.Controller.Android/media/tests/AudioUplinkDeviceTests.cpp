// The microphone path on the null device and the Opus encoder: the known tone
// arrives in reads of 960 samples, stops are prompt and never revive a run,
// failures reach the error callback, and encoded blocks decode back to the
// signal.
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/AudioRecord.h"
#include "brennix/android/Build.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/OpusAudioDecoder.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/media/IVideoDecoder.h"

namespace brennix::app::media {
using brennix::android::NullAudioDevice;

namespace {
struct Collected {
  std::mutex lock;
  std::vector<float> samples;
  std::vector<int> sizes;
  QStringList errors;
  std::size_t Count() {
    std::lock_guard guard(lock);
    return samples.size();
  }
  QStringList Errors() {
    std::lock_guard guard(lock);
    return errors;
  }
  // Starts `capture` with this as its sample and error sinks.
  void StartFrom(MicrophoneCapture& capture) {
    capture.Start(
        [this](std::span<const float> block) {
          std::lock_guard guard(lock);
          sizes.push_back(static_cast<int>(block.size()));
          samples.insert(samples.end(), block.begin(), block.end());
        },
        [this](const QString& text) {
          std::lock_guard guard(lock);
          errors << text;
        });
  }
};
// A sound server of the test's own, on a socket in a temporary folder, with the
// modules the script loads; reached through PULSE_SERVER while it lives.
class PrivateSoundServer {
 public:
  bool Start(const QStringList& script) {
    if (!folder_.isValid()) return false;
    socket_ = folder_.filePath("native");
    QFile file(folder_.filePath("server.pa"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(("load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ + "\n").toUtf8());
    for (const QString& line : script) file.write((line + "\n").toUtf8());
    file.close();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", folder_.path());
    env.insert("XDG_RUNTIME_DIR", folder_.path());
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStandardPaths::findExecutable("pulseaudio"),
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                   "--log-level=error", "-F", file.fileName()});
    if (!server_.waitForStarted(5000)) return false;
    qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
    QDeadlineTimer ready(10000);
    while (!brennix::android::AudioDevices::PulseAvailable()) {
      if (ready.hasExpired() || server_.state() != QProcess::Running) return false;
      QThread::msleep(20);
    }
    return true;
  }
  ~PrivateSoundServer() {
    qunsetenv("PULSE_SERVER");
    server_.kill();
    server_.waitForFinished(5000);
  }

 private:
  QTemporaryDir folder_;
  QString socket_;
  QProcess server_;
};

}  // namespace

class AudioUplinkDeviceTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Null); }
  void init() {
    NullAudioDevice::ResetCounters();
    MicrophoneCapture::RecordPermissionCheck = nullptr;
    brennix::android::SetAudioEffectsAvailableForTests(true);
  }

  void encoderPcm_data() {
    QTest::addColumn<float>("sample");
    QTest::addColumn<int>("pcm");
    QTest::newRow("full scale") << 1.0f << 32767;
    QTest::newRow("minus full scale") << -1.0f << -32767;
    QTest::newRow("twice") << 2.0f << 32767;
    QTest::newRow("minus twice") << -2.0f << -32768;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 32767;
    QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << -32768;
  }
  void encoderPcm() {
    QFETCH(float, sample);
    QFETCH(int, pcm);
    QCOMPARE(int(OpusAudioEncoder::ToPcm(sample)), pcm);
  }

  void encoderBlocksAndRoundTrip() {
    QVERIFY(!OpusAudioEncoder::GetUnavailableReason());
    OpusAudioEncoder encoder(64000);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, encoder.Encode(std::vector<float>(1919)));
    try {
      encoder.Encode(std::vector<float>(1921));
      QFAIL("no failure");
    } catch (const std::invalid_argument& error) {
      QVERIFY(QByteArray(error.what()).contains("1921"));
      QVERIFY(QByteArray(error.what()).contains("1920"));
    }
    OpusAudioDecoder decoder;
    std::vector<float> block(1920), decoded;
    std::int64_t n = 0;
    for (int b = 0; b < 50; ++b) {
      for (int i = 0; i < 960; ++i, ++n)
        block[2 * i] = block[2 * i + 1] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 48000));
      if (b == 0) QCOMPARE(encoder.NextPresentationUs(), 0);
      for (const auto& packet : encoder.Encode(block)) {
        QVERIFY(!packet.startsWith("OpusHead"));  // configuration data never leaves the encoder
        auto pcm = decoder.DecodeToArray(
            {reinterpret_cast<const std::uint8_t*>(packet.data()), static_cast<std::size_t>(packet.size())});
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
      }
      if (b == 0) QCOMPARE(encoder.NextPresentationUs(), 20000);
    }
    QVERIFY(decoded.size() >= 45u * 1920u);
    double best = -1e9;
    for (int delay = 0; delay < 960; ++delay) {
      double signal = 0, noise = 0;
      for (std::size_t i = 9600; i < 40000; ++i) {
        const double reference = 0.5 * std::sin(2 * std::numbers::pi * 440 * (static_cast<double>(i) - delay) / 48000);
        signal += reference * reference;
        noise += (decoded[2 * i] - reference) * (decoded[2 * i] - reference);
      }
      best = std::max(best, 10 * std::log10(signal / noise));
    }
    QVERIFY2(best > 15.0, qPrintable(QString::number(best)));
    encoder.Dispose();
    encoder.Dispose();
    QVERIFY_THROWS_EXCEPTION(brennix::media::ObjectDisposedError, encoder.Encode(block));
  }

  void captureDeliversTheKnownTone() {
    brennix::android::SetAudioEffectsAvailableForTests(false);  // the tone as the device made it
    MicrophoneCapture capture;
    Collected got;
    got.StartFrom(capture);
    QTRY_VERIFY(got.Count() >= 9600);
    capture.Stop();
    const auto count = got.Count();
    QTest::qWait(40);
    QCOMPARE(got.Count(), count);  // nothing after Stop
    std::lock_guard guard(got.lock);
    QVERIFY(got.errors.isEmpty());
    QCOMPARE(got.sizes.front(), 960);
    double energy = 0, peak = 0;
    for (float s : got.samples) {
      energy += s * s;
      peak = std::max(peak, std::abs(static_cast<double>(s)));
    }
    QVERIFY(std::abs(peak - NullAudioDevice::TonePeak) < 0.01);
    QVERIFY(std::abs(std::sqrt(energy / static_cast<double>(got.samples.size())) -
                     NullAudioDevice::TonePeak / std::sqrt(2.0)) < 0.01);
  }

  void effectsRunOnTheCapture() {
    QVERIFY(brennix::android::AcousticEchoCanceler::IsAvailable());
    MicrophoneCapture capture;
    Collected got;
    got.StartFrom(capture);
    QTRY_VERIFY(got.Count() >= 4800);
    capture.Stop();
    QVERIFY(got.Errors().isEmpty());
  }

  void failuresReachTheErrorCallback_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("no permission") << "permission"
                                   << "permission";
    QTest::newRow("recorder refused") << "initialise"
                                      << "could not be opened";
    QTest::newRow("recording refused") << "start"
                                       << "did not start";
    QTest::newRow("read fails") << "read"
                                << "read failed (-6)";
  }
  void failuresReachTheErrorCallback() {
    QFETCH(QString, failure);
    QFETCH(QString, text);
    if (failure == "permission") MicrophoneCapture::RecordPermissionCheck = [] { return false; };
    if (failure == "initialise") brennix::android::AudioRecord::FailNextInitialisations(1);
    if (failure == "start") brennix::android::AudioRecord::FailNextStarts(1);
    if (failure == "read") NullAudioDevice::FailReads(-6);
    MicrophoneCapture capture;
    Collected got;
    capture.Start([&](std::span<const float>) {},
                  [&](const QString& t) {
                    std::lock_guard g(got.lock);
                    got.errors << t;
                  });
    QTRY_COMPARE(got.Errors().size(), 1);
    QVERIFY2(got.Errors().front().contains(text), qPrintable(got.Errors().front()));
    capture.Start([&](std::span<const float>) {}, [&](const QString&) {});  // still recorded: nothing
    QTest::qWait(20);
    QCOMPARE(got.Errors().size(), 1);
    capture.Stop();
  }

  void stopFromTheCallbackReturnsAtOnce() {
    MicrophoneCapture capture;
    std::atomic<int> calls{0};
    std::atomic<bool> stopReturned{false};
    capture.Start(
        [&](std::span<const float>) {
          if (calls.fetch_add(1) == 0) {
            capture.Stop();
            stopReturned = true;
          }
        },
        [](const QString&) {});
    QTRY_VERIFY(stopReturned.load());
    // A new run waits for the old thread: once it delivers, the old one has
    // ended, and after that callback; callbacks never come from two.
    std::atomic<int> second{0};
    capture.Start([&](std::span<const float>) { second.fetch_add(1); }, [](const QString&) {});
    QTRY_VERIFY(second.load() > 0);
    QCOMPARE(calls.load(), 1);
    capture.Stop();
  }

  // The owner may let go of the capture from inside a callback (an uplink disposed
  // by its failure handler): the run ends after that callback, the thread is
  // joined elsewhere and the process goes on.
  void destroyedFromItsOwnCallback() {
    auto capture = std::make_unique<MicrophoneCapture>();
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    capture->Start(
        [&](std::span<const float>) {
          if (calls.fetch_add(1) == 0) {
            capture.reset();
            destroyed = true;
          }
        },
        [](const QString&) {});
    QTRY_VERIFY(destroyed.load());
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    QCOMPARE(calls.load(), 1);
  }

  void deviceReportsAMicrophone() {
    QVERIFY(!MicrophoneCapture::GetUnavailableReason());  // the null recorder counts
    auto profile = brennix::android::Device::Profile();
    profile.microphone = false;
    brennix::android::Device::Set(profile);
    const auto reason = MicrophoneCapture::GetUnavailableReason();
    brennix::android::Device::Reset();
    QVERIFY(reason && reason->contains("no microphone"));
    QVERIFY(OpusAudioEncoder::IsAvailable());
  }

  // Only the null device chosen by name records its tone; a fallen-back null
  // device or a sound server that does not answer is no microphone at all, and
  // a capture started anyway fails with the recorder's text and sends nothing.
  void onlyANamedNullDeviceIsAMicrophone_data() {
    QTest::addColumn<QByteArray>("device");  // BRENNIX_AUDIO_DEVICE, empty: unset
    QTest::addColumn<bool>("available");
    QTest::newRow("unset, no sound server") << QByteArray() << false;
    QTest::newRow("pulse, no sound server") << QByteArray("pulse") << false;
    QTest::newRow("null by name") << QByteArray("null") << true;
  }
  void onlyANamedNullDeviceIsAMicrophone() {
    QFETCH(QByteArray, device);
    QFETCH(bool, available);
    using brennix::android::AudioDevices;
    const auto restore = qScopeGuard([] {
      qunsetenv("BRENNIX_AUDIO_DEVICE");
      qunsetenv("PULSE_SERVER");
      AudioDevices::SetBackend(brennix::android::AudioBackend::Null);
    });
    // A local socket nobody serves: the server probe fails here, never elsewhere.
    qputenv("PULSE_SERVER", "unix:/nonexistent/brennix-no-sound-server");
    if (device.isEmpty()) qunsetenv("BRENNIX_AUDIO_DEVICE");
    else qputenv("BRENNIX_AUDIO_DEVICE", device);
    AudioDevices::ChooseAgain();
    QCOMPARE(AudioDevices::CanOpenSource(), available);
    const auto reason = MicrophoneCapture::GetUnavailableReason();
    QCOMPARE(!reason, available);
    if (reason) QCOMPARE(*reason, QString("this device has no microphone"));

    MicrophoneCapture capture;
    Collected got;
    got.StartFrom(capture);
    if (available) {
      QTRY_VERIFY(got.Count() >= 960);
      capture.Stop();
      QVERIFY(got.Errors().isEmpty());
      return;
    }
    QTRY_COMPARE(got.Errors().size(), 1);
    capture.Stop();
    QVERIFY2(got.Errors().front().contains("could not be opened"), qPrintable(got.Errors().front()));
    QCOMPARE(got.Count(), std::size_t{0});
  }

  // On a real sound server: a source that only monitors an output is no
  // microphone; a real recording source is, and the capture reads from it.
  void aSoundServerSourceIsAMicrophone_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("available");
    QTest::newRow("an output's monitor only") << QStringList{"load-module module-null-sink sink_name=speaker"} << false;
    QTest::newRow("a recording source") << QStringList{"load-module module-null-sink sink_name=speaker",
                                                       "load-module module-null-source source_name=mic",
                                                       "set-default-source mic"}
                                        << true;
  }
  void aSoundServerSourceIsAMicrophone() {
    QFETCH(QStringList, script);
    QFETCH(bool, available);
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
      QSKIP("no pulseaudio (scripts/install-deps.sh installs it)");
    using brennix::android::AudioDevices;
    const auto restore = qScopeGuard([] { AudioDevices::SetBackend(brennix::android::AudioBackend::Null); });
    PrivateSoundServer server;
    QVERIFY(server.Start(script));
    AudioDevices::SetBackend(brennix::android::AudioBackend::Pulse);
    QCOMPARE(AudioDevices::CanOpenSource(), available);
    QCOMPARE(!MicrophoneCapture::GetUnavailableReason(), available);
    if (!available) return;
    MicrophoneCapture capture;
    Collected got;
    got.StartFrom(capture);
    QTRY_VERIFY(got.Count() >= 960);
    capture.Stop();
    QVERIFY(got.Errors().isEmpty());
  }

  // A run stopped from its own callback is joined by the next Start outside the
  // capture's lock, so the retiring thread may still call into the capture.
  void startWaitsForARetiredRunOutsideTheLock() {
    MicrophoneCapture capture;
    std::atomic<int> calls{0};
    std::atomic<bool> retired{false};
    std::atomic<bool> finished{false};
    capture.Start(
        [&](std::span<const float>) {
          if (calls.fetch_add(1) != 0) return;
          capture.Stop();  // retires this run
          retired = true;
          // Give the owner's Start time to begin waiting for this thread, then
          // call in again: a Start that waited under the lock never returned.
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          capture.Stop();
          finished = true;
        },
        [](const QString&) {});
    QTRY_VERIFY(retired.load());
    std::atomic<int> second{0};
    capture.Start([&](std::span<const float>) { second.fetch_add(1); }, [](const QString&) {});
    QVERIFY(finished.load());  // the old thread ended before the new run began
    QTRY_VERIFY(second.load() > 0);
    capture.Stop();
    QCOMPARE(calls.load(), 1);
  }

  void missingCallbacksAreRefused() {
    MicrophoneCapture capture;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, capture.Start(nullptr, [](const QString&) {}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, capture.Start([](std::span<const float>) {}, nullptr));
    capture.Stop();
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::AudioUplinkDeviceTests)
#include "AudioUplinkDeviceTests.moc"
