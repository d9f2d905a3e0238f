#pragma once
// Decoded host audio between the session client (writer) and the playback thread
// (reader): 48 kHz, 2 channels, interleaved float samples. Bounded: beyond its
// capacity the oldest audio is dropped and counted, so latency cannot grow
// without limit. Writes, reads and the counters are safe against each other; a
// read never waits for data.
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace brennix::core {

struct AudioBufferStatistics {
  std::int32_t QueuedFrames = 0;      // 20 ms frames waiting (a partial frame counts)
  std::int64_t WrittenFrames = 0;     // 20 ms frames' worth of samples written
  std::int64_t DroppedFrames = 0;     // frames (or parts of one) dropped on overflow
  std::int64_t UnderrunReads = 0;     // reads that had to fill some silence
  bool operator==(const AudioBufferStatistics&) const = default;
};

class AudioPlaybackBuffer {
 public:
  static constexpr int SampleRate = 48000;
  static constexpr int Channels = 2;
  static constexpr int FrameMs = 20;
  static constexpr int SamplesPerChannelPerFrame = 960;
  static constexpr int SamplesPerFrame = 1920;  // floats per 20 ms frame
  static constexpr int DefaultCapacityFrames = 10;

  // capacityFrames below 1 reads as 1.
  explicit AudioPlaybackBuffer(int capacityFrames = DefaultCapacityFrames);

  // Queues interleaved samples in arrival order. A trailing odd sample (half a
  // stereo pair) is ignored so channels never swap.
  void Write(std::span<const float> samples);
  // Fills the whole destination: queued samples first, silence (0.0) for the rest.
  // Returns how many came from the queue.
  int Read(std::span<float> destination);
  void Clear();

  int QueuedFrames() const;
  int QueuedSamples() const;
  int CapacityFrames() const { return capacityFrames_; }
  AudioBufferStatistics Statistics() const;

 private:
  const int capacityFrames_;
  mutable std::mutex mutex_;
  std::vector<float> ring_;
  std::size_t head_ = 0;   // index of the oldest queued sample
  std::size_t count_ = 0;  // queued samples
  std::int64_t writtenSamples_ = 0;
  std::int64_t droppedFrames_ = 0;
  std::int64_t underrunReads_ = 0;
};

}  // namespace brennix::core
