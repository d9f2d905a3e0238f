#pragma once
// Start-up wiring of the platform code into the libraries, run once before the
// UI framework starts, and the small device queries the pages use.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "brennix/android/ActivityPlatform.h"
#include "brennix/client/ClientPlatformHooks.h"

namespace brennix::app::startup {

// The media objects the factories make. The media decoders and audio objects
// register their constructors here; a factory whose maker is not registered
// says so (video: throws; audio decoder: null; audio output: a silent output).
struct MediaMakers {
  std::function<bool()> isSecondaryCodecSupported;
  std::function<bool()> isGatedCodecSupported;
  std::function<std::unique_ptr<brennix::media::IVideoDecoder>(const std::string& codecId,
                                                               brennix::media::PictureSize announced)>
      nativeVideoDecoder;
  std::function<std::unique_ptr<brennix::media::IVideoDecoder>(const std::string& codecId, bool renderToSurface,
                                                               brennix::media::PictureSize announced)>
      mediaCodecVideoDecoder;
  std::function<std::unique_ptr<client::IAudioDecoder>()> opusAudioDecoder;
  std::function<std::unique_ptr<client::IAudioOutput>(const client::ClientLogger&)> audioPlaybackThread;
};

class AppBootstrap {
 public:
  static inline const char* const ClientTuningProperty = "debug.brennix.clienttuning";
  static inline const QString DataFileName = QStringLiteral("client.session");

  // Installs the secret protector, the device name and every client hook; starts
  // the crypto benchmark; makes the native library's probe happen now.
  static void Initialize();

  static MediaMakers& Makers();

  // Display and device queries (any thread; they ask the running activity anew).
  static std::optional<android::DisplayMode> FindHighestRefreshMode();
  static std::uint8_t GetRoundedRefreshRate();
  static QString GetDeviceModelName();

  // The factories installed into ClientPlatformHooks.
  static std::unique_ptr<brennix::media::IVideoDecoder> CreateVideoDecoder(const std::string& codecId,
                                                                           brennix::media::PictureSize announced);
  static std::unique_ptr<client::IAudioDecoder> CreateAudioDecoder();
  static std::unique_ptr<client::IAudioOutput> CreateAudioOutput(const client::ClientLogger& logger);
  static std::string ResolveDataPath();
  static client::ClientTuning ReadClientTuning();
  // GatedCodecId if gated, SecondaryCodecId if secondary, then DefaultCodecId.
  static client::CodecList BuildCodecList(bool secondary, bool gated);

  // The pure rules behind the display queries.
  static std::optional<android::DisplayMode> SelectHighestRefreshMode(
      const std::optional<android::DisplayMode>& current, const std::vector<android::DisplayMode>& modes);
  static std::uint8_t RoundRefreshRate(float rate);
  // Three comma-separated decimal integers obeying the tuning's bounds, else nullopt.
  static std::optional<client::ClientTuning> ParseClientTuning(const QString& text);
};

}  // namespace brennix::app::startup
