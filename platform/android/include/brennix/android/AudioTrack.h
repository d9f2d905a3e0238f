#pragma once
// The framework audio track, streaming and static, on an audio device of the
// process: PulseAudio where a sound server runs, else a clocked null device
// that consumes samples at real-time pace (so buffer sizes, underruns,
// positions and timestamps behave as on hardware). Writes of 16-bit or float
// PCM; results are sample counts or the platform's negative error codes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brennix::android {

class AudioSink;

struct AudioAttributes {
  static constexpr int UsageMedia = 1;
  static constexpr int UsageGame = 14;
  static constexpr int ContentTypeMusic = 2;
  static constexpr int ContentTypeSonification = 4;
  static constexpr int FlagHwAvSync = 16;
  int usage = UsageMedia;
  int contentType = ContentTypeMusic;
  int flags = 0;
};

struct AudioFormat {
  static constexpr int EncodingPcm16Bit = 2;
  static constexpr int EncodingPcmFloat = 4;
  static constexpr int ChannelOutMono = 4;
  static constexpr int ChannelOutStereo = 12;
  static constexpr int ChannelInMono = 16;
  int encoding = EncodingPcm16Bit;
  int sampleRate = 48000;
  int channelMask = ChannelOutStereo;
  int ChannelCount() const;
  int BytesPerFrame() const;
};

struct AudioTimestamp {
  std::int64_t framePosition = 0;
  std::int64_t nanoTime = 0;  // CLOCK_MONOTONIC
};

struct AudioDeviceInfo {
  std::string productName;
  int type = 0;  // 2 built-in speaker, 8 Bluetooth A2DP, 18 telephony ...
};

class AudioTrack {
 public:
  static constexpr int ModeStatic = 0;
  static constexpr int ModeStream = 1;
  static constexpr int PerformanceModeNone = 0;
  static constexpr int PerformanceModeLowLatency = 1;
  static constexpr int StateUninitialized = 0;
  static constexpr int StateInitialized = 1;
  static constexpr int StateNoStaticData = 2;
  static constexpr int PlayStateStopped = 1;
  static constexpr int PlayStatePaused = 2;
  static constexpr int PlayStatePlaying = 3;
  static constexpr int WriteBlocking = 0;
  static constexpr int WriteNonBlocking = 1;
  static constexpr int Success = 0;
  static constexpr int Error = -1;
  static constexpr int ErrorBadValue = -2;
  static constexpr int ErrorInvalidOperation = -3;
  static constexpr int ErrorDeadObject = -6;

  class Builder {
   public:
    Builder& SetAudioAttributes(AudioAttributes attributes) {
      attributes_ = attributes;
      return *this;
    }
    Builder& SetAudioFormat(AudioFormat format) {
      format_ = format;
      return *this;
    }
    Builder& SetTransferMode(int mode) {
      transferMode_ = mode;
      return *this;
    }
    Builder& SetPerformanceMode(int mode) {
      performanceMode_ = mode;
      return *this;
    }
    Builder& SetBufferSizeInBytes(int bytes) {
      bufferBytes_ = bytes;
      return *this;
    }
    // Throws std::invalid_argument for a format or size the device cannot take,
    // std::runtime_error (unsupported operation) when no track can be made.
    std::unique_ptr<AudioTrack> Build() const;

   private:
    AudioAttributes attributes_;
    AudioFormat format_;
    int transferMode_ = ModeStream;
    int performanceMode_ = PerformanceModeNone;
    int bufferBytes_ = 0;
  };

  // Bytes; ErrorBadValue for parameters no device takes.
  static int GetMinBufferSize(int sampleRate, int channelMask, int encoding);

  ~AudioTrack();
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;

  int GetState() const { return state_.load(); }
  int GetPlayState() const { return playState_.load(); }
  int GetPerformanceMode() const { return performanceMode_; }
  const AudioAttributes& GetAudioAttributes() const { return attributes_; }
  int GetSampleRate() const { return format_.sampleRate; }
  int GetChannelCount() const { return format_.ChannelCount(); }

  // Throw IllegalStateException-like std::logic_error when uninitialised/released.
  void Play();
  void Pause();
  void Stop();
  void Flush();
  void Release();

  // Streaming: samples written (fewer when non-blocking, interrupted by stop,
  // or the device failed part-way), or a negative error. Static: copies into
  // the clip until it is full.
  int Write(std::span<const std::int16_t> samples, int mode = WriteBlocking);
  int Write(std::span<const float> samples, int mode);
  // The hardware-synchronised form: bytes of 16-bit PCM with a presentation time.
  int Write(std::span<const std::uint8_t> bytes, int mode, std::int64_t timestampNs);
  // Static mode: rewinds the clip so that Play starts it again.
  int ReloadStaticData();

  int GetBufferCapacityInFrames() const;
  int GetBufferSizeInFrames() const;
  // The size the device chose (clamped to the capacity), or a negative error.
  int SetBufferSizeInFrames(int frames);
  int GetUnderrunCount() const;
  std::int64_t GetPlaybackHeadPosition() const;
  bool GetTimestamp(AudioTimestamp& timestamp) const;
  std::optional<AudioDeviceInfo> GetRoutedDevice() const;

 private:
  AudioTrack(std::unique_ptr<AudioSink> sink, AudioAttributes attributes, AudioFormat format, int mode,
             int performanceMode, int bufferBytes);
  int WriteFrames(const std::int16_t* samples, int count, bool blocking);
  void PlayClip();
  void StopClip();

  std::unique_ptr<AudioSink> sink_;
  AudioAttributes attributes_;
  AudioFormat format_;
  int mode_;
  int performanceMode_;
  std::atomic<int> state_{StateInitialized};
  std::atomic<int> playState_{PlayStateStopped};
  std::vector<std::int16_t> conversion_;
  // Static mode: the clip and the thread that streams it into the device.
  std::vector<std::int16_t> clip_;
  std::size_t clipFilled_ = 0;
  std::thread clipThread_;
  std::atomic<bool> clipStop_{false};
};

// Float to 16-bit as the playback path wants it: NaN is 0, infinities and
// values beyond full scale clamp to +-1.0 before scaling by 32767, rounding
// half to even.
std::int16_t FloatToPcm16(float sample);

}  // namespace brennix::android
