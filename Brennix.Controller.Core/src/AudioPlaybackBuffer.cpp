#include "brennix/core/AudioPlaybackBuffer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace brennix::core {

namespace {
constexpr std::size_t FrameSize = AudioPlaybackBuffer::SamplesPerFrame;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t FramesCovering(std::size_t samples) {
  return static_cast<std::int64_t>((samples + FrameSize - 1) / FrameSize);
}
}  // namespace

AudioPlaybackBuffer::AudioPlaybackBuffer(int capacityFrames)
    : capacityFrames_(std::max(1, capacityFrames)),
      ring_(static_cast<std::size_t>(capacityFrames_) * FrameSize, 0.0f) {}

void AudioPlaybackBuffer::Write(std::span<const float> samples) { Write(samples, SteadyNs()); }

void AudioPlaybackBuffer::Write(std::span<const float> samples, std::int64_t nowNs) {
  samples = samples.first(samples.size() & ~std::size_t{1});
  if (samples.empty()) return;
  const std::size_t capacity = ring_.size();

  std::lock_guard lock(mutex_);
  writtenSamples_ += static_cast<std::int64_t>(samples.size());
  arrivals_[arrivalNext_] = Arrival{writtenSamples_, nowNs};
  arrivalNext_ = (arrivalNext_ + 1) % arrivals_.size();
  if (samples.size() >= capacity) {
    // Only the newest capacity's worth can be kept: everything queued goes too.
    droppedFrames_ += FramesCovering(count_ + samples.size() - capacity);
    samples = samples.last(capacity);
    head_ = 0;
    count_ = 0;
  } else if (count_ + samples.size() > capacity) {
    // Drop whole frames from the front so what stays is the newest audio.
    const std::size_t overflow = count_ + samples.size() - capacity;
    const std::size_t drop = std::min(count_, static_cast<std::size_t>(FramesCovering(overflow)) * FrameSize);
    droppedFrames_ += FramesCovering(drop);
    head_ = (head_ + drop) % capacity;
    count_ -= drop;
  }
  std::size_t tail = (head_ + count_) % capacity;
  for (std::size_t done = 0; done < samples.size();) {
    const std::size_t chunk = std::min(samples.size() - done, capacity - tail);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(done), chunk,
                ring_.begin() + static_cast<std::ptrdiff_t>(tail));
    done += chunk;
    tail = (tail + chunk) % capacity;
  }
  count_ += samples.size();
}

void AudioPlaybackBuffer::SetLatencyBound(bool on) {
  std::lock_guard lock(mutex_);
  latencyBound_ = on;
  spareCount_ = 0;
}

// Under the lock, before a read of `taking` samples: notes what this read finds
// beyond it and, once a whole window of reads each found a frame to spare, drops
// the oldest frame, crossfading the audio that was due into the audio after it.
void AudioPlaybackBuffer::TrimLocked(std::size_t taking) {
  spare_[static_cast<std::size_t>(spareNext_)] = static_cast<std::int64_t>(count_) - static_cast<std::int64_t>(taking);
  spareNext_ = (spareNext_ + 1) % TrimWindowReads;
  spareCount_ = std::min(spareCount_ + 1, TrimWindowReads);
  if (spareCount_ < TrimWindowReads) return;
  if (*std::min_element(spare_.begin(), spare_.end()) < static_cast<std::int64_t>(FrameSize)) return;
  const std::size_t capacity = ring_.size();
  const auto at = [&](std::size_t i) -> float& { return ring_[(head_ + i) % capacity]; };
  const std::size_t fade = std::min<std::size_t>(TrimFadeSamples, count_ - FrameSize);
  for (std::size_t i = 0; i + 1 < fade; i += 2) {
    const float w = static_cast<float>(i + 2) / static_cast<float>(fade + 2);
    at(FrameSize + i) = at(i) * (1.0f - w) + at(FrameSize + i) * w;
    at(FrameSize + i + 1) = at(i + 1) * (1.0f - w) + at(FrameSize + i + 1) * w;
  }
  head_ = (head_ + FrameSize) % capacity;
  count_ -= FrameSize;
  ++droppedFrames_;
  // Later reads find a frame less.
  for (auto& value : spare_) value -= static_cast<std::int64_t>(FrameSize);
}

// Under the lock, after a read: how long the newest sample it took had waited (none
// for a read that found too little); a window of reads whose waits were long but for
// a few outliers asks for a lead that puts the reads just after the arrivals.
void AudioPlaybackBuffer::LeadLocked(std::size_t taken, std::size_t wanted, std::int64_t nowNs) {
  if (!latencyBound_ || wanted == 0) {
    waitReads_ = 0;
    return;
  }
  std::int64_t wait = 0;
  if (taken >= wanted) {
    const std::int64_t newest = writtenSamples_ - static_cast<std::int64_t>(count_) - 1;
    // The write that brought it: the oldest recorded one ending after it.
    std::int64_t arrivedNs = -1;
    for (std::size_t i = 0; i < arrivals_.size(); ++i) {
      const Arrival& a = arrivals_[(arrivalNext_ + i) % arrivals_.size()];
      if (a.endSample > newest) {
        arrivedNs = a.atNs;
        break;
      }
    }
    if (arrivedNs < 0) return;  // older than the arrivals kept: this read says nothing
    wait = nowNs - arrivedNs;
  }
  waits_[static_cast<std::size_t>(waitReads_)] = wait;
  if (++waitReads_ < LeadWindowReads) return;
  waitReads_ = 0;
  auto sorted = waits_;
  const auto reached = sorted.begin() + LeadOutlierReads;
  std::nth_element(sorted.begin(), reached, sorted.end());
  const std::int64_t waitNs = *reached;
  if (waitNs < std::int64_t{LeadMinimumWaitMs} * 1'000'000) return;
  const std::int64_t leadNs = std::int64_t{FrameMs + LeadMarginMs} * 1'000'000 - waitNs;
  if (leadNs > 0 && leadFrames_ == 0) leadFrames_ = static_cast<int>(leadNs * SampleRate / 1'000'000'000);
}

int AudioPlaybackBuffer::TakeLeadFrames() {
  std::lock_guard lock(mutex_);
  return std::exchange(leadFrames_, 0);
}

int AudioPlaybackBuffer::Read(std::span<float> destination) { return Read(destination, SteadyNs()); }

int AudioPlaybackBuffer::Read(std::span<float> destination, std::int64_t nowNs) {
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    const std::size_t capacity = ring_.size();
    if (latencyBound_) TrimLocked(destination.size());
    const std::size_t want = std::min(destination.size(), count_);
    while (taken < want) {
      const std::size_t chunk = std::min(want - taken, capacity - head_);
      std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(head_), chunk,
                  destination.begin() + static_cast<std::ptrdiff_t>(taken));
      taken += chunk;
      head_ = (head_ + chunk) % capacity;
    }
    count_ -= taken;
    if (taken < destination.size()) ++underrunReads_;
    LeadLocked(taken, destination.size(), nowNs);
  }
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(taken), destination.end(), 0.0f);
  return static_cast<int>(taken);
}

void AudioPlaybackBuffer::Clear() {
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
  spareCount_ = 0;
  waitReads_ = 0;
}

int AudioPlaybackBuffer::QueuedFrames() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(FramesCovering(count_));
}

int AudioPlaybackBuffer::QueuedSamples() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(count_);
}

AudioBufferStatistics AudioPlaybackBuffer::Statistics() const {
  std::lock_guard lock(mutex_);
  AudioBufferStatistics stats;
  stats.QueuedFrames = static_cast<std::int32_t>(FramesCovering(count_));
  stats.WrittenFrames = writtenSamples_ / static_cast<std::int64_t>(FrameSize);
  stats.DroppedFrames = droppedFrames_;
  stats.UnderrunReads = underrunReads_;
  return stats;
}

}  // namespace brennix::core
