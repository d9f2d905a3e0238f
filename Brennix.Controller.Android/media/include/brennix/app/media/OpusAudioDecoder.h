#pragma once
// The host's Opus audio to 48 kHz interleaved stereo floats, through the
// framework Opus decoder in synchronous buffer mode. One caller thread at a
// time; the sink runs inside Decode. Statistics go to the log every 2 s.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "brennix/android/MediaCodec.h"
#include "brennix/client/AudioContracts.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::media {

class OpusAudioDecoder final : public client::IAudioDecoder {
 public:
  using Sink = std::function<void(std::int32_t, std::vector<float>)>;
  static constexpr int MaxPendingSequences = 16;
  static constexpr std::int64_t InputTimeoutUs = 5000;
  static constexpr std::int64_t OutputTimeoutUs = 2000;
  static constexpr std::int64_t FrameDurationUs = 20000;

  // Throws std::logic_error (invalid operation) without an Opus decoder, or the
  // platform failure of configure / start.
  explicit OpusAudioDecoder(brennix::Clock& clock = brennix::Clock::Steady());
  ~OpusAudioDecoder() override;

  std::vector<float> DecodeToArray(std::span<const std::uint8_t> packet) override;
  // Throws ObjectDisposedError after Dispose, std::invalid_argument without a sink.
  void DecodeWithSink(std::int32_t sequence, std::span<const std::uint8_t> packet, const Sink& sink) override;
  void Decode(std::int32_t sequence, std::span<const std::uint8_t> packet, const Sink& sink) {
    DecodeWithSink(sequence, packet, sink);
  }
  void Dispose();
  bool IsFaulted() const { return faulted_; }

  static std::vector<std::uint8_t> BuildOpusHead();
  static std::unique_ptr<android::MediaCodec> CreateCodec();
  // 16-bit or float PCM of `channels` to interleaved stereo floats.
  static std::vector<float> ConvertPcm(std::span<const std::uint8_t> pcm, int channels, bool floatOutput);

  // Counters of the current statistics window (tests).
  std::int64_t LostPackets() const { return lost_; }
  std::int64_t LargestGapMs() const { return largestGapMs_; }

 private:
  struct Pending {
    std::int64_t ptsUs;
    std::int32_t sequence;
  };
  bool QueueInput(std::span<const std::uint8_t> packet, std::int32_t sequence);
  void DrainOutput(const Sink& sink, bool queued);
  void ApplyOutputFormat(const android::MediaFormat& format);
  void LogStatistics();
  void ResetAfterFailure();
  std::int32_t SequenceFor(std::int64_t ptsUs);

  brennix::Clock& clock_;
  android::MediaCodec::BufferInfo info_;
  std::deque<Pending> pending_;
  std::unique_ptr<android::MediaCodec> codec_;
  std::int64_t presentationUs_ = 0;
  int channels_ = 2;
  bool floatOutput_ = false;
  std::int32_t lastSequence_ = 0;
  std::int64_t lastCallMs_ = 0;
  bool called_ = false;
  std::int64_t largestGapMs_ = 0;
  std::int64_t lost_ = 0, queuedPackets_ = 0, outputBuffers_ = 0, emptyDrains_ = 0, multiDrains_ = 0;
  std::int64_t statisticsMs_ = 0;
  bool faulted_ = false;
  bool disposed_ = false;
};

}  // namespace brennix::app::media
