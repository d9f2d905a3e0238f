/*
 * Runs a codec synchronously behind a dequeue and queue buffer interface. A caller dequeues an
 * input index, fills that buffer and queues it, which calls Process on the spot; finished output
 * waits in produced_ until DequeueOutput moves it into a slot of held_, where it stays until
 * released. Neither dequeue call waits: the timeout is ignored and InfoTryAgainLater comes back at
 * once.
 */
#include "CodecEngine.h"

#include <algorithm>

namespace brennix::android {

void SyncCodecEngine::SetInputCapacity(std::size_t bytes) {
  inputs_.assign(InputCount, std::vector<std::uint8_t>(bytes));
  inputFree_.assign(InputCount, true);
}

// Input buffers are sized here only if SetInputCapacity has not run. The format is announced
// afresh after every start.
void SyncCodecEngine::Start() {
  if (inputs_.empty()) SetInputCapacity(8192);
  held_.assign(OutputCount, std::nullopt);
  formatAnnounced_ = false;
}

void SyncCodecEngine::Stop() { Flush(); }

// Takes back all buffers, so indices dequeued earlier are no longer valid. The input memory is
// kept, and formatAnnounced_ is untouched, so a flush alone does not repeat the format change.
void SyncCodecEngine::Flush() {
  std::fill(inputFree_.begin(), inputFree_.end(), true);
  produced_.clear();
  std::fill(held_.begin(), held_.end(), std::nullopt);
  Reset();
}

int SyncCodecEngine::DequeueInput(std::int64_t) {
  // Back-pressure: a codec whose outputs nobody collects takes no more input.
  if (produced_.size() >= OutputCount) return MediaCodec::InfoTryAgainLater;
  for (int i = 0; i < static_cast<int>(inputFree_.size()); ++i)
    if (inputFree_[static_cast<std::size_t>(i)]) {
      inputFree_[static_cast<std::size_t>(i)] = false;
      return i;
    }
  return MediaCodec::InfoTryAgainLater;
}

std::span<std::uint8_t> SyncCodecEngine::InputBuffer(int index) {
  if (index < 0 || index >= static_cast<int>(inputs_.size()) || inputFree_[static_cast<std::size_t>(index)])
    throw IllegalStateException("input buffer not dequeued");
  return inputs_[static_cast<std::size_t>(index)];
}

void SyncCodecEngine::QueueInput(int index, int offset, int size, std::int64_t ptsUs, int flags) {
  auto buffer = InputBuffer(index);
  // Added as size_t, so two large ints cannot overflow. With 8192 bytes, offset 8000 and size 200
  // reach 8200 and are refused, and the index stays with the caller.
  if (offset < 0 || size < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(size) > buffer.size())
    throw CodecException("input range outside the buffer", -22);
  // Freed before Process, so an exception there does not lose the buffer.
  inputFree_[static_cast<std::size_t>(index)] = true;
  Process(buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)), ptsUs, flags);
}

int SyncCodecEngine::DequeueOutput(MediaCodec::BufferInfo& info, std::int64_t) {
  if (produced_.empty()) return MediaCodec::InfoTryAgainLater;
  // The format change is reported once, when the first output is ready. That output stays queued
  // for the next call.
  if (!formatAnnounced_) {
    formatAnnounced_ = true;
    return MediaCodec::InfoOutputFormatChanged;
  }
  auto slot = std::find(held_.begin(), held_.end(), std::nullopt);
  // All slots are with the caller, so the output keeps its place in the queue until one is
  // released.
  if (slot == held_.end()) return MediaCodec::InfoTryAgainLater;
  *slot = std::move(produced_.front());
  produced_.pop_front();
  info.offset = 0;
  info.size = static_cast<int>((*slot)->data.size());
  info.presentationTimeUs = (*slot)->ptsUs;
  info.flags = (*slot)->flags;
  return static_cast<int>(slot - held_.begin());
}

std::span<const std::uint8_t> SyncCodecEngine::OutputBuffer(int index) {
  if (index < 0 || index >= static_cast<int>(held_.size()) || !held_[static_cast<std::size_t>(index)])
    throw IllegalStateException("output buffer not dequeued");
  return held_[static_cast<std::size_t>(index)]->data;
}

// Frees the slot and ends the life of the span from OutputBuffer. Releasing an index twice throws,
// as the slot is already empty.
void SyncCodecEngine::ReleaseOutput(int index, bool, std::int64_t) {
  if (index < 0 || index >= static_cast<int>(held_.size()) || !held_[static_cast<std::size_t>(index)])
    throw IllegalStateException("output buffer not dequeued");
  held_[static_cast<std::size_t>(index)].reset();
}

}  // namespace brennix::android
