/*
 * Connects the client and media libraries to this device by filling their static hooks, and
 * answers questions about display refresh rates. Initialize must run before a session asks for a
 * decoder, an output or the codec list; Run calls it before QApplication exists. Decoders and
 * audio output come from the shared Makers() table, whose empty entries Initialize fills, and the
 * factory methods look the table up again at each call. The refresh-rate helpers go through the
 * current activity, so they find a rate only while one is running with a display.
 */
#include "brennix/app/startup/AppBootstrap.h"

#include <cmath>
#include <stdexcept>

#include <QDir>

#include "brennix/android/Build.h"
#include "brennix/app/media/AudioPlaybackThread.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/media/OpusAudioDecoder.h"
#include "brennix/app/media/SystemProperties.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/AppPaths.h"
#include "brennix/app/startup/CryptoSelfBenchmark.h"
#include "brennix/app/startup/KeystoreSecretProtector.h"
#include "brennix/app/startup/MainActivity.h"

#include "brennix/core/AccountService.h"
#include "brennix/core/SecretProtection.h"
#include "brennix/media/IVideoDecoder.h"

namespace brennix::app::startup {
namespace {

// Until the media objects exist, audio the client hands over is dropped quietly.
class SilentAudioOutput final : public client::IAudioOutput {
 public:
  void Start(std::shared_ptr<core::AudioPlaybackBuffer>) override {}
  void Stop() override {}
};

// The device's media objects, for every maker start-up was not given already
// (tests install their own first).
void InstallDeviceMakers(MediaMakers& makers) {
  if (!makers.isSecondaryCodecSupported)
    makers.isSecondaryCodecSupported = &media::MediaCodecVideoDecoder::IsSecondaryCodecSupported;
  if (!makers.isGatedCodecSupported)
    makers.isGatedCodecSupported = &media::MediaCodecVideoDecoder::IsGatedCodecSupported;
  if (!makers.nativeVideoDecoder)
    makers.nativeVideoDecoder = [](const std::string& codecId, brennix::media::PictureSize announced) {
      return std::make_unique<media::NativeVideoDecoder>(codecId, brennix::Clock::Steady(), announced);
    };
  if (!makers.mediaCodecVideoDecoder)
    makers.mediaCodecVideoDecoder = [](const std::string& codecId, bool renderToSurface,
                                       brennix::media::PictureSize announced) {
      return std::make_unique<media::MediaCodecVideoDecoder>(codecId, renderToSurface, brennix::Clock::Steady(),
                                                             announced);
    };
  if (!makers.opusAudioDecoder) makers.opusAudioDecoder = [] { return std::make_unique<media::OpusAudioDecoder>(); };
  if (!makers.audioPlaybackThread)
    makers.audioPlaybackThread = [](const client::ClientLogger& logger) {
      return std::make_unique<media::AudioPlaybackThread>(logger);
    };
}

}  // namespace

MediaMakers& AppBootstrap::Makers() {
  // Built on first use and handed out by reference, so makers stored here before Initialize are
  // kept and replacements stored later take effect at the next factory call.
  static MediaMakers makers;
  return makers;
}

void AppBootstrap::Initialize() {
  core::SecretProtection::Configure(std::make_shared<KeystoreSecretProtector>());
  const QString model = GetDeviceModelName();
  // An empty model name leaves the account service's device name as it was.
  if (!model.isEmpty()) core::AccountService::SetDeviceName(model);
  client::ClientPlatformHooks::VideoDecoderFactory = &AppBootstrap::CreateVideoDecoder;
  // Asked on the capture thread, while the activity may be going away.
  media::MicrophoneCapture::RecordPermissionCheck = [] {
    return MainActivity::CheckPermission(android::Permission::RecordAudio) == android::Permission::Granted;
  };
  media::VideoSurfaceHost::HighestRefreshRate = [] {
    // Looked up at each call, because at start-up there is no activity yet; 0 means that no
    // suitable mode was found.
    const auto mode = FindHighestRefreshMode();
    return mode ? mode->refreshRate : 0.0f;
  };

  auto& makers = Makers();
  InstallDeviceMakers(makers);
  // A probe that is missing or throws counts as "not supported", so a faulty codec query cannot
  // stop start-up.
  auto probe = [](const std::function<bool()>& fn) {
    try {
      return fn ? fn() : false;
    } catch (...) {
      return false;
    }
  };
  const bool secondary = probe(makers.isSecondaryCodecSupported);
  const bool gated = probe(makers.isGatedCodecSupported);
  client::CodecList codecs = BuildCodecList(secondary, gated);
  // The probes ran once above; the hook repeats that stored answer and does not query the device
  // again.
  client::ClientPlatformHooks::SupportedVideoCodecs = [codecs] { return codecs; };

  client::ClientPlatformHooks::PathResolver = &AppBootstrap::ResolveDataPath;
  client::ClientPlatformHooks::AudioDecoderFactory = &AppBootstrap::CreateAudioDecoder;
  client::ClientPlatformHooks::AudioOutputFactory = &AppBootstrap::CreateAudioOutput;
  client::ClientPlatformHooks::Tuning = ReadClientTuning();
  CryptoSelfBenchmark::Start();
  (void)media::NativeVideoDecoder::IsAvailable();
}

// The default codec is added unconditionally, so the list is never empty. With secondary true and
// gated false it holds the secondary codec, then the default one.
client::CodecList AppBootstrap::BuildCodecList(bool secondary, bool gated) {
  auto list = std::make_shared<std::vector<std::string>>();
  if (gated) list->emplace_back(client::GatedCodecId);
  if (secondary) list->emplace_back(client::SecondaryCodecId);
  list->emplace_back(client::DefaultCodecId);
  return list;
}

std::unique_ptr<brennix::media::IVideoDecoder> AppBootstrap::CreateVideoDecoder(const std::string& codecId,
                                                                                brennix::media::PictureSize announced) {
  auto& makers = Makers();
  // The native decoder needs an active surface host, an available library and a maker. If one of
  // these is lacking, the MediaCodec maker is used and told whether to render to a surface.
  if (media::VideoSurfaceRegistry::SurfaceHostActive() && media::NativeVideoDecoder::IsAvailable() &&
      makers.nativeVideoDecoder)
    return makers.nativeVideoDecoder(codecId, announced);
  if (!makers.mediaCodecVideoDecoder) throw std::runtime_error("no video decoder available");
  return makers.mediaCodecVideoDecoder(codecId, media::VideoSurfaceRegistry::SurfaceHostActive(), announced);
}

std::unique_ptr<client::IAudioDecoder> AppBootstrap::CreateAudioDecoder() {
  try {
    // Thrown only to be caught below, so that a missing maker and a decoder that fails to
    // construct are reported in the same way. The caller gets null, not an exception.
    if (!Makers().opusAudioDecoder) throw std::runtime_error("no Opus decoder on this build");
    return Makers().opusAudioDecoder();
  } catch (const std::exception& e) {
    // The session plays silent: the page tells the user.
    media::MediaFaults::Report(QStringLiteral("audio decoder"),
                               QStringLiteral("no Opus decoder: ") + QString::fromUtf8(e.what()));
    return nullptr;
  }
}

std::unique_ptr<client::IAudioOutput> AppBootstrap::CreateAudioOutput(const client::ClientLogger& logger) {
  // Initialize fills this maker, so the silent output serves only while the table has none.
  if (Makers().audioPlaybackThread) return Makers().audioPlaybackThread(logger);
  return std::make_unique<SilentAudioOutput>();
}

std::string AppBootstrap::ResolveDataPath() {
  return QDir(AppPaths::DataDirectory()).filePath(DataFileName).toStdString();
}

// Accepts exactly three comma-separated decimal integers, with spaces allowed around each: "4,
// 8,16" parses to 4, 8 and 16, while "4,8" and "4,8,x" give nothing. Empty text splits into one
// empty part and fails the count. The parsed values must still pass IsValid().
std::optional<client::ClientTuning> AppBootstrap::ParseClientTuning(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 3) return std::nullopt;
  int values[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
  }
  client::ClientTuning tuning{values[0], values[1], values[2]};
  if (!tuning.IsValid()) return std::nullopt;
  return tuning;
}

client::ClientTuning AppBootstrap::ReadClientTuning() {
  const QString text = media::SystemProperties::Get(QString::fromLatin1(ClientTuningProperty));
  auto tuning = ParseClientTuning(text);
  // Text that does not parse falls back to the default tuning without a log entry; only accepted
  // values are logged.
  if (!tuning) return client::ClientTuning{};
  AppLog::Info("client tuning from system property: ", tuning->First, " ", tuning->Second, " ", tuning->Third);
  return *tuning;
}

// Picks the fastest mode that keeps the current resolution. With 1920x1080 at 60 current and
// 1920x1080 at 120, 1920x1080 at 144 and 1280x720 at 120 on offer, the result is 1920x1080 at 120.
// No matching mode gives no result, and of equal rates the first stays.
std::optional<android::DisplayMode> AppBootstrap::SelectHighestRefreshMode(
    const std::optional<android::DisplayMode>& current, const std::vector<android::DisplayMode>& modes) {
  if (!current) return std::nullopt;
  std::optional<android::DisplayMode> best;
  for (const auto& mode : modes) {
    if (mode.physicalWidth != current->physicalWidth || mode.physicalHeight != current->physicalHeight) continue;
    const float rate = mode.refreshRate;
    // A NaN accepted as the first candidate would never be replaced, since every comparison with
    // it is false. The upper limit is the one RoundRefreshRate uses, so a selected mode is never
    // too fast for it.
    if (std::isnan(rate) || rate > 120.5f) continue;
    if (!best || rate > best->refreshRate) best = mode;
  }
  return best;
}

std::optional<android::DisplayMode> AppBootstrap::FindHighestRefreshMode() {
  try {
    // Display modes exist from Android API level 23 on.
    if (android::Device::ApiLevel() < 23) return std::nullopt;
    // Current() is meant to be read on the UI thread, so this lookup and the methods built on it
    // belong there too.
    MainActivity* activity = MainActivity::Current();
    if (!activity || !activity->Platform().HasDisplay()) return std::nullopt;
    auto& platform = activity->Platform();
    auto current = platform.CurrentMode();
    auto modes = platform.SupportedModes();
    if (!current || modes.empty()) return std::nullopt;
    return SelectHighestRefreshMode(current, modes);
  } catch (...) {
    return std::nullopt;
  }
}

// Turns a rate into whole hertz from 24 to 120, with 0 for unusable: 23.976 gives 24, 59.94 gives
// 60, 144 gives 0. The half-hertz margins fit the rounding, as 23.5 goes up to 24 and 120.5 down
// to 120.
std::uint8_t AppBootstrap::RoundRefreshRate(float rate) {
  if (std::isnan(rate) || rate < 23.5f || rate > 120.5f) return 0;
  const long n = std::lrint(rate);  // halves to even
  // lrint follows the current rounding mode, so the range is checked again on the rounded value.
  if (n < 24 || n > 120) return 0;
  return static_cast<std::uint8_t>(n);
}

std::uint8_t AppBootstrap::GetRoundedRefreshRate() {
  try {
    auto mode = FindHighestRefreshMode();
    float rate = mode ? mode->refreshRate : 0.0f;
    // Written as a negation so that NaN also takes the fallback. The display's plain rate has no
    // upper limit applied: a display that offers only 144 Hz arrives here as 144 and
    // RoundRefreshRate turns it into 0.
    if (!(rate > 0.0f)) {
      MainActivity* activity = MainActivity::Current();
      rate = activity && activity->Platform().HasDisplay() ? activity->Platform().DisplayRefreshRate() : 0.0f;
    }
    return RoundRefreshRate(rate);
  } catch (...) {
    return 0;
  }
}

QString AppBootstrap::GetDeviceModelName() {
  const auto profile = android::Device::Profile();
  // Trimming removes the joining space when either part is empty; with both empty the result is
  // empty, which Initialize checks for.
  return (profile.manufacturer + QLatin1Char(' ') + profile.model).trimmed();
}

}  // namespace brennix::app::startup
