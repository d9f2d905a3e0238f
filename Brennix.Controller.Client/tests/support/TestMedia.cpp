/*
 * Supplies working media parts for tests: a libavcodec video decoder, an Opus decoder and encoder,
 * an audio output that consumes the playback buffer and a capture source that generates a tone.
 * InstallTestMedia puts factories for the decoders and the output into ClientPlatformHooks, and
 * the objects they make report into shared atomic counters. The output and the capture each run
 * one thread, governed by stop_: Start ends any earlier thread first, and Stop joins it.
 */
#include "TestMedia.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <opus/opus.h>

#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/media/MediaFrames.h"
#include "brennix/media/VideoBitstream.h"

namespace brennix::client::testing {

FfmpegVideoDecoder::FfmpegVideoDecoder(const std::string& codecId, std::shared_ptr<DecoderCounters> counters,
                                       media::PictureSize bound)
    : counters_(std::move(counters)) {
  codecKind_ = ClientPlatformHooks::GetVideoCodecKind(codecId);
  // Any kind other than HEVC or AV1 is decoded as H.264.
  const AVCodecID id = codecKind_ == CodecKindHevc  ? AV_CODEC_ID_HEVC
                       : codecKind_ == CodecKindAv1 ? AV_CODEC_ID_AV1
                                                    : AV_CODEC_ID_H264;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) throw std::runtime_error("no decoder for " + codecId);
  context_ = avcodec_alloc_context3(codec);
  // Slice threads decode one picture on several cores without holding frames back.
  context_->thread_type = FF_THREAD_SLICE;
  // Threading, low delay and the pixel bound have to be in place before avcodec_open2, which sets
  // the decoder up from them.
  context_->thread_count = 4;
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // No picture larger than the stream announced is allocated (checked on every
  // size the decoder sets, and by the AV1 decoder at opening).
  if (const auto largest = media::VideoBitstream::AllocationBound(bound); largest.Width > 0)
    context_->max_pixels = std::int64_t{largest.Width} * largest.Height;
  if (avcodec_open2(context_, codec, nullptr) < 0) throw std::runtime_error("cannot open decoder");
  frame_ = av_frame_alloc();
  latest_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  // Reached only once the codec is open, so a failed construction is not counted. The mutex guards
  // the codecs list, which decoders sharing these counters append to.
  counters_->decodersMade.fetch_add(1);
  std::lock_guard lock(counters_->mutex);
  counters_->codecs.push_back(codecId);
}

FfmpegVideoDecoder::~FfmpegVideoDecoder() { Dispose(); }

// Returns how many pictures this packet yielded. A packet the decoder refuses is not an error: the
// result is 0 and the previous picture stays the latest.
int FfmpegVideoDecoder::Feed(std::span<const std::uint8_t> packet) {
  if (disposed_) throw media::ObjectDisposedError("FfmpegVideoDecoder");
  // fetch_add gives the old value, so only the first packet among all decoders sharing these
  // counters is examined.
  if (counters_->packets.fetch_add(1) == 0) {
    counters_->firstPacketWasKey.store(media::VideoBitstream::IsKeyFrame(codecKind_, packet));
  }
  // The packet gets its own buffer because libavcodec needs padding past the end of the data,
  // which the caller's span does not promise.
  av_new_packet(packet_, static_cast<int>(packet.size()));
  std::memcpy(packet_->data, packet.data(), packet.size());
  int frames = 0;
  if (avcodec_send_packet(context_, packet_) >= 0) {
    while (avcodec_receive_frame(context_, frame_) >= 0) {
      // av_frame_move_ref overwrites its destination without releasing it, so the old picture has
      // to be dropped first or its buffers would leak.
      av_frame_unref(latest_);
      av_frame_move_ref(latest_, frame_);
      width_ = latest_->width;
      height_ = latest_->height;
      ++frames;
    }
  }
  av_packet_unref(packet_);
  // The coded size can exceed the visible one: H.264 at 1920x1080 is coded as 1920x1088, or
  // 2088960 pixels.
  const std::int64_t coded = std::int64_t{context_->coded_width} * context_->coded_height;
  // An atomic maximum. When another decoder stores a value in between, the failed exchange reloads
  // seen and the loop compares again: with coded 100 and seen going from 80 to 120, it ends
  // without storing.
  for (auto seen = counters_->largestCodedPixels.load(); coded > seen;) {
    if (counters_->largestCodedPixels.compare_exchange_weak(seen, coded)) break;
  }
  counters_->frames.fetch_add(frames);
  counters_->lastWidth.store(width_);
  counters_->lastHeight.store(height_);
  return frames;
}

void FfmpegVideoDecoder::CopyLatestFrame(std::span<std::uint8_t> destination, int destinationStride) {
  // With no picture yet, or after Dispose, the destination is left untouched.
  if (disposed_ || !latest_->data[0]) return;
  const int h = latest_->height;
  const auto plane = [&](int i, int rows) {
    return std::span<const std::uint8_t>(latest_->data[i], static_cast<std::size_t>(latest_->linesize[i]) * rows);
  };
  // Chroma planes have half the rows, rounded up so that an odd height keeps its last line: 1081
  // rows give 541.
  media::MediaFrames::CopyYuvPlanes(plane(0, h), latest_->linesize[0], plane(1, (h + 1) / 2), plane(2, (h + 1) / 2),
                                    latest_->linesize[1], 1, latest_->width, h, destination, destinationStride);
}

bool FfmpegVideoDecoder::CopyLatestFrameSampled(std::span<std::uint8_t> destination, int destinationStride, int width,
                                                int height) {
  // Returns true here as well, so the result does not tell the caller whether anything was
  // written.
  if (disposed_ || !latest_->data[0]) return true;
  const int h = latest_->height;
  const auto plane = [&](int i, int rows) {
    return std::span<const std::uint8_t>(latest_->data[i], static_cast<std::size_t>(latest_->linesize[i]) * rows);
  };
  media::MediaFrames::SampleYuvPlanes(plane(0, h), latest_->linesize[0], plane(1, (h + 1) / 2), plane(2, (h + 1) / 2),
                                      latest_->linesize[1], 1, latest_->width, h, destination, destinationStride, width,
                                      height);
  return true;
}

// May run more than once, since the destructor calls it after an explicit Dispose.
void FfmpegVideoDecoder::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  av_frame_free(&latest_);
  avcodec_free_context(&context_);
}

OpusTestDecoder::OpusTestDecoder() {
  int error = 0;
  decoder_ = opus_decoder_create(48000, 2, &error);
  if (!decoder_) throw std::runtime_error("no Opus decoder");
}
OpusTestDecoder::~OpusTestDecoder() { opus_decoder_destroy(decoder_); }
std::vector<float> OpusTestDecoder::DecodeToArray(std::span<const std::uint8_t> packet) {
  // 5760 samples per channel are 120 ms at 48 kHz, the longest Opus packet, times two channels. A
  // 20 ms packet returns n = 960 and leaves 1920 floats.
  std::vector<float> pcm(5760 * 2);
  const int n = opus_decode_float(decoder_, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(), 5760, 0);
  if (n < 0) throw std::runtime_error("Opus decode failed");
  pcm.resize(static_cast<std::size_t>(n) * 2);
  return pcm;
}
// The sink runs on the caller's thread before this returns; if decoding throws, it is not called.
void OpusTestDecoder::DecodeWithSink(std::int32_t sequence, std::span<const std::uint8_t> packet,
                                     const std::function<void(std::int32_t, std::vector<float>)>& sink) {
  sink(sequence, DecodeToArray(packet));
}

OpusTestEncoder::OpusTestEncoder() {
  int error = 0;
  encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &error);
  if (!encoder_) throw std::runtime_error("no Opus encoder");
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(64000));
}
OpusTestEncoder::~OpusTestEncoder() { opus_encoder_destroy(encoder_); }
std::vector<QByteArray> OpusTestEncoder::Encode(std::span<const float> samples) {
  // 1920 interleaved values are 960 per channel, one 20 ms stereo frame.
  if (samples.size() != 1920) throw std::invalid_argument("the encoder takes 1920 samples");
  unsigned char out[1500];
  const int n = opus_encode_float(encoder_, samples.data(), 960, out, sizeof out);
  if (n < 0) throw std::runtime_error("Opus encode failed");
  return {QByteArray(reinterpret_cast<const char*>(out), n)};
}

void DrainingAudioOutput::Start(std::shared_ptr<core::AudioPlaybackBuffer> source) {
  // Assigning to a std::thread that is still joinable terminates the program, so the old thread is
  // joined first.
  Stop();
  stop_ = false;
  counters_->started.fetch_add(1);
  // The captured source keeps the playback buffer alive while the thread reads it.
  thread_ = std::thread([this, source] {
    std::vector<float> frame(1920);
    while (!stop_.load()) {
      source->Read(frame);
      counters_->reads.fetch_add(1);
      float peak = 0;
      for (float s : frame) peak = std::max(peak, std::fabs(s));
      // Reads that return silence raise only the reads counter, so a test can tell sound from mere
      // draining.
      if (peak > 0.01f) counters_->audibleReads.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

void DrainingAudioOutput::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ToneCapture::Start(FrameSink frames, ErrorSink errors) {
  // Checked before Stop, so a rejected call leaves a running capture alone.
  if (!frames || !errors) throw std::invalid_argument("both sinks are required");
  Stop();
  stop_ = false;
  if (starts_) starts_->fetch_add(1);
  thread_ = std::thread([this, frames = std::move(frames)] {
    std::vector<float> block(static_cast<std::size_t>(blockSamples_));
    double phase = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      for (auto& s : block) {
        s = 0.3f * static_cast<float>(std::sin(phase));
        // The phase carries over from block to block, so the tone has no jump at the seams.
        phase += 2 * M_PI * 440.0 / 48000.0;
      }
      frames(block);
      // Advancing a fixed schedule keeps the sink's running time from adding up as drift. 480
      // samples give 10000 microseconds.
      next += std::chrono::microseconds(blockSamples_ * 1000000 / 48000);
      std::this_thread::sleep_until(next);
    }
  });
}

// Waits for a sink call in progress, so it must not be called from within the sink.
void ToneCapture::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

InstalledMedia InstallTestMedia(std::vector<std::string> codecs) {
  InstalledMedia media;
  auto list = std::make_shared<const std::vector<std::string>>(std::move(codecs));
  ClientPlatformHooks::SupportedVideoCodecs = [list] { return list; };
  // The factories hold their own references to the counters, which therefore outlive the returned
  // struct. Another call installs new factories with fresh counters.
  auto video = media.video;
  ClientPlatformHooks::VideoDecoderFactory = [video](const std::string& codecId, media::PictureSize announced) {
    return std::make_unique<FfmpegVideoDecoder>(codecId, video, announced);
  };
  ClientPlatformHooks::AudioDecoderFactory = [] { return std::make_unique<OpusTestDecoder>(); };
  auto audio = media.audio;
  ClientPlatformHooks::AudioOutputFactory = [audio](const ClientLogger&) {
    return std::make_unique<DrainingAudioOutput>(audio);
  };
  return media;
}

}  // namespace brennix::client::testing
