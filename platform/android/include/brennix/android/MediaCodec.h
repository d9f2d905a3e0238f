#pragma once
// The framework media codec, as a small synchronous-mode stand-in: input and
// output buffer indices, try-again / format-changed / buffers-changed answers,
// output formats with crop keys, output images with planes and strides, render
// now or at a time, flush, stop, release. Engines: Opus on libopus (decoder and
// encoder), video on the native codec stand-in's libavcodec engine. The codec
// list is settable, as are faults, so every branch of a caller can be reached.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "brennix/android/MediaFormat.h"
#include "brennix/android/Surface.h"

namespace brennix::android {

// The platform's run-time failure family: a call in the wrong state.
class IllegalStateException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A codec failure; `transient` and `recoverable` as the platform reports them.
class CodecException : public IllegalStateException {
 public:
  CodecException(const std::string& message, int errorCode, bool transient = false, bool recoverable = false)
      : IllegalStateException(message), errorCode_(errorCode), transient_(transient), recoverable_(recoverable) {}
  int ErrorCode() const { return errorCode_; }
  bool IsTransient() const { return transient_; }
  bool IsRecoverable() const { return recoverable_; }

 private:
  int errorCode_;
  bool transient_;
  bool recoverable_;
};

struct CodecInfo {
  std::string name;
  bool isEncoder = false;
  bool isHardwareAccelerated = false;
  bool isSoftwareOnly = true;
  bool isVendor = false;
  std::vector<std::string> supportedTypes;
  bool SupportsType(const std::string& mime) const;
};

class MediaCodecList {
 public:
  static constexpr int RegularCodecs = 0;
  static constexpr int AllCodecs = 1;

  explicit MediaCodecList(int kind = RegularCodecs);
  const std::vector<CodecInfo>& GetCodecInfos() const { return infos_; }
  // The name of a codec that takes this format (its mime key), or empty.
  std::string FindDecoderForFormat(const MediaFormat& format) const;
  std::string FindEncoderForFormat(const MediaFormat& format) const;

  // The process's codec list. Defaults: the Opus decoder and encoder
  // (software) and the video decoders of the native stand-in, reported as the
  // device's hardware decoders.
  static std::vector<CodecInfo> Installed();
  static void SetInstalled(std::vector<CodecInfo> infos);
  static void ResetInstalled();
  static std::vector<CodecInfo> Defaults();

 private:
  std::vector<CodecInfo> infos_;
};

// An output picture: planes with row and pixel strides, and its crop.
struct CodecImage {
  struct Plane {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes reachable from data
    int rowStride = 0;
    int pixelStride = 1;
  };
  int format = 0x23;  // YUV_420_888
  int width = 0;
  int height = 0;
  int cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
  std::int64_t timestampNs = 0;
  std::vector<Plane> planes;
};

class CodecEngine;

class MediaCodec {
 public:
  static constexpr int InfoTryAgainLater = -1;
  static constexpr int InfoOutputFormatChanged = -2;
  static constexpr int InfoOutputBuffersChanged = -3;
  static constexpr int BufferFlagKeyFrame = 1;
  static constexpr int BufferFlagCodecConfig = 2;
  static constexpr int BufferFlagEndOfStream = 4;
  static constexpr int ConfigureFlagEncode = 1;

  struct BufferInfo {
    int offset = 0;
    int size = 0;
    std::int64_t presentationTimeUs = 0;
    int flags = 0;
  };

  // Null when no codec of the list takes the type (or a scripted creation fault).
  static std::unique_ptr<MediaCodec> CreateDecoderByType(const std::string& mime);
  static std::unique_ptr<MediaCodec> CreateEncoderByType(const std::string& mime);
  static std::unique_ptr<MediaCodec> CreateByCodecName(const std::string& name);
  ~MediaCodec();

  const std::string& GetName() const { return name_; }
  const CodecInfo& GetCodecInfo() const { return info_; }

  // All of these throw IllegalStateException (or CodecException) on failure.
  void Configure(const MediaFormat& format, std::shared_ptr<Surface> surface, int flags);
  void Start();
  void Stop();
  void Flush();
  void Release();  // never throws; later calls throw IllegalStateException

  int DequeueInputBuffer(std::int64_t timeoutUs);
  std::span<std::uint8_t> GetInputBuffer(int index);
  void QueueInputBuffer(int index, int offset, int size, std::int64_t presentationTimeUs, int flags);
  int DequeueOutputBuffer(BufferInfo& info, std::int64_t timeoutUs);
  std::span<const std::uint8_t> GetOutputBuffer(int index);
  std::optional<CodecImage> GetOutputImage(int index);
  MediaFormat GetOutputFormat();
  void ReleaseOutputBuffer(int index, bool render);
  void ReleaseOutputBuffer(int index, std::int64_t renderTimestampNs);

  // Test control: process-wide faults and counters.
  struct Faults {
    std::atomic<int> failCreates{0};        // the next N creations answer null
    std::atomic<int> failConfigures{0};     // the next N configures throw
    std::atomic<int> failStarts{0};         // the next N starts throw
    std::atomic<int> failDequeueOutput{0};  // the next N output dequeues throw
    std::atomic<int> failQueueInput{0};     // the next N input queues throw
    std::atomic<int> created{0};
    std::atomic<int> alive{0};
    std::atomic<int> configured{0};
    std::string lastConfigureName;  // under Mutex()
    MediaFormat lastConfigure;      // under Mutex()
    std::mutex mutex;
  };
  static Faults& TestFaults();
  static void ResetTestFaults();

 private:
  enum class State { Uninitialized, Configured, Executing, Released };
  MediaCodec(CodecInfo info, std::unique_ptr<CodecEngine> engine);
  void Require(State state, const char* call) const;
  static bool Consume(std::atomic<int>& counter);

  CodecInfo info_;
  std::string name_;
  std::unique_ptr<CodecEngine> engine_;
  State state_ = State::Uninitialized;
};

}  // namespace brennix::android
