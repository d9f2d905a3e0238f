#include "brennix/core/AudioPlaybackBuffer.h"

#include <algorithm>

namespace brennix::core {

namespace {
constexpr std::size_t FrameSize = AudioPlaybackBuffer::SamplesPerFrame;

std::int64_t FramesCovering(std::size_t samples) {
  return static_cast<std::int64_t>((samples + FrameSize - 1) / FrameSize);
}
}  // namespace

AudioPlaybackBuffer::AudioPlaybackBuffer(int capacityFrames)
    : capacityFrames_(std::max(1, capacityFrames)),
      ring_(static_cast<std::size_t>(capacityFrames_) * FrameSize, 0.0f) {}

void AudioPlaybackBuffer::Write(std::span<const float> samples) {
  samples = samples.first(samples.size() & ~std::size_t{1});
  if (samples.empty()) return;
  const std::size_t capacity = ring_.size();

  std::lock_guard lock(mutex_);
  writtenSamples_ += static_cast<std::int64_t>(samples.size());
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

int AudioPlaybackBuffer::Read(std::span<float> destination) {
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    const std::size_t capacity = ring_.size();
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
  }
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(taken), destination.end(), 0.0f);
  return static_cast<int>(taken);
}

void AudioPlaybackBuffer::Clear() {
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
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
