// Start-up rules: display-mode choice and refresh rounding, client tuning, the
// codec list, the device name, the factories, and the Wi-Fi lock.
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>

#include "brennix/android/Build.h"
#include "brennix/android/Context.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/media/AudioPlaybackThread.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/media/OpusAudioDecoder.h"
#include "brennix/app/media/SystemProperties.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/KeystoreSecretProtector.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/WifiLockManager.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/SecretProtection.h"
#include "brennix/media/IVideoDecoder.h"
#include "brennix/ndk_log_sink.h"

using namespace brennix;
using android::DisplayMode;

Q_DECLARE_METATYPE(std::vector<DisplayMode>)

namespace brennix::app::startup {

namespace {
// Collects log output for the tests. Lines can arrive from threads other than the test's, so
// writing and taking both lock the mutex.
struct LogLines {
  std::mutex mutex;
  QStringList lines;
  // The logger takes a plain function pointer, so the object travels as the context argument.
  static void Sink(void* context, int, const char* tag, const char* text) {
    auto* self = static_cast<LogLines*>(context);
    std::lock_guard lock(self->mutex);
    self->lines << QString::fromUtf8(tag) + ": " + QString::fromUtf8(text);
  }
  // Empties the list as it returns it, so each check sees only the lines written since the
  // previous Take().
  QStringList Take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

// A platform whose permission check lasts long enough for an unguarded
// destruction of its activity to happen meanwhile.
struct HeldPlatform final : android::FakeActivityPlatform {
  // Static because the test hands the platform to the activity and keeps no pointer, yet must read
  // the flags after the object is gone.
  static inline std::atomic<bool> entered{false}, destroyed{false}, destroyedDuringCheck{false};
  ~HeldPlatform() override { destroyed = true; }
  int CheckSelfPermission(const QString&) override {
    entered = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Waits up to 300 ms but leaves as soon as the destructor has run. The loop reads only
    // statics, so it can still report a destruction that happened under it.
    while (!destroyed && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (destroyed) destroyedDuringCheck = true;
    return android::Permission::Granted;
  }
};
}  // namespace

class BootstrapTests : public QObject {
  Q_OBJECT
  LogLines log_;

 private slots:
  void initTestCase() { brennix_log_set_sink(&LogLines::Sink, &log_); }
  // The sink holds a pointer to log_, so it is taken out before this object goes away.
  void cleanupTestCase() { brennix_log_set_sink(nullptr, nullptr); }
  void cleanup() {
    android::Device::Reset();
    // Releasing a held lock changes the Wi-Fi counters and logs a line, so the counters are reset
    // and the log emptied after it.
    WifiLockManager::Release();
    android::WifiManager::Instance().ResetCounters();
    log_.Take();
  }

  // The rows fix the choice: same resolution as the current mode, a rate of at most 120.5 Hz, and
  // the highest of what remains.
  void highestRefreshMode_data() {
    QTest::addColumn<std::vector<DisplayMode>>("modes");
    QTest::addColumn<int>("expectedId");  // 0: none
    QTest::addColumn<int>("rounded");
    const DisplayMode current{1, 1920, 1080, 60.0f};
    // 144 is over the limit, so 120 beats 60 and 90 and mode 3 wins.
    QTest::newRow("60/90/120/144: 120") << std::vector<DisplayMode>{current,
                                                                    {2, 1920, 1080, 90},
                                                                    {3, 1920, 1080, 120},
                                                                    {4, 1920, 1080, 144}}
                                        << 3 << 120;
    // Equal rates keep the earlier entry, so the order of the platform's list matters.
    QTest::newRow("two 120 Hz modes: the first")
        << std::vector<DisplayMode>{{5, 1920, 1080, 120}, {6, 1920, 1080, 120}} << 5 << 120;
    QTest::newRow("120.5 qualifies, rounds to 120")
        << std::vector<DisplayMode>{current, {7, 1920, 1080, 120.5f}} << 7 << 120;
    // Just over the limit, so the choice falls back to the 60 Hz mode with id 1.
    QTest::newRow("120.6 is skipped") << std::vector<DisplayMode>{current, {8, 1920, 1080, 120.6f}} << 1 << 60;
    QTest::newRow("another resolution is ignored") << std::vector<DisplayMode>{current, {9, 1280, 720, 90}} << 1 << 60;
    QTest::newRow("NaN rate skipped") << std::vector<DisplayMode>{current, {10, 1920, 1080, NAN}} << 1 << 60;
    QTest::newRow("only 144 Hz: none, display rate 144 is out of range")
        << std::vector<DisplayMode>{{11, 1920, 1080, 144}} << 0 << 0;
  }
  void highestRefreshMode() {
    QFETCH(std::vector<DisplayMode>, modes);
    QFETCH(int, expectedId);
    QFETCH(int, rounded);
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    // A list with a single mode lends its rate to the current mode and the display. In the 144 Hz
    // row the fallback therefore sees 144 and gives 0; the other rows report 60.
    platform->currentMode = DisplayMode{1, 1920, 1080, modes.size() == 1 ? modes[0].refreshRate : 60.0f};
    platform->supportedModes = modes;
    platform->displayRefreshRate = platform->currentMode->refreshRate;
    // Both functions work through the current activity, so without one they give nothing and 0.
    QCOMPARE(AppBootstrap::FindHighestRefreshMode(), std::nullopt);  // no activity
    QCOMPARE(int(AppBootstrap::GetRoundedRefreshRate()), 0);
    MainActivity activity(platform);
    activity.OnCreate();
    auto mode = AppBootstrap::FindHighestRefreshMode();
    QCOMPARE(mode ? mode->modeId : 0, expectedId);
    QCOMPARE(int(AppBootstrap::GetRoundedRefreshRate()), rounded);
    activity.OnDestroy();
  }

  void belowApi23NoModesButTheDisplayRate() {
    auto profile = android::Device::Profile();
    profile.apiLevel = 22;
    android::Device::Set(profile);
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    platform->currentMode = DisplayMode{1, 1920, 1080, 50.0f};
    // A mode is offered on purpose: at API 22 it must be ignored, and the 50 comes from the
    // display rate instead.
    platform->supportedModes = {*platform->currentMode};
    platform->displayRefreshRate = 50.0f;
    MainActivity activity(platform);
    activity.OnCreate();
    QCOMPARE(AppBootstrap::FindHighestRefreshMode(), std::nullopt);
    QCOMPARE(int(AppBootstrap::GetRoundedRefreshRate()), 50);
    activity.OnDestroy();
  }

  // The rate is rounded first and then checked against the range: 23.976 becomes 24 and passes,
  // 23.4 becomes 23 and gives 0. Halves go to the even neighbour, so 59.5 and 60.5 both give 60,
  // and 120.5 gives 120, which is still in range.
  void rounding_data() {
    QTest::addColumn<float>("rate");
    QTest::addColumn<int>("rounded");
    QTest::newRow("23.976") << 23.976f << 24;
    QTest::newRow("23.4") << 23.4f << 0;
    QTest::newRow("59.5 to even") << 59.5f << 60;
    QTest::newRow("60.5 to even") << 60.5f << 60;
    QTest::newRow("120.5") << 120.5f << 120;
    QTest::newRow("144") << 144.0f << 0;
    QTest::newRow("NaN") << float(NAN) << 0;
    QTest::newRow("0") << 0.0f << 0;
  }
  void rounding() {
    QFETCH(float, rate);
    QFETCH(int, rounded);
    QCOMPARE(int(AppBootstrap::RoundRefreshRate(rate)), rounded);
  }

  // Accepted text has exactly three whole numbers, the first at least 1 and none smaller than the
  // one before. Spaces around a number and a leading plus sign are allowed.
  void tuning_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: rejected (the default applies)
    QTest::newRow("unset") << ""
                           << "";
    QTest::newRow("default value") << "2,4,4"
                                   << "2 4 4";
    QTest::newRow("spaces around") << " 3 , 6 , 9 "
                                   << "3 6 9";
    // Equal neighbours are fine; the numbers only must not fall.
    QTest::newRow("1,1,1") << "1,1,1"
                           << "1 1 1";
    QTest::newRow("leading sign") << "+2,+4,+4"
                                  << "2 4 4";
    QTest::newRow("sign after spaces") << " +3, 6 , +9"
                                       << "3 6 9";
    // A minus sign parses, but -4 is below the 4 before it.
    QTest::newRow("negative third") << "2,4,-4"
                                    << "";
    QTest::newRow("second below first") << "3,2,9"
                                        << "";
    QTest::newRow("first below 1") << "0,1,1"
                                   << "";
    QTest::newRow("two parts") << "2,4"
                               << "";
    // The last comma starts a fourth, empty part.
    QTest::newRow("trailing comma") << "2,4,4,"
                                    << "";
    QTest::newRow("not a number") << "2,x,4"
                                  << "";
    // 99999999999 does not fit in a 32-bit integer, so the whole text is rejected rather than cut
    // down.
    QTest::newRow("overflow") << "2,4,99999999999"
                              << "";
  }
  void tuning() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    auto parsed = AppBootstrap::ParseClientTuning(text);
    // A rejected text becomes a null QString, which Qt compares as equal to the empty expected
    // value.
    QCOMPARE(parsed ? QStringLiteral("%1 %2 %3").arg(parsed->First).arg(parsed->Second).arg(parsed->Third) : QString(),
             expected);
  }

  void codecList() {
    // The first argument stands for hevc and the second for av1. The order of the list is fixed,
    // with av1 first, and h264 is there even when both are false.
    auto all = AppBootstrap::BuildCodecList(true, true);
    QCOMPARE(*all, (std::vector<std::string>{"av1", "hevc", "h264"}));
    QCOMPARE(*AppBootstrap::BuildCodecList(true, false), (std::vector<std::string>{"hevc", "h264"}));
    QCOMPARE(*AppBootstrap::BuildCodecList(false, false), (std::vector<std::string>{"h264"}));
  }

  void initializeInstallsTheHooks() {
    QTemporaryDir data;
    // Set before Initialize(), so that files created during start-up land in the temporary
    // directory.
    qputenv("BRENNIX_DATA_DIR", data.path().toUtf8());
    AppBootstrap::Makers().isGatedCodecSupported = [] { return true; };
    // A probe that throws counts as unsupported. The return after the throw is never reached; it
    // gives the lambda its bool result type.
    AppBootstrap::Makers().isSecondaryCodecSupported = [] {
      throw std::runtime_error("probe failed");
      return true;
    };
    AppBootstrap::Initialize();
    // The name is compared only if the device has one, since an empty name is not expected to be
    // installed.
    if (!AppBootstrap::GetDeviceModelName().isEmpty())
      QCOMPARE(core::AccountService::DeviceName(), AppBootstrap::GetDeviceModelName());
    QVERIFY(dynamic_cast<const KeystoreSecretProtector*>(core::SecretProtection::Current().get()));
    auto& hooks = client::ClientPlatformHooks::SupportedVideoCodecs;
    QVERIFY(hooks);
    QCOMPARE(hooks().get(), hooks().get());  // the very same list every call
    // The gated probe said yes and the secondary one threw, so av1 stays, hevc drops out and h264
    // is there as usual.
    QCOMPARE(*hooks(), (std::vector<std::string>{"av1", "h264"}));
    QCOMPARE(client::ClientPlatformHooks::Tuning, client::ClientTuning{});
    QVERIFY(QString::fromStdString(client::ClientPlatformHooks::PathResolver()).endsWith("/client.session"));
    QVERIFY(client::ClientPlatformHooks::AudioOutputFactory);
    QVERIFY(dynamic_cast<media::AudioPlaybackThread*>(
        client::ClientPlatformHooks::AudioOutputFactory(client::ClientLogger{}).get()));
    QVERIFY(dynamic_cast<media::OpusAudioDecoder*>(client::ClientPlatformHooks::AudioDecoderFactory().get()));
    // A device without an Opus decoder: one failure line and null.
    auto installed = AppBootstrap::Makers().opusAudioDecoder;
    AppBootstrap::Makers().opusAudioDecoder = []() -> std::unique_ptr<client::IAudioDecoder> {
      throw std::logic_error("this device has no Opus decoder");
    };
    // The makers are shared, and a failed QVERIFY returns early; the guard puts the real maker
    // back on that path too.
    const auto restoreMaker = qScopeGuard([&] { AppBootstrap::Makers().opusAudioDecoder = installed; });
    // Drops the start-up lines, so that the count below covers the failing factory call alone.
    log_.Take();
    QVERIFY(!client::ClientPlatformHooks::AudioDecoderFactory());
    QCOMPARE(log_.Take().filter("Opus").size(), 1);
    // No surface host: the framework decoder decoding into memory.
    auto decoder = client::ClientPlatformHooks::VideoDecoderFactory("h264", {320, 180});
    QVERIFY(dynamic_cast<media::MediaCodecVideoDecoder*>(decoder.get()));
    QVERIFY(!decoder->RendersToSurface());
    decoder->Dispose();

    // The microphone asks for its permission on the capture thread: an activity
    // destroyed meanwhile waits for that check and is never read once it is gone.
    auto activity = std::make_unique<MainActivity>(std::make_shared<HeldPlatform>());
    // The activity holds the only reference to its platform, so destroying the activity also runs
    // the platform's destructor and sets the flag.
    activity->OnCreate();
    // -1 means that the capture thread has not answered yet.
    std::atomic<int> answer{-1};
    std::thread capture([&] { answer = media::MicrophoneCapture::HasRecordPermission() ? 1 : 0; });
    while (!HeldPlatform::entered) std::this_thread::yield();
    // The loop above made sure that the check is already running. The reset has to block until it
    // returns; if it did not, the destructor would run within the 300 ms and destroyedDuringCheck
    // would be set.
    activity.reset();
    capture.join();
    QVERIFY(HeldPlatform::destroyed);
    QVERIFY(!HeldPlatform::destroyedDuringCheck);
    QCOMPARE(answer.load(), 1);
    QVERIFY(!media::MicrophoneCapture::HasRecordPermission());  // no activity: not granted
  }

  void deviceModelName() {
    auto profile = android::Device::Profile();
    profile.manufacturer = "  Maker ";
    profile.model = " Model X  ";
    android::Device::Set(profile);
    // Only the ends of the joined text are trimmed. Maker's trailing space, the separator and the
    // leading space of the model give the three spaces in the middle.
    QCOMPARE(AppBootstrap::GetDeviceModelName(), QStringLiteral("Maker   Model X"));
    profile.manufacturer = "";
    // With an empty manufacturer the separator must not remain in front of the model.
    profile.model = "Solo";
    android::Device::Set(profile);
    QCOMPARE(AppBootstrap::GetDeviceModelName(), QStringLiteral("Solo"));
    profile.model = "";
    android::Device::Set(profile);
    QCOMPARE(AppBootstrap::GetDeviceModelName(), QString());
  }

  // Low latency, mode 4, starts at API 29, so 28 still gets mode 3. The game mode is looked up
  // from API 31 on, which is why the API 30 row expects no such line.
  void wifiLock_data() {
    QTest::addColumn<int>("api");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("gameLines");
    QTest::newRow("API 28: high-performance") << 28 << 3 << 0;
    QTest::newRow("API 30: low latency, no game mode") << 30 << 4 << 0;
    QTest::newRow("API 31: game mode logged once") << 31 << 4 << 1;
  }
  void wifiLock() {
    QFETCH(int, api);
    QFETCH(int, mode);
    QFETCH(int, gameLines);
    auto profile = android::Device::Profile();
    profile.apiLevel = api;
    android::Device::Set(profile);
    auto& wifi = android::WifiManager::Instance();
    WifiLockManager::Acquire(android::ApplicationContext());
    WifiLockManager::Acquire(android::ApplicationContext());  // a second acquisition changes nothing
    QCOMPARE(wifi.LocksCreated(), 1);
    QCOMPARE(wifi.LocksHeld(), 1);
    QCOMPARE(wifi.LastMode(), mode);
    // Acquire() ran twice, but the second call returned before the logging, so there is at most
    // one line. Take() also clears the log for the release check below.
    QCOMPARE(log_.Take().filter("game mode").size(), gameLines);
    WifiLockManager::Release();
    QCOMPARE(wifi.LocksHeld(), 0);
    QVERIFY(!WifiLockManager::IsHeld());
    QCOMPARE(log_.Take().filter("released").size(), 1);
    WifiLockManager::Release();  // nothing held: nothing logged
    QVERIFY(log_.Take().filter("WiFi").isEmpty());
  }

  void wifiLockFailures() {
    auto& wifi = android::WifiManager::Instance();
    // A null context yields no Wi-Fi service, so the call ends without a lock and without an
    // exception.
    WifiLockManager::Acquire(nullptr);
    QVERIFY(!WifiLockManager::IsHeld());
    auto profile = android::Device::Profile();
    profile.wifiAvailable = false;
    android::Device::Set(profile);
    WifiLockManager::Acquire(android::ApplicationContext());
    QVERIFY(!WifiLockManager::IsHeld());
    // Brings the Wi-Fi service back, so the refusal set next is the only thing that can prevent a
    // lock.
    android::Device::Reset();
    wifi.SetRefuseLocks(true);
    WifiLockManager::Acquire(android::ApplicationContext());
    QVERIFY(!WifiLockManager::IsHeld());
    wifi.SetRefuseLocks(false);
    // A failing release is logged and the lock object is dropped all the same.
    WifiLockManager::Acquire(android::ApplicationContext());
    QVERIFY(WifiLockManager::IsHeld());
    wifi.SetFailRelease(true);
    // Clears the line about taking the lock, so that only the release is counted.
    log_.Take();
    WifiLockManager::Release();
    QVERIFY(!WifiLockManager::IsHeld());
    QCOMPARE(log_.Take().filter("release failed").size(), 1);
    wifi.SetFailRelease(false);
    // Dropping the lock object ended the platform's hold although the release call had thrown.
    QCOMPARE(wifi.LocksHeld(), 0);

    // The switch property holding the off value: no lock, one line.
    qputenv("DEBUG_BRENNIX_WIFI", "off");
    // The variable would otherwise stay set for the whole process and switch off locks in later
    // tests.
    const auto restore = qScopeGuard([] { qunsetenv("DEBUG_BRENNIX_WIFI"); });
    // Runs only where the environment variable really feeds the property; elsewhere the block is
    // passed over.
    if (media::SystemProperties::Get(WifiLockManager::DisableProperty) == "off") {
      WifiLockManager::Acquire(android::ApplicationContext());
      QVERIFY(!WifiLockManager::IsHeld());
      QCOMPARE(log_.Take().filter("switched off").size(), 1);
    }
    // A value other than the off value leaves the lock enabled. The lock taken here is given back
    // by cleanup().
    qputenv("DEBUG_BRENNIX_WIFI", "on");
    WifiLockManager::Acquire(android::ApplicationContext());
    QVERIFY(WifiLockManager::IsHeld());
  }
};

}  // namespace brennix::app::startup

QTEST_GUILESS_MAIN(brennix::app::startup::BootstrapTests)
#include "BootstrapTests.moc"
