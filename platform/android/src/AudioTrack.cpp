#include "brennix/android/AudioTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/AudioRecord.h"

namespace brennix::android {

namespace {
// A low-latency output period: the platform's minimum is two of them.
constexpr int kMinimumFrames = 960;
}  // namespace

std::int16_t FloatToPcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float clamped = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::nearbyint(clamped * 32767.0f));
}

int AudioFormat::ChannelCount() const {
  switch (channelMask) {
    case ChannelOutMono:
    case ChannelInMono: return 1;
    case ChannelOutStereo: return 2;
    default: return 0;
  }
}

int AudioFormat::BytesPerFrame() const {
  const int sampleBytes = encoding == EncodingPcmFloat ? 4 : encoding == EncodingPcm16Bit ? 2 : 0;
  return sampleBytes * ChannelCount();
}

int AudioTrack::GetMinBufferSize(int sampleRate, int channelMask, int encoding) {
  AudioFormat format{encoding, sampleRate, channelMask};
  if (sampleRate < 4000 || sampleRate > 192000 || format.BytesPerFrame() == 0) return ErrorBadValue;
  return kMinimumFrames * format.BytesPerFrame() * sampleRate / 48000;
}

std::unique_ptr<AudioTrack> AudioTrack::Builder::Build() const {
  if (format_.BytesPerFrame() == 0 || format_.sampleRate < 4000 || format_.sampleRate > 192000)
    throw std::invalid_argument("unsupported audio format");
  if (transferMode_ != ModeStream && transferMode_ != ModeStatic) throw std::invalid_argument("unknown transfer mode");
  const int minimum = GetMinBufferSize(format_.sampleRate, format_.channelMask, format_.encoding);
  const int bytes = bufferBytes_ > 0 ? bufferBytes_ : minimum;
  if (transferMode_ == ModeStream && bytes < format_.BytesPerFrame()) throw std::invalid_argument("buffer too small");
  const int frames = bytes / format_.BytesPerFrame();
  // A static track's clip lives in the track; its device buffer is a normal one.
  const int sinkFrames = transferMode_ == ModeStatic ? std::max(minimum / format_.BytesPerFrame() * 2, 1920) : frames;
  auto sink = AudioDevices::OpenSink(format_.sampleRate, format_.ChannelCount(), sinkFrames);
  if (!sink) throw std::runtime_error("no audio output device");
  return std::unique_ptr<AudioTrack>(
      new AudioTrack(std::move(sink), attributes_, format_, transferMode_, performanceMode_, bytes));
}

AudioTrack::AudioTrack(std::unique_ptr<AudioSink> sink, AudioAttributes attributes, AudioFormat format, int mode,
                       int performanceMode, int bufferBytes)
    : sink_(std::move(sink)), attributes_(attributes), format_(format), mode_(mode), performanceMode_(performanceMode) {
  if (mode_ == ModeStatic) {
    clip_.resize(static_cast<std::size_t>(bufferBytes / format_.BytesPerFrame() * format_.ChannelCount()));
    state_ = StateNoStaticData;
  }
}

AudioTrack::~AudioTrack() { Release(); }

void AudioTrack::Play() {
  if (state_ != StateInitialized) throw std::logic_error("play() called on an uninitialized track");
  sink_->Play();
  playState_ = PlayStatePlaying;
  if (mode_ == ModeStatic) PlayClip();
}

void AudioTrack::Pause() {
  if (state_ == StateUninitialized) throw std::logic_error("pause() called on an uninitialized track");
  sink_->Pause();
  playState_ = PlayStatePaused;
}

void AudioTrack::Stop() {
  if (state_ == StateUninitialized) throw std::logic_error("stop() called on an uninitialized track");
  StopClip();
  sink_->Stop();
  playState_ = PlayStateStopped;
}

void AudioTrack::Flush() {
  if (playState_ == PlayStatePlaying) return;
  sink_->Stop();
}

void AudioTrack::Release() {
  if (state_ == StateUninitialized) return;
  StopClip();
  sink_->Stop();
  playState_ = PlayStateStopped;
  state_ = StateUninitialized;
}

void AudioTrack::PlayClip() {
  StopClip();
  clipStop_ = false;
  clipThread_ = std::thread([this] {
    const int channels = format_.ChannelCount();
    const int total = static_cast<int>(clipFilled_ / static_cast<std::size_t>(channels));
    int done = 0;
    while (!clipStop_.load() && done < total) {
      const int chunk = std::min(960, total - done);
      const int n = sink_->Write(clip_.data() + static_cast<std::ptrdiff_t>(done) * channels, chunk, true);
      if (n <= 0) break;
      done += n;
    }
  });
}

void AudioTrack::StopClip() {
  if (!clipThread_.joinable()) return;
  clipStop_ = true;
  sink_->Stop();
  clipThread_.join();
}

int AudioTrack::ReloadStaticData() {
  if (mode_ != ModeStatic || state_ == StateUninitialized) return ErrorInvalidOperation;
  StopClip();
  sink_->Stop();
  playState_ = PlayStateStopped;
  return Success;
}

int AudioTrack::WriteFrames(const std::int16_t* samples, int count, bool blocking) {
  const int channels = format_.ChannelCount();
  if (mode_ == ModeStatic) {
    const std::size_t room = clip_.size() - clipFilled_;
    const std::size_t n = std::min(room, static_cast<std::size_t>(count));
    std::memcpy(clip_.data() + clipFilled_, samples, n * sizeof(std::int16_t));
    clipFilled_ += n;
    state_ = StateInitialized;
    return static_cast<int>(n);
  }
  const int frames = count / channels;
  const int written = sink_->Write(samples, frames, blocking);
  if (written > 0) FeedPlayedAudio(samples, written, channels, format_.sampleRate);
  return written < 0 ? written : written * channels;
}

int AudioTrack::Write(std::span<const std::int16_t> samples, int mode) {
  if (state_ == StateUninitialized) return ErrorInvalidOperation;
  if (mode != WriteBlocking && mode != WriteNonBlocking) return ErrorBadValue;
  if (format_.encoding != AudioFormat::EncodingPcm16Bit) return ErrorInvalidOperation;
  return WriteFrames(samples.data(), static_cast<int>(samples.size()), mode == WriteBlocking);
}

int AudioTrack::Write(std::span<const float> samples, int mode) {
  if (state_ == StateUninitialized) return ErrorInvalidOperation;
  if (mode != WriteBlocking && mode != WriteNonBlocking) return ErrorBadValue;
  if (format_.encoding != AudioFormat::EncodingPcmFloat) return ErrorInvalidOperation;
  conversion_.resize(samples.size());
  std::transform(samples.begin(), samples.end(), conversion_.begin(), FloatToPcm16);
  return WriteFrames(conversion_.data(), static_cast<int>(conversion_.size()), mode == WriteBlocking);
}

int AudioTrack::Write(std::span<const std::uint8_t> bytes, int mode, std::int64_t timestampNs) {
  if (state_ == StateUninitialized) return ErrorInvalidOperation;
  if ((attributes_.flags & AudioAttributes::FlagHwAvSync) == 0 || timestampNs < 0) return ErrorInvalidOperation;
  if (format_.encoding != AudioFormat::EncodingPcm16Bit || bytes.size() % 2 != 0) return ErrorBadValue;
  conversion_.resize(bytes.size() / 2);
  std::memcpy(conversion_.data(), bytes.data(), bytes.size());
  const int samples = WriteFrames(conversion_.data(), static_cast<int>(conversion_.size()), mode == WriteBlocking);
  return samples < 0 ? samples : samples * 2;
}

int AudioTrack::GetBufferCapacityInFrames() const {
  if (mode_ == ModeStatic) return static_cast<int>(clip_.size()) / std::max(1, format_.ChannelCount());
  return sink_->CapacityFrames();
}

int AudioTrack::GetBufferSizeInFrames() const { return sink_->BufferFrames(); }

int AudioTrack::SetBufferSizeInFrames(int frames) {
  if (state_ == StateUninitialized || mode_ == ModeStatic) return ErrorInvalidOperation;
  if (frames < 0) return ErrorBadValue;
  return sink_->SetBufferFrames(std::max(frames, 1));
}

int AudioTrack::GetUnderrunCount() const { return sink_->Underruns(); }

std::int64_t AudioTrack::GetPlaybackHeadPosition() const { return sink_->PlayedFrames(); }

bool AudioTrack::GetTimestamp(AudioTimestamp& timestamp) const {
  std::int64_t frames = 0, nanoTime = 0;
  if (state_ == StateUninitialized || !sink_->Timestamp(frames, nanoTime)) return false;
  timestamp.framePosition = frames;
  timestamp.nanoTime = nanoTime;
  return true;
}

std::optional<AudioDeviceInfo> AudioTrack::GetRoutedDevice() const {
  if (playState_ != PlayStatePlaying) return std::nullopt;
  return AudioDeviceInfo{sink_->DeviceName(), sink_->DeviceType()};
}

}  // namespace brennix::android
