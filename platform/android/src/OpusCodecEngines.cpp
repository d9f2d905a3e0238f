// Opus behind the framework codec: the decoder gives 48 kHz PCM (16-bit, or
// float when the format asks for it), the encoder takes 16-bit PCM and gives
// one packet per 20 ms, after a codec-configuration buffer holding the
// identification header, as the platform's encoder does.
#include <opus/opus.h>

#include <cstring>

#include "CodecEngine.h"

namespace brennix::android {
namespace {

constexpr int kRate = 48000;
constexpr int kMaxFrames = 5760;  // 120 ms, the longest Opus packet

// Builds the 19-byte header, in which only the channel count varies.
std::vector<std::uint8_t> IdentificationHeader(int channels) {
  std::vector<std::uint8_t> head = {'O', 'p', 'u',  's',  'H', 'e', 'a', 'd', 1, static_cast<std::uint8_t>(channels),
                                    0,   0,   0x80, 0xBB, 0,   0,   0,   0,   0};
  return head;
}

// Turns each input packet into at most one PCM output. Configure must succeed before Process may
// use the decoder.
class OpusDecoderEngine final : public SyncCodecEngine {
 public:
  ~OpusDecoderEngine() override {
    if (decoder_) opus_decoder_destroy(decoder_);
  }

  void Configure(const MediaFormat& format, std::shared_ptr<Surface>, bool encoder) override {
    if (encoder) throw CodecException("an Opus decoder cannot encode", -38);
    // A format that names no channel count is taken as stereo, and one that names no rate as 48
    // kHz. Other values are refused before a decoder is created.
    channels_ = format.GetInteger(MediaFormat::KeyChannelCount, 2);
    if (channels_ != 1 && channels_ != 2) throw CodecException("unsupported channel count", -22);
    if (format.GetInteger(MediaFormat::KeySampleRate, kRate) != kRate) throw CodecException("unsupported rate", -22);
    float_ =
        format.GetInteger(MediaFormat::KeyPcmEncoding, MediaFormat::EncodingPcm16Bit) == MediaFormat::EncodingPcmFloat;
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(kRate, channels_, &error);
    if (error != OPUS_OK || !decoder_) throw CodecException("Opus decoder could not be made", error);
    SetInputCapacity(static_cast<std::size_t>(format.GetInteger(MediaFormat::KeyMaxInputSize, 8192)));
    outputFormat_ = MediaFormat::CreateAudioFormat(MediaFormat::MimeOpus, kRate, channels_);
    // The helper was given the Opus mime type, but what comes out is PCM, so the type is replaced.
    outputFormat_.SetString(MediaFormat::KeyMime, "audio/raw");
    outputFormat_.SetInteger(MediaFormat::KeyPcmEncoding,
                             float_ ? MediaFormat::EncodingPcmFloat : MediaFormat::EncodingPcm16Bit);
  }

 protected:
  void Process(std::span<const std::uint8_t> input, std::int64_t ptsUs, int flags) override {
    // A configuration buffer holds a header and not audio. Empty input is skipped too, since Opus
    // would take a zero length as a lost packet and make up sound for it.
    if (input.empty() || (flags & MediaCodec::BufferFlagCodecConfig)) return;
    Output output;
    output.ptsUs = ptsUs;
    const std::size_t sampleSize = float_ ? sizeof(float) : sizeof(opus_int16);
    // The length of a packet is not known beforehand, so there is room for the longest one: 23040
    // bytes for 16-bit stereo. After decoding it is cut to the real length, which for 20 ms is 960
    // frames or 3840 bytes.
    output.data.resize(static_cast<std::size_t>(kMaxFrames * channels_) * sampleSize);
    const int frames = float_ ? opus_decode_float(decoder_, input.data(), static_cast<opus_int32>(input.size()),
                                                  reinterpret_cast<float*>(output.data.data()), kMaxFrames, 0)
                              : opus_decode(decoder_, input.data(), static_cast<opus_int32>(input.size()),
                                            reinterpret_cast<opus_int16*>(output.data.data()), kMaxFrames, 0);
    if (frames < 0) return;  // a corrupt packet yields nothing, as the platform's decoder does
    output.data.resize(static_cast<std::size_t>(frames * channels_) * sampleSize);
    Emit(std::move(output));
  }
  void Reset() override {
    // Forgets the signal history, so sound from before a flush does not colour what follows. Rate
    // and channels stay as configured.
    if (decoder_) opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
  }

 private:
  OpusDecoder* decoder_ = nullptr;
  int channels_ = 2;
  bool float_ = false;
};

// Input buffers need not match the packet size. Samples gather in pending_, whole blocks are
// encoded, and the rest waits for the next input.
class OpusEncoderEngine final : public SyncCodecEngine {
 public:
  ~OpusEncoderEngine() override {
    if (encoder_) opus_encoder_destroy(encoder_);
  }

  void Configure(const MediaFormat& format, std::shared_ptr<Surface>, bool encoder) override {
    if (!encoder) throw CodecException("an Opus encoder must be configured to encode", -38);
    channels_ = format.GetInteger(MediaFormat::KeyChannelCount, 2);
    if (channels_ != 1 && channels_ != 2) throw CodecException("unsupported channel count", -22);
    if (format.GetInteger(MediaFormat::KeySampleRate, kRate) != kRate) throw CodecException("unsupported rate", -22);
    // Process reads the input bytes as 16-bit samples, so any other encoding must be turned away
    // here.
    if (format.GetInteger(MediaFormat::KeyPcmEncoding, MediaFormat::EncodingPcm16Bit) != MediaFormat::EncodingPcm16Bit)
      throw CodecException("the Opus encoder takes 16-bit PCM", -22);
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(kRate, channels_, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !encoder_) throw CodecException("Opus encoder could not be made", error);
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(format.GetInteger(MediaFormat::KeyBitRate, 64000)));
    SetInputCapacity(static_cast<std::size_t>(format.GetInteger(MediaFormat::KeyMaxInputSize, 3840 * 2)));
    outputFormat_ = MediaFormat::CreateAudioFormat(MediaFormat::MimeOpus, kRate, channels_);
    headerPending_ = true;
  }

 protected:
  void Process(std::span<const std::uint8_t> input, std::int64_t ptsUs, int) override {
    // The header goes out with the first input, ahead of any packet, even if that input is too
    // short to fill a block.
    if (headerPending_) {
      headerPending_ = false;
      Emit(Output{IdentificationHeader(channels_), 0, MediaCodec::BufferFlagCodecConfig});
    }
    const std::size_t samples = input.size() / sizeof(opus_int16);
    // The input's time is taken only when nothing is left over. Otherwise the oldest waiting
    // sample came from an earlier buffer, and its time is already being carried on.
    if (pending_.empty()) pendingPtsUs_ = ptsUs;
    const auto* pcm = reinterpret_cast<const opus_int16*>(input.data());
    pending_.insert(pending_.end(), pcm, pcm + samples);
    // 960 frames are 20 ms at 48 kHz. Samples are interleaved, so a stereo block holds 1920
    // values.
    const std::size_t block = static_cast<std::size_t>(960 * channels_);
    std::size_t used = 0;
    // Used marks how far the blocks have been read, so the vector is shifted once at the end and
    // not after every packet. For example, 1000 mono samples give one packet and leave 40.
    while (pending_.size() - used >= block) {
      Output output;
      output.data.resize(1500);
      const int bytes = opus_encode(encoder_, pending_.data() + used, 960, output.data.data(),
                                    static_cast<opus_int32>(output.data.size()));
      used += block;
      if (bytes < 0) continue;
      output.data.resize(static_cast<std::size_t>(bytes));
      output.ptsUs = pendingPtsUs_;
      // Each packet starts 20000 microseconds after the one before, so a block made partly of
      // left-over samples still gets the time of its first sample.
      pendingPtsUs_ += 20000;
      Emit(std::move(output));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }
  void Reset() override {
    // Dropping the left-over samples also makes the next input set the timestamp afresh.
    pending_.clear();
    if (encoder_) opus_encoder_ctl(encoder_, OPUS_RESET_STATE);
  }

 private:
  OpusEncoder* encoder_ = nullptr;
  int channels_ = 2;
  bool headerPending_ = true;
  // Interleaved samples not encoded yet. Between calls to Process it holds less than one block.
  std::vector<opus_int16> pending_;
  // Presentation time of the first sample in pending_, in microseconds.
  std::int64_t pendingPtsUs_ = 0;
};

}  // namespace

std::unique_ptr<CodecEngine> MakeOpusDecoderEngine() { return std::make_unique<OpusDecoderEngine>(); }
std::unique_ptr<CodecEngine> MakeOpusEncoderEngine() { return std::make_unique<OpusEncoderEngine>(); }

}  // namespace brennix::android
