#pragma once
// Real media objects for tests: a video decoder on libavcodec (pictures kept in
// memory), Opus through libopus both ways, an audio output that drains the
// playback buffer on its own thread, and a capture source that plays a tone.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brennix/client/AudioContracts.h"
#include "brennix/core/AudioPlaybackBuffer.h"
#include "brennix/media/IVideoDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct OpusDecoder;
struct OpusEncoder;

namespace brennix::client::testing {

struct DecoderCounters {
  std::atomic<int> packets{0};
  std::atomic<int> frames{0};
  std::atomic<int> decodersMade{0};
  std::atomic<bool> firstPacketWasKey{false};
  std::atomic<int> lastWidth{0};
  std::atomic<int> lastHeight{0};
  // The largest picture any decoder set itself up for (coded width x height).
  std::atomic<std::int64_t> largestCodedPixels{0};
  std::mutex mutex;
  std::vector<std::string> codecs;  // codec of each decoder made
};

class FfmpegVideoDecoder final : public media::IVideoDecoder {
 public:
  // An empty bound leaves libavcodec unbounded.
  FfmpegVideoDecoder(const std::string& codecId, std::shared_ptr<DecoderCounters> counters,
                     media::PictureSize bound = {});
  ~FfmpegVideoDecoder() override;
  int Feed(std::span<const std::uint8_t> packet) override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void CopyLatestFrame(std::span<std::uint8_t> destination, int destinationStride) override;
  bool CopyLatestFrameSampled(std::span<std::uint8_t> destination, int destinationStride, int width,
                              int height) override;
  bool IsHardwareAccelerated() const override { return false; }
  void Dispose() override;

 private:
  std::shared_ptr<DecoderCounters> counters_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* latest_ = nullptr;
  AVPacket* packet_ = nullptr;
  int codecKind_ = 0;
  int width_ = 0, height_ = 0;
  bool disposed_ = false;
};

class OpusTestDecoder final : public IAudioDecoder {
 public:
  OpusTestDecoder();
  ~OpusTestDecoder() override;
  std::vector<float> DecodeToArray(std::span<const std::uint8_t> packet) override;
  void DecodeWithSink(std::int32_t sequence, std::span<const std::uint8_t> packet,
                      const std::function<void(std::int32_t, std::vector<float>)>& sink) override;

 private:
  OpusDecoder* decoder_ = nullptr;
};

class OpusTestEncoder final : public IAudioEncoder {
 public:
  OpusTestEncoder();
  ~OpusTestEncoder() override;
  std::vector<QByteArray> Encode(std::span<const float> samples) override;

 private:
  OpusEncoder* encoder_ = nullptr;
};

struct AudioCounters {
  std::atomic<int> started{0};
  std::atomic<int> reads{0};
  std::atomic<int> audibleReads{0};
};

class DrainingAudioOutput final : public IAudioOutput {
 public:
  explicit DrainingAudioOutput(std::shared_ptr<AudioCounters> counters) : counters_(std::move(counters)) {}
  ~DrainingAudioOutput() override { Stop(); }
  void Start(std::shared_ptr<core::AudioPlaybackBuffer> source) override;
  void Stop() override;

 private:
  std::shared_ptr<AudioCounters> counters_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Delivers a 440 Hz tone in blocks of `blockSamples` mono samples every
// blockSamples/48 ms from its own thread.
class ToneCapture final : public IAudioCapture {
 public:
  explicit ToneCapture(int blockSamples = 480, std::shared_ptr<std::atomic<int>> starts = {})
      : blockSamples_(blockSamples), starts_(std::move(starts)) {}
  ~ToneCapture() override { Stop(); }
  void Start(FrameSink frames, ErrorSink errors) override;
  void Stop() override;

 private:
  int blockSamples_;
  std::shared_ptr<std::atomic<int>> starts_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Installs the hooks above; returns the counters the tests read.
struct InstalledMedia {
  std::shared_ptr<DecoderCounters> video = std::make_shared<DecoderCounters>();
  std::shared_ptr<AudioCounters> audio = std::make_shared<AudioCounters>();
};
InstalledMedia InstallTestMedia(std::vector<std::string> codecs = {"hevc", "h264"});

}  // namespace brennix::client::testing
