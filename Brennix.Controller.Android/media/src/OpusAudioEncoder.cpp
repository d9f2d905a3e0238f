/*
 * Encodes fixed-size blocks of float samples to Opus packets through the platform codec. The
 * constructor refuses to start when the cached device check gives a reason. Encode converts a
 * block to 16-bit samples, queues it if an input buffer is free, and then collects the packets
 * that are ready, so a call may return none or more than one.
 */
#include "brennix/app/media/OpusAudioEncoder.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "CodecSupport.h"
#include "brennix/android/Build.h"
#include "brennix/media/IVideoDecoder.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

using android::IllegalStateException;
using android::MediaCodec;
using android::MediaFormat;

namespace {
const QString kNoEncoder = QStringLiteral("this device has no Opus encoder");

// The platform failure carried inside the invalid-operation failure callers see.
class EncoderFailure : public std::logic_error {
 public:
  // Takes the text for what() and keeps the original exception, so its type is not lost.
  EncoderFailure(const std::string& text, std::exception_ptr inner)
      : std::logic_error(text), inner_(std::move(inner)) {}
  std::exception_ptr Inner() const { return inner_; }

 private:
  std::exception_ptr inner_;
};
}  // namespace

// Used for both the device check and the real configuration, so the encoder is looked up with the
// same kind of format it will run with.
MediaFormat OpusAudioEncoder::CreateFormat(int bitRate) {
  auto format = MediaFormat::CreateAudioFormat(MediaFormat::MimeOpus, 48000, 2);
  format.SetInteger(MediaFormat::KeyBitRate, bitRate);
  format.SetInteger(MediaFormat::KeyPcmEncoding, MediaFormat::EncodingPcm16Bit);
  format.SetInteger(MediaFormat::KeyMaxInputSize, BlockBytes);
  return format;
}

std::optional<QString> OpusAudioEncoder::GetUnavailableReason() {
  // Two first callers at once: one computes, the other waits for its answer.
  static std::once_flag once;
  // Empty means encoding is available. The answer is kept for the process, including a failure of
  // the codec list, which is not tried again.
  static std::optional<QString> reason;
  std::call_once(once, [] {
    if (android::Device::Profile().apiLevel < EncoderApiLevel) {
      reason = QStringLiteral("Opus encoding needs Android 10 or later");
      return;
    }
    try {
      const android::MediaCodecList list(android::MediaCodecList::RegularCodecs);
      const std::string name = list.FindEncoderForFormat(CreateFormat(64000));
      if (name.empty()) reason = kNoEncoder;
      log::Info(log::AppTag, "Opus encoder: ", name.empty() ? std::string("(none)") : name);
    } catch (const std::exception& error) {
      reason = QStringLiteral("the codec list failed (%1); no Opus encoding").arg(QString::fromUtf8(error.what()));
    }
  });
  return reason;
}

// Rounds and clamps before the cast, because converting an out-of-range value to an integer is
// undefined. 1.5 scales to 49150.5 and becomes 32767, negative infinity becomes -32768, and NaN
// becomes silence.
std::int16_t OpusAudioEncoder::ToPcm(float sample) {
  if (std::isnan(sample)) return 0;
  const double scaled = std::nearbyint(static_cast<double>(sample) * 32767.0);  // infinities stay infinite
  if (scaled <= -32768.0) return -32768;
  if (scaled >= 32767.0) return 32767;
  return static_cast<std::int16_t>(scaled);
}

OpusAudioEncoder::OpusAudioEncoder(int bitRate) : pcm_(BlockSamples) {
  if (auto reason = GetUnavailableReason()) throw std::logic_error(reason->toStdString());
  codec_ = MediaCodec::CreateEncoderByType(MediaFormat::MimeOpus);
  if (!codec_) throw std::logic_error(kNoEncoder.toStdString());
  try {
    codec_->Configure(CreateFormat(bitRate), nullptr, MediaCodec::ConfigureFlagEncode);
    codec_->Start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the codec has to be released here.
    codec_->Release();
    codec_.reset();
    throw;
  }
  log::Info(log::AppTag, "Opus encoder ", codec_->GetName(), " running at ", bitRate / 1000, " kbit/s");
}

OpusAudioEncoder::~OpusAudioEncoder() { Dispose(); }

std::vector<QByteArray> OpusAudioEncoder::Encode(std::span<const float> samples) {
  if (disposed_) throw brennix::media::ObjectDisposedError("OpusAudioEncoder");
  // The block size is exact: a shorter or longer block is refused, not padded or cut.
  if (samples.size() != BlockSamples)
    throw std::invalid_argument("samples: received " + std::to_string(samples.size()) + " samples, expected " +
                                std::to_string(BlockSamples) + " per block");
  for (std::size_t i = 0; i < samples.size(); ++i) pcm_[i] = ToPcm(samples[i]);
  try {
    const int index = codec_->DequeueInputBuffer(InputTimeoutUs);
    // Without a free input buffer this block is not queued and the time does not advance, but
    // finished packets are still collected.
    if (index >= 0) {
      auto buffer = codec_->GetInputBuffer(index);
      const std::size_t n = std::min<std::size_t>(BlockBytes, buffer.size());
      std::memset(buffer.data(), 0, buffer.size());
      std::memcpy(buffer.data(), pcm_.data(), n);
      codec_->QueueInputBuffer(index, 0, static_cast<int>(n), presentationUs_, 0);
      // One block lasts 20 ms, so the times run 0, 20000, 40000 and so on, counting queued blocks
      // only.
      presentationUs_ += 20000;
    }
    return DrainOutput();
  } catch (const IllegalStateException& error) {
    // Callers see an ordinary logic_error, while the platform exception travels inside it.
    throw EncoderFailure(std::string("Opus encoding failed: ") + error.what(), std::current_exception());
  }
}

std::vector<QByteArray> OpusAudioEncoder::DrainOutput() {
  std::vector<QByteArray> packets;
  packets.reserve(1);
  for (;;) {
    // A timeout of zero keeps Encode from waiting for output; a packet that is not ready is picked
    // up by a later call.
    const int index = codec_->DequeueOutputBuffer(info_, 0);
    if (index >= 0) {
      auto buffer = codec_->GetOutputBuffer(index);
      // Codec configuration buffers hold setup data, not audio, so they are released without
      // becoming packets.
      if (info_.size > 0 && !(info_.flags & MediaCodec::BufferFlagCodecConfig) && info_.offset >= 0 &&
          static_cast<std::size_t>(info_.offset) + static_cast<std::size_t>(info_.size) <= buffer.size())
        packets.emplace_back(reinterpret_cast<const char*>(buffer.data()) + info_.offset, info_.size);
      codec_->ReleaseOutputBuffer(index, false);
    } else if (index != MediaCodec::InfoOutputFormatChanged) {
      return packets;
    }
  }
}

void OpusAudioEncoder::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  StopAndRelease(codec_);
}

}  // namespace brennix::app::media
