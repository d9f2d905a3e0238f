#pragma once
// Decoded host audio between the session client (writer) and the playback thread
// (reader): 48 kHz, 2 channels, interleaved float samples. Bounded twice: beyond
// its capacity the oldest audio is dropped at once; and when every read over a
// short window found a whole frame more than it took, that frame is old audio
// that only adds latency, so the oldest frame is dropped (crossfaded, at most one
// per read). A stall of either side therefore costs
// latency for a moment, not for the rest of the session. Writes, reads and the
// counters are safe against each other; a read never waits for data.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace brennix::core {

struct AudioBufferStatistics {
  std::int32_t QueuedFrames = 0;   // 20 ms frames waiting (a partial frame counts)
  std::int64_t WrittenFrames = 0;  // 20 ms frames' worth of samples written
  std::int64_t DroppedFrames = 0;  // frames (or parts of one) dropped: overflow or latency bound
  std::int64_t UnderrunReads = 0;  // reads that had to fill some silence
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
  // The latency bound: this many reads in a row that each found at least a whole
  // frame more than they took let the oldest frame go, crossfaded over this many
  // samples (both channels) into the audio after it.
  static constexpr int TrimWindowReads = 8;
  static constexpr int TrimFadeSamples = 2 * 96 * 2;  // 2 ms
  // Reads are whole frames at the player's pace, so a packet that lands just after
  // a read waits most of a frame for the next one, for the rest of the session.
  // When all but LeadOutlierReads of the reads of this window took audio that had
  // waited at least LeadMinimumWaitMs, the player is asked to lead: to play a little
  // silence once so that its reads come after the packets' arrival (the frame this
  // leaves to spare then goes by the bound above). The lead is judged on the wait
  // the window's reads reached but for those outliers, so that on a busy machine a
  // late packet or a read that found too little (counted as no wait) does not hold
  // it back. LeadMarginMs is kept against jitter.
  static constexpr int LeadWindowReads = 25;
  static constexpr int LeadOutlierReads = LeadWindowReads / 4;
  static constexpr int LeadMinimumWaitMs = 8;
  static constexpr int LeadMarginMs = 4;

  // capacityFrames below 1 reads as 1.
  explicit AudioPlaybackBuffer(int capacityFrames = DefaultCapacityFrames);

  // Queues interleaved samples in arrival order. A trailing odd sample (half a
  // stereo pair) is ignored so channels never swap.
  void Write(std::span<const float> samples);
  void Write(std::span<const float> samples, std::int64_t nowNs);  // at a time of the caller's clock
  // Fills the whole destination: queued samples first, silence (0.0) for the rest.
  // Returns how many came from the queue.
  int Read(std::span<float> destination);
  int Read(std::span<float> destination, std::int64_t nowNs);
  // Frames (per channel) of silence the player should play once to read later
  // (0: none); asking clears it.
  int TakeLeadFrames();
  void Clear();

  int QueuedFrames() const;
  int QueuedSamples() const;
  int CapacityFrames() const { return capacityFrames_; }
  // Off: only the capacity bounds the queue (the default is on).
  void SetLatencyBound(bool on);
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
  bool latencyBound_ = true;
  // Spare samples each of the last reads found beyond the frame they took.
  std::array<std::int64_t, TrimWindowReads> spare_{};
  int spareCount_ = 0;
  int spareNext_ = 0;
  void TrimLocked(std::size_t taking);
  void LeadLocked(std::size_t taken, std::size_t wanted, std::int64_t nowNs);
  // Arrival of the written stream: the total written after each write, and when.
  struct Arrival {
    std::int64_t endSample;
    std::int64_t atNs;
  };
  std::array<Arrival, 64> arrivals_{};
  std::size_t arrivalNext_ = 0;
  // The waits of this window's reads so far.
  std::array<std::int64_t, LeadWindowReads> waits_{};
  int waitReads_ = 0;
  int leadFrames_ = 0;
};

}  // namespace brennix::core
