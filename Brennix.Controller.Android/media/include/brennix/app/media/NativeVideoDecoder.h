#pragma once
// The preferred video decoder: every packet goes to libzorv, which decodes on
// the device's decoder and renders the newest frame onto the registry's surface
// from its own output thread. It follows the registry's generation, re-opening
// on each new surface; when no native session can be had on the current
// surface it falls back, 500 ms after the first failure, to the framework
// decoder in surface mode for good.
//
// The class also owns the binding to libzorv: the library is loaded by name
// (libzorv.so) at the first call; a one-time probe checks that zorv_version
// answers 1. Without the library every system property reads empty (the rest
// of the application reads them through SystemProperties).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <QString>

#include "brennix/media/IVideoDecoder.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::media {

class MediaCodecVideoDecoder;
class VideoPacketPrep;

class NativeVideoDecoder final : public brennix::media::IVideoDecoder {
 public:
  // The native-decoder switch and the word that turns the native decoder off.
  static inline const char* const SwitchProperty = "debug.brennix.zorv.use";
  static inline const QString DisableWord = QStringLiteral("none");
  static constexpr std::int64_t FallbackDelayMs = 500;

  // The probe passed and the switch property does not hold DisableWord (read
  // anew at every call; the probe runs once).
  static bool IsAvailable();
  static bool IsDisabledByProperty();
  // Android system property `name`, trimmed; empty when unset, on any error, or
  // when the library failed its probe.
  static QString GetSystemProperty(const QString& name);
  // (decoder name or empty, hardware flag) for a MIME type.
  static std::pair<std::string, bool> FindDecoderName(const std::string& mime);

  // The library name to bind (tests point it elsewhere before the first call).
  static void SetLibraryNameForTests(const QString& name);

  // A bound (the stream's announced size) goes to every native session and to the
  // fallback as the largest picture the decoder is to allocate for.
  explicit NativeVideoDecoder(const std::string& codecId, brennix::Clock& clock = brennix::Clock::Steady(),
                              brennix::media::PictureSize bound = {});
  ~NativeVideoDecoder() override;

  int Feed(std::span<const std::uint8_t> packet) override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void CopyLatestFrame(std::span<std::uint8_t>, int) override {}
  bool IsHardwareAccelerated() const override { return hardware_; }
  bool RendersToSurface() const override { return true; }
  void Dispose() override;

  // Observation for tests and the benchmark.
  bool HasSession() const { return session_ != nullptr; }
  bool HasFallback() const { return fallback_ != nullptr; }
  int Opens() const { return opens_; }
  int Closes() const { return closes_; }

 private:
  void Open();
  void CreateFallback(const char* reason);
  int FeedFallback(std::span<const std::uint8_t> packet);
  int FeedNative(std::span<const std::uint8_t> packet);
  void RecordOpenFailure();
  void LogWaitingForSurface();
  void ReadNativeStats();
  void Close();
  const std::string& DisplayName() const { return decoderName_.empty() ? mime_ : decoderName_; }

  brennix::Clock& clock_;
  const brennix::media::PictureSize bound_;
  const std::string codecId_;
  const std::string mime_;
  const std::int32_t codecKind_;
  std::string decoderName_;
  std::unique_ptr<MediaCodecVideoDecoder> fallback_;
  std::unique_ptr<VideoPacketPrep> prep_;
  void* session_ = nullptr;
  std::int32_t openedGeneration_ = -1;
  bool waitForKeyFrame_ = true;
  bool rebuildRequested_ = false;
  bool disposed_ = false;
  std::int64_t logClockMs_ = 0;
  std::int64_t firstOpenFailureMs_ = 0;
  bool openFailed_ = false;
  std::int64_t waitCount_ = 0;
  std::int64_t waitStartMs_ = 0;
  std::int32_t width_ = 0, height_ = 0;
  bool hardware_ = true;
  int opens_ = 0, closes_ = 0;
};

}  // namespace brennix::app::media
