/*
 * Decodes Opus packets to interleaved stereo float samples through the platform codec and hands
 * them to a sink together with their sequence number. Each call queues one packet and then drains
 * whatever output is ready, so one call may deliver nothing or several buffers. Presentation times
 * link an output to the packet it came from, through a queue of pending entries. When the codec
 * throws, it is replaced by a new one; if that fails too, the decoder reports a fault and ignores
 * later packets.
 */
#include "brennix/app/media/OpusAudioDecoder.h"

#include <cstring>
#include <stdexcept>

#include "CodecSupport.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/media/IVideoDecoder.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

using android::MediaCodec;
using android::MediaFormat;

namespace {
constexpr std::int64_t kStatisticsIntervalMs = 2000;

// Opus takes its pre-skip and seek pre-roll as 64-bit values in csd-1 and csd-2; eight zero bytes
// set both to none.
std::vector<std::uint8_t> ZeroCodecBuffer() { return std::vector<std::uint8_t>(8, 0); }
}  // namespace

std::vector<std::uint8_t> OpusAudioDecoder::BuildOpusHead() {
  // The identification header: version 1, two channels, no pre-skip, then the rate in
  // little-endian order, where 80 BB 00 00 is 0x0000BB80 or 48000, then zero gain and mapping
  // family 0.
  return {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0, 0x80, 0xBB, 0x00, 0x00, 0, 0, 0};
}

std::unique_ptr<MediaCodec> OpusAudioDecoder::CreateCodec() {
  auto codec = MediaCodec::CreateDecoderByType(MediaFormat::MimeOpus);
  if (!codec) throw std::logic_error("this device has no Opus decoder");
  try {
    auto format = MediaFormat::CreateAudioFormat(MediaFormat::MimeOpus, 48000, 2);
    format.SetByteBuffer("csd-0", BuildOpusHead());
    format.SetByteBuffer("csd-1", ZeroCodecBuffer());
    format.SetByteBuffer("csd-2", ZeroCodecBuffer());
    codec->Configure(format, nullptr, 0);
    codec->Start();
  } catch (...) {
    // A codec that was created but did not configure or start must still be released before the
    // error goes on.
    codec->Release();
    throw;
  }
  return codec;
}

OpusAudioDecoder::OpusAudioDecoder(brennix::Clock& clock) : clock_(clock), statisticsMs_(clock.NowMs()) {
  codec_ = CreateCodec();
}

OpusAudioDecoder::~OpusAudioDecoder() { Dispose(); }

// With entries 100 for sequence 7 and 200 for sequence 8, an output at 200 drops the first entry
// and returns 8. An output with no matching entry gets the sequence of the latest packet passed
// in.
std::int32_t OpusAudioDecoder::SequenceFor(std::int64_t ptsUs) {
  // The sequence travels with the presentation time, so an input that gave no
  // output shifts nothing: entries older than this output had none and go.
  while (!pending_.empty() && pending_.front().ptsUs < ptsUs) pending_.pop_front();
  if (!pending_.empty() && pending_.front().ptsUs == ptsUs) {
    const auto sequence = pending_.front().sequence;
    pending_.pop_front();
    return sequence;
  }
  return lastSequence_;
}

void OpusAudioDecoder::DecodeWithSink(std::int32_t sequence, std::span<const std::uint8_t> packet, const Sink& sink) {
  if (disposed_) throw brennix::media::ObjectDisposedError("OpusAudioDecoder");
  if (!sink) throw std::invalid_argument("sink");
  if (packet.empty() || !codec_ || faulted_) return;
  try {
    const std::int64_t now = clock_.NowMs();
    if (called_) {
      largestGapMs_ = std::max(largestGapMs_, now - lastCallMs_);
      // Unsigned subtraction survives wrap-around and turns a step backwards into a huge number,
      // which the upper limit rejects. Going from 5 to 8 gives a step of 3 and counts 2 lost; a
      // repeat gives 0 and counts none.
      const std::uint32_t step = static_cast<std::uint32_t>(sequence) - static_cast<std::uint32_t>(lastSequence_);
      if (step >= 2 && step < 1000) lost_ += step - 1;
    }
    called_ = true;
    lastCallMs_ = now;
    lastSequence_ = sequence;
    const bool queued = QueueInput(packet, sequence);
    DrainOutput(sink, queued);
  } catch (const std::exception& error) {
    log::Failure(log::AppTag, "Opus decode failed, resetting the codec", error);
    ResetAfterFailure();
  }
}

// Returns false when no input buffer comes free within the timeout. The packet is then not queued
// and the presentation time stays put, so pending entries still match what the codec holds.
bool OpusAudioDecoder::QueueInput(std::span<const std::uint8_t> packet, std::int32_t sequence) {
  const int index = codec_->DequeueInputBuffer(InputTimeoutUs);
  if (index < 0) return false;
  auto buffer = codec_->GetInputBuffer(index);
  const std::size_t n = std::min(packet.size(), buffer.size());
  std::memset(buffer.data(), 0, buffer.size());
  std::memcpy(buffer.data(), packet.data(), n);
  presentationUs_ += FrameDurationUs;
  codec_->QueueInputBuffer(index, 0, static_cast<int>(n), presentationUs_, 0);
  ++queuedPackets_;
  pending_.push_back({presentationUs_, sequence});
  while (pending_.size() > MaxPendingSequences) pending_.pop_front();
  return true;
}

void OpusAudioDecoder::DrainOutput(const Sink& sink, bool queued) {
  // Waits only if a packet was just queued, and stops waiting after the first delivery, so further
  // buffers are taken only if they are already there.
  std::int64_t wait = queued ? OutputTimeoutUs : 0;
  int delivered = 0;
  for (;;) {
    const int index = codec_->DequeueOutputBuffer(info_, wait);
    if (index >= 0) {
      auto buffer = codec_->GetOutputBuffer(index);
      std::vector<float> samples;
      // The range reported by the codec is checked against the buffer before use. A buffer that
      // fails the check is still released but delivers nothing.
      if (info_.offset >= 0 && info_.size > 0 &&
          static_cast<std::size_t>(info_.offset) + static_cast<std::size_t>(info_.size) <= buffer.size())
        samples =
            ConvertPcm(buffer.subspan(static_cast<std::size_t>(info_.offset), static_cast<std::size_t>(info_.size)),
                       channels_, floatOutput_);
      codec_->ReleaseOutputBuffer(index, false);
      ++outputBuffers_;
      if (!samples.empty()) {
        sink(SequenceFor(info_.presentationTimeUs), std::move(samples));
        ++delivered;
        wait = 0;
      }
    } else if (index == MediaCodec::InfoOutputFormatChanged) {
      // A format change comes before the output it describes, so channel count and sample type are
      // updated and the loop goes on.
      ApplyOutputFormat(codec_->GetOutputFormat());
    } else {
      break;
    }
  }
  if (delivered == 0) ++emptyDrains_;
  if (delivered > 1) ++multiDrains_;
  LogStatistics();
}

// Always yields two channels: 8 bytes of 16-bit stereo are 2 frames and give 4 floats. Mono is
// copied to both sides, channels beyond the second are ignored, and an incomplete last frame is
// dropped.
std::vector<float> OpusAudioDecoder::ConvertPcm(std::span<const std::uint8_t> pcm, int channels, bool floatOutput) {
  const int ch = std::max(1, channels);
  const std::size_t sampleSize = floatOutput ? 4 : 2;
  const std::size_t frames = pcm.size() / (static_cast<std::size_t>(ch) * sampleSize);
  std::vector<float> out;
  if (frames == 0) return out;
  out.resize(frames * 2);
  auto sampleAt = [&](std::size_t i) -> float {
    if (floatOutput) {
      float value;
      std::memcpy(&value, pcm.data() + i * 4, 4);
      return value;
    }
    std::int16_t value;
    std::memcpy(&value, pcm.data() + i * 2, 2);
    // Dividing by 32768 maps -32768 to exactly -1.0 and 16384 to 0.5.
    return static_cast<float>(value) / 32768.0f;
  };
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t base = i * static_cast<std::size_t>(ch);
    out[2 * i] = sampleAt(base);
    out[2 * i + 1] = ch > 1 ? sampleAt(base + 1) : out[2 * i];
  }
  return out;
}

void OpusAudioDecoder::ApplyOutputFormat(const MediaFormat& format) {
  if (auto channels = format.GetInteger(MediaFormat::KeyChannelCount)) channels_ = std::max(1, *channels);
  // A format that names no encoding means 16-bit samples.
  const int encoding = format.GetInteger(MediaFormat::KeyPcmEncoding, MediaFormat::EncodingPcm16Bit);
  floatOutput_ = encoding == MediaFormat::EncodingPcmFloat;
  log::Info(log::AppTag, "Opus output: ", channels_, " channels, ", floatOutput_ ? "float" : "16-bit", ", 48000 Hz");
}

void OpusAudioDecoder::LogStatistics() {
  const std::int64_t now = clock_.NowMs();
  if (now - statisticsMs_ < kStatisticsIntervalMs) return;
  log::Info(log::AppTag, "Opus ", codec_ ? codec_->GetName() : std::string("(none)"), ": queued ", queuedPackets_,
            ", outputs ", outputBuffers_, ", empty drains ", emptyDrains_, ", multi drains ", multiDrains_,
            ", largest gap ", static_cast<double>(largestGapMs_), " ms, lost ", lost_);
  // The counters cover one interval only, so they start again after each line.
  largestGapMs_ = lost_ = queuedPackets_ = outputBuffers_ = emptyDrains_ = multiDrains_ = 0;
  statisticsMs_ = now;
}

void OpusAudioDecoder::ResetAfterFailure() {
  // The old entries belong to packets the new codec will never see.
  pending_.clear();
  try {
    StopAndRelease(codec_);
    codec_ = CreateCodec();
  } catch (const std::exception& error) {
    // Set for good: later packets return early, so the fault is reported once and not for every
    // packet.
    faulted_ = true;
    codec_.reset();
    MediaFaults::Report(QStringLiteral("audio decoder"),
                        QStringLiteral("no Opus decoder after a reset (%1); host audio stays silent")
                            .arg(QString::fromUtf8(error.what())));
  }
}

std::vector<float> OpusAudioDecoder::DecodeToArray(std::span<const std::uint8_t> packet) {
  std::vector<std::vector<float>> parts;
  // Using the number after the last one keeps the loss count unchanged; the unsigned addition
  // avoids signed overflow at the largest value.
  const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(lastSequence_) + 1u);
  DecodeWithSink(next, packet,
                 [&parts](std::int32_t, std::vector<float> samples) { parts.push_back(std::move(samples)); });
  if (parts.empty()) return {};
  if (parts.size() == 1) return std::move(parts.front());
  std::vector<float> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void OpusAudioDecoder::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  StopAndRelease(codec_);
}

}  // namespace brennix::app::media
