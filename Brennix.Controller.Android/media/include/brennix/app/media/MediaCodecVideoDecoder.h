#pragma once
// The framework decoder behind IVideoDecoder. Surface mode: the codec renders
// onto the registry's surface from an output thread that shows only the newest
// frame of a burst, and follows the registry's generation. Buffer mode: the
// newest decoded frame is held for CopyLatestFrame. Configuration tries the
// vendor low-latency keys first and drops one strategy per refusal.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brennix/android/MediaCodec.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/media/IVideoDecoder.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::media {

// Where a visible picture starts in an output image's planes.
struct CpuCopyWindow {
  std::size_t yStart = 0, chromaStart = 0;
  int width = 0, height = 0;
  bool operator==(const CpuCopyWindow&) const = default;
};

class VideoPacketPrep;

struct LowLatencyStrategy {
  std::string label;
  std::function<void(android::MediaFormat&)> apply;
};

class MediaCodecVideoDecoder final : public brennix::media::IVideoDecoder {
 public:
  static inline const char* const GatedCodecProperty = "debug.brennix.av1";
  static inline const char* const GatedCodecOffWord = "off";
  static constexpr std::int64_t SurfaceInputTimeoutUs = 100'000;
  static constexpr std::int64_t BufferInputTimeoutUs = 30'000;
  static constexpr std::int64_t OutputTimeoutUs = 10'000;
  static constexpr int FirstFrameWaitMs = 60;
  static constexpr std::int32_t ColorFormatYuv420Flexible = 0x7F420888;
  // Input buffers hold at least a raw 1080p picture, so that any key frame fits.
  static constexpr std::int32_t MinimumInputBytes = 1920 * 1080 * 3 / 2;
  static constexpr std::int64_t RetryInitialMs = 250;
  static constexpr std::int64_t RetryLongestMs = 4000;

  // Buffer mode throws the platform failure when no codec can be configured. A
  // bound (the stream's announced size) goes to every configuration as the
  // largest picture the codec is to allocate for.
  MediaCodecVideoDecoder(const std::string& codecId, bool renderToSurface,
                         brennix::Clock& clock = brennix::Clock::Steady(), brennix::media::PictureSize bound = {});
  ~MediaCodecVideoDecoder() override;

  int Feed(std::span<const std::uint8_t> packet) override;
  int Width() const override { return width_.load(); }
  int Height() const override { return height_.load(); }
  void CopyLatestFrame(std::span<std::uint8_t> destination, int destinationStride) override;
  // False, having written nothing, in surface mode and for a target that is empty
  // or larger than the picture: the caller then copies at full size.
  bool CopyLatestFrameSampled(std::span<std::uint8_t> destination, int destinationStride, int width,
                              int height) override;
  bool IsHardwareAccelerated() const override { return hardware_; }
  bool RendersToSurface() const override { return renderToSurface_; }
  void Dispose() override;

  static std::string MimeForCodec(const std::string& codecId);
  static bool IsSoftwareCodec(const android::CodecInfo& info);
  static std::string FindHardwareDecoderName(const std::string& mime);
  static bool IsSecondaryCodecSupported();
  static bool IsGatedCodecSupported();
  static std::int64_t NowMicros();
  static std::vector<LowLatencyStrategy> GetLowLatencyStrategies(const std::string& codecName);
  android::MediaFormat BuildVideoFormat(bool withSurface) const;
  // The visible part of `image` at the crop, clipped to the picture; nullopt
  // when nothing is visible or the last row read would leave a plane.
  static std::optional<CpuCopyWindow> ComputeCopyWindow(const android::CodecImage& image, int cropLeft, int cropTop,
                                                        int width, int height);

  // Observation for tests and the benchmark.
  bool HasCodec() const { return codec_ != nullptr; }
  std::string CodecName() const { return codec_ ? codec_->GetName() : std::string(); }
  std::int64_t FramesDroppedTotal() const { return droppedTotal_.load(); }
  std::int64_t InputUnavailableTotal() const { return inputUnavailableTotal_.load(); }
  // Latency samples of the current statistics period.
  std::int64_t LatencySamples() const { return latencySamples_.load(); }

 private:
  std::unique_ptr<android::MediaCodec> Configure(const std::shared_ptr<VideoSurface>& surface);
  void EnsureSurface();
  void ReleaseCodec();
  void RecoverCodec();
  void ConfigureBuffer();
  int QueueInput(std::span<const std::uint8_t> packet);
  void StartOutputThread();
  void StopOutputThread();
  void OutputLoop(android::MediaCodec& codec);
  void RecordLatency(std::int64_t ptsUs);
  int DrainCpuOutput();
  void ReleaseHeldOutputBuffer();
  void ReadOutputSize(const android::MediaFormat& format);
  // At the picture's size, or sampled to targetWidth x targetHeight when both are set.
  void ReadCpuFrame(std::span<std::uint8_t> destination, int stride, int targetWidth = 0, int targetHeight = 0);
  void LogStatsIfDue();
  void NoteConfigureFailure(const std::exception& error);
  bool RetryDue() const;

  brennix::Clock& clock_;
  const brennix::media::PictureSize bound_;
  const std::string mime_;
  const std::int32_t codecKind_;
  const bool renderToSurface_;
  android::MediaCodec::BufferInfo info_;
  std::unique_ptr<android::MediaCodec> codec_;
  std::shared_ptr<VideoSurface> surface_;  // the surface the codec renders into
  std::thread outputThread_;
  std::mutex firstFrameLock_;
  std::condition_variable firstFrameEvent_;
  bool firstFrameSet_ = false;  // under firstFrameLock_
  // The feeding thread's alone (Feed, CopyLatestFrame and Dispose come from one
  // thread, the client's media thread); the output thread never reads them. The
  // generation is a copy of the registry's, which is read under the registry's lock.
  std::int32_t configuredGeneration_ = -1;
  bool waitForKeyFrame_ = true;
  int heldOutput_ = -1;  // buffer mode's held frame; surface mode holds none
  std::int64_t lastPtsUs_ = 0;
  std::atomic<int> cropLeft_{0}, cropTop_{0};
  std::atomic<int> width_{0}, height_{0};
  bool hardware_ = true;
  bool disposed_ = false;
  std::unique_ptr<VideoPacketPrep> prep_;
  std::atomic<bool> stopOutput_{false};
  std::atomic<bool> outputError_{false};
  std::atomic<std::int32_t> framesSinceFeed_{0};
  bool firstFrameSeen_ = false;
  std::size_t largestPacket_ = 0;
  // Retry of a configuration that failed on the current surface (or in buffer mode).
  std::int64_t retryAtMs_ = 0;
  std::int64_t retryDelayMs_ = 0;
  bool failureReported_ = false;
  std::int64_t packetsQueued_ = 0;
  std::int64_t feedTimeUs_ = 0, copyTimeUs_ = 0, copies_ = 0;
  std::int64_t statisticsMs_ = 0;
  std::atomic<std::int64_t> frames_{0}, dropped_{0}, latencySum_{0}, latencySamples_{0}, inputUnavailable_{0};
  std::atomic<std::int64_t> droppedTotal_{0}, inputUnavailableTotal_{0};
};

}  // namespace brennix::app::media
