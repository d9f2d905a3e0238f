#pragma once
// What MediaCodec delegates to: one engine per codec kind.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brennix/android/MediaCodec.h"

namespace brennix::android {

class CodecEngine {
 public:
  virtual ~CodecEngine() = default;
  virtual void Configure(const MediaFormat& format, std::shared_ptr<Surface> surface, bool encoder) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Flush() = 0;
  virtual int DequeueInput(std::int64_t timeoutUs) = 0;
  virtual std::span<std::uint8_t> InputBuffer(int index) = 0;
  virtual void QueueInput(int index, int offset, int size, std::int64_t ptsUs, int flags) = 0;
  virtual int DequeueOutput(MediaCodec::BufferInfo& info, std::int64_t timeoutUs) = 0;
  virtual std::span<const std::uint8_t> OutputBuffer(int index) = 0;
  virtual std::optional<CodecImage> OutputImage(int) { return std::nullopt; }
  virtual MediaFormat OutputFormat() = 0;
  virtual void ReleaseOutput(int index, bool render, std::int64_t timestampNs) = 0;
};

// A codec that does its work inside QueueInput, on the caller's thread: fixed
// input buffers, and outputs that wait in order until dequeued and released.
class SyncCodecEngine : public CodecEngine {
 public:
  void Start() override;
  void Stop() override;
  void Flush() override;
  int DequeueInput(std::int64_t timeoutUs) override;
  std::span<std::uint8_t> InputBuffer(int index) override;
  void QueueInput(int index, int offset, int size, std::int64_t ptsUs, int flags) override;
  int DequeueOutput(MediaCodec::BufferInfo& info, std::int64_t timeoutUs) override;
  std::span<const std::uint8_t> OutputBuffer(int index) override;
  MediaFormat OutputFormat() override { return outputFormat_; }
  void ReleaseOutput(int index, bool render, std::int64_t timestampNs) override;

 protected:
  struct Output {
    std::vector<std::uint8_t> data;
    std::int64_t ptsUs = 0;
    int flags = 0;
  };
  static constexpr int InputCount = 4;
  static constexpr int OutputCount = 8;
  void SetInputCapacity(std::size_t bytes);
  // Consumes one input; appends what it made with Emit.
  virtual void Process(std::span<const std::uint8_t> input, std::int64_t ptsUs, int flags) = 0;
  virtual void Reset() {}
  void Emit(Output output) { produced_.push_back(std::move(output)); }
  MediaFormat outputFormat_;
  bool formatAnnounced_ = false;

 private:
  std::vector<std::vector<std::uint8_t>> inputs_;
  std::vector<bool> inputFree_;
  std::deque<Output> produced_;
  std::vector<std::optional<Output>> held_;
};

std::unique_ptr<CodecEngine> MakeOpusDecoderEngine();
std::unique_ptr<CodecEngine> MakeOpusEncoderEngine();
std::unique_ptr<CodecEngine> MakeNativeVideoEngine(const std::string& name);

}  // namespace brennix::android
