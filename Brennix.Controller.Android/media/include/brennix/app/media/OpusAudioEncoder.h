#pragma once
// Microphone audio to Opus through the framework Opus encoder: 20 ms stereo
// blocks of exactly 1920 floats in, the packets the codec released out.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QByteArray>
#include <QString>

#include "brennix/android/MediaCodec.h"
#include "brennix/client/AudioContracts.h"

namespace brennix::app::media {

class OpusAudioEncoder final : public client::IAudioEncoder {
 public:
  static constexpr int BlockSamples = 1920;
  static constexpr int BlockBytes = 3840;
  static constexpr std::int64_t InputTimeoutUs = 10000;
  static constexpr int EncoderApiLevel = 29;

  // Throws std::logic_error (invalid operation) with the reason when the
  // device cannot encode Opus, or the platform failure of configure / start.
  explicit OpusAudioEncoder(int bitRate);
  ~OpusAudioEncoder() override;

  // Throws std::invalid_argument for another block size, ObjectDisposedError
  // after Dispose, std::logic_error wrapping a codec failure.
  std::vector<QByteArray> Encode(std::span<const float> samples) override;
  void Dispose();

  // Null when an Opus encoder is available; computed once per process.
  static std::optional<QString> GetUnavailableReason();
  static bool IsAvailable() { return !GetUnavailableReason(); }
  static android::MediaFormat CreateFormat(int bitRate);
  // Scaled before the clamp: -1.0 is -32767 and -1.5 is -32768; NaN is 0.
  static std::int16_t ToPcm(float sample);
  std::int64_t NextPresentationUs() const { return presentationUs_; }

 private:
  std::vector<QByteArray> DrainOutput();

  android::MediaCodec::BufferInfo info_;
  std::vector<std::int16_t> pcm_;
  std::unique_ptr<android::MediaCodec> codec_;
  std::int64_t presentationUs_ = 0;
  bool disposed_ = false;
};

}  // namespace brennix::app::media
