#pragma once
// The audio objects the client drives but the application makes: its Opus decoder
// and audio output (through ClientPlatformHooks), and the microphone capture and
// encoder of the uplink (through AudioUplink's factories). Dispose is the destructor.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <QByteArray>
#include <QString>

namespace brennix::core {
class AudioPlaybackBuffer;
}

namespace brennix::client {

// Opus to 48 kHz interleaved stereo floats. One instance is called from one thread
// at a time.
class IAudioDecoder {
 public:
  virtual ~IAudioDecoder() = default;
  virtual std::vector<float> DecodeToArray(std::span<const std::uint8_t> packet) = 0;
  virtual void DecodeWithSink(std::int32_t sequence, std::span<const std::uint8_t> packet,
                              const std::function<void(std::int32_t, std::vector<float>)>& sink) = 0;
};

// Plays what the client queues in the buffer, from a thread of its own.
class IAudioOutput {
 public:
  virtual ~IAudioOutput() = default;
  virtual void Start(std::shared_ptr<core::AudioPlaybackBuffer> source) = 0;
  virtual void Stop() = 0;
};

// One channel, 48 kHz, float samples; at most 960 samples per call of the frame
// sink, valid only during the call. Both sinks run on the capture thread.
class IAudioCapture {
 public:
  using FrameSink = std::function<void(std::span<const float>)>;
  using ErrorSink = std::function<void(const QString&)>;
  virtual ~IAudioCapture() = default;
  // Throws std::invalid_argument when either sink is empty.
  virtual void Start(FrameSink frames, ErrorSink errors) = 0;
  // Stops and joins the capture thread.
  virtual void Stop() = 0;
};

// Exactly 1920 floats (20 ms of 48 kHz interleaved stereo) in, the Opus packets
// this block completed out (possibly none).
class IAudioEncoder {
 public:
  virtual ~IAudioEncoder() = default;
  virtual std::vector<QByteArray> Encode(std::span<const float> samples) = 0;
};

}  // namespace brennix::client
