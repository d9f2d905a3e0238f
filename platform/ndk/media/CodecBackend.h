// What AMediaCodec delegates to: one decoding engine behind the NDK calls.
#pragma once

#include <brennix/ndk_window_control.h>
#include <media/NdkMediaCodec.h>

#include <memory>
#include <string>

namespace brennix::ndk {

class CodecBackend {
 public:
  virtual ~CodecBackend() = default;
  // The window stays valid (the codec holds a reference) until the backend is gone.
  virtual media_status_t Configure(AMediaFormat& format, ANativeWindow* window) = 0;
  virtual media_status_t Start() = 0;
  virtual media_status_t Stop() = 0;
  virtual ssize_t DequeueInput(int64_t timeoutUs) = 0;
  virtual uint8_t* GetInputBuffer(size_t index, size_t* size) = 0;
  virtual media_status_t QueueInput(size_t index, size_t offset, size_t size, uint64_t ptsUs, uint32_t flags) = 0;
  virtual ssize_t DequeueOutput(AMediaCodecBufferInfo* info, int64_t timeoutUs) = 0;
  // A new format the caller deletes.
  virtual AMediaFormat* OutputFormat() = 0;
  virtual media_status_t ReleaseOutput(size_t index, bool render, int64_t timestampNs) = 0;
  // Drops everything queued and decoded; the codec stays started.
  virtual media_status_t Flush() {
    media_status_t status = Stop();
    return status == AMEDIA_OK ? Start() : status;
  }
  // The decoded picture of a dequeued output buffer, as I420 planes valid until
  // the buffer is released; false when there is none (a surface codec).
  virtual bool OutputPicture(size_t, brennix_frame*) { return false; }
};

std::unique_ptr<CodecBackend> MakeFfmpegCodec(const std::string& mime, size_t inputCapacity);
std::unique_ptr<CodecBackend> MakeScriptedCodec(const std::string& mime, size_t inputCapacity);
bool FfmpegSupports(const std::string& mime);
// Empties the scripted codecs' shared script and counters.
void ResetScript();

// Monotonic clock in microseconds, the time base of presentation times.
int64_t MonotonicMicros();
int64_t MonotonicNanos();

}  // namespace brennix::ndk
