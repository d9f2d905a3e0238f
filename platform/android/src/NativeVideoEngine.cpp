// Video behind the framework codec: the native codec stand-in's libavcodec
// engine (its own thread, bounded buffers), reached through the NDK calls, so
// one engine serves both faces.
#include <brennix/ndk_media_control.h>
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaFormat.h>

#include "CodecEngine.h"

namespace brennix::android {
namespace {

// Turns a failed NDK status into an exception that carries both the name of the call and the
// status itself.
void Check(media_status_t status, const char* call) {
  if (status != AMEDIA_OK) throw CodecException(std::string(call) + " failed with " + std::to_string(status), status);
}

// Owns the codec handle from construction to destruction. Buffers are named by the index a dequeue
// call gave, and that index is what the queue, picture and release calls expect back.
class NativeVideoEngine final : public CodecEngine {
 public:
  explicit NativeVideoEngine(AMediaCodec* codec) : codec_(codec) {}
  // The body runs before the members are destroyed, so the codec is gone before surface_ lets go
  // of the window it may draw into.
  ~NativeVideoEngine() override { AMediaCodec_delete(codec_); }

  void Configure(const MediaFormat& format, std::shared_ptr<Surface> surface, bool encoder) override {
    if (encoder) throw CodecException("a video decoder cannot encode", AMEDIA_ERROR_UNSUPPORTED);
    AMediaFormat* native = AMediaFormat_new();
    for (const auto& [key, value] : format.Values()) {
      // The native setters are typed, so the type held in the variant picks the setter.
      if (const auto* i = std::get_if<std::int32_t>(&value)) AMediaFormat_setInt32(native, key.c_str(), *i);
      else if (const auto* l = std::get_if<std::int64_t>(&value)) AMediaFormat_setInt64(native, key.c_str(), *l);
      else if (const auto* s = std::get_if<std::string>(&value))
        AMediaFormat_setString(native, key.c_str(), s->c_str());
    }
    // Without a surface the window is null, and the codec then decodes into buffers instead of
    // drawing.
    const media_status_t status =
        AMediaCodec_configure(codec_, native, surface ? surface->NativeWindow() : nullptr, nullptr, 0);
    // Deleted before the status is checked, because Check may throw and the native format would
    // then leak.
    AMediaFormat_delete(native);
    Check(status, "configure");
    // Reached only when configure succeeded. The shared pointer keeps the Surface object alive for
    // as long as this engine may render to it.
    surface_ = std::move(surface);
  }

  void Start() override { Check(AMediaCodec_start(codec_), "start"); }
  void Stop() override { Check(AMediaCodec_stop(codec_), "stop"); }
  void Flush() override { Check(AMediaCodec_flush(codec_), "flush"); }

  int DequeueInput(std::int64_t timeoutUs) override {
    const auto index = AMediaCodec_dequeueInputBuffer(codec_, timeoutUs);
    // Try-again-later is an ordinary timeout and goes back to the caller as a negative index. Any
    // other negative value throws.
    if (index < 0 && index != AMEDIACODEC_INFO_TRY_AGAIN_LATER)
      throw CodecException("dequeueInputBuffer failed", static_cast<int>(index));
    return static_cast<int>(index);
  }

  std::span<std::uint8_t> InputBuffer(int index) override {
    std::size_t size = 0;
    std::uint8_t* data = AMediaCodec_getInputBuffer(codec_, static_cast<std::size_t>(index), &size);
    // A null pointer means the codec does not hold this index out for input, which is an error in
    // the order of calls.
    if (!data) throw IllegalStateException("input buffer not dequeued");
    return {data, size};
  }

  void QueueInput(int index, int offset, int size, std::int64_t ptsUs, int flags) override {
    Check(AMediaCodec_queueInputBuffer(codec_, static_cast<std::size_t>(index), offset, static_cast<std::size_t>(size),
                                       static_cast<std::uint64_t>(ptsUs), static_cast<std::uint32_t>(flags)),
          "queueInputBuffer");
  }

  int DequeueOutput(MediaCodec::BufferInfo& info, std::int64_t timeoutUs) override {
    AMediaCodecBufferInfo native{};
    const auto index = AMediaCodec_dequeueOutputBuffer(codec_, &native, timeoutUs);
    // Only a real buffer index comes with buffer details, so info stays untouched when a negative
    // value is returned.
    if (index >= 0) {
      info.offset = native.offset;
      info.size = native.size;
      info.presentationTimeUs = native.presentationTimeUs;
      info.flags = static_cast<int>(native.flags);
      return static_cast<int>(index);
    }
    // These three negative values are notices and not failures. The caller must check the sign
    // before using the result as an index.
    if (index == AMEDIACODEC_INFO_TRY_AGAIN_LATER || index == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED ||
        index == AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED)
      return static_cast<int>(index);
    throw CodecException("dequeueOutputBuffer failed", static_cast<int>(index));
  }

  // Gives no bytes for any index. Decoded pictures are read through OutputImage.
  std::span<const std::uint8_t> OutputBuffer(int) override { return {}; }

  std::optional<CodecImage> OutputImage(int index) override {
    brennix_frame picture{};
    if (!brennix_media_output_picture(codec_, static_cast<std::size_t>(index), &picture)) return std::nullopt;
    CodecImage image;
    image.width = picture.width;
    image.height = picture.height;
    // Chroma has half the rows of luma, rounded up so that an odd last row keeps its colour: a
    // height of 5 gives 3 chroma rows.
    const int chromaRows = (picture.height + 1) / 2;
    for (int i = 0; i < 3; ++i) {
      // Plane 0 is luma and the other two are chroma. The size of a plane is stride times rows,
      // padding included: height 5 with strides 64 and 32 gives 320 bytes for luma and 96 for each
      // chroma plane.
      const int rows = i == 0 ? picture.height : chromaRows;
      image.planes.push_back({picture.planes[i],
                              static_cast<std::size_t>(picture.strides[i]) * static_cast<std::size_t>(rows),
                              picture.strides[i], 1});
    }
    return image;
  }

  MediaFormat OutputFormat() override {
    MediaFormat format;
    AMediaFormat* native = AMediaCodec_getOutputFormat(codec_);
    if (!native) return format;
    // The string belongs to the native format, so it must be taken over before that format is
    // deleted below.
    const char* mime = nullptr;
    if (AMediaFormat_getString(native, AMEDIAFORMAT_KEY_MIME, &mime) && mime)
      format.SetString(MediaFormat::KeyMime, mime);
    for (const std::string& key : {MediaFormat::KeyWidth, MediaFormat::KeyHeight, MediaFormat::KeyStride,
                                   MediaFormat::KeySliceHeight, MediaFormat::KeyColorFormat, MediaFormat::KeyCropLeft,
                                   MediaFormat::KeyCropTop, MediaFormat::KeyCropRight, MediaFormat::KeyCropBottom}) {
      std::int32_t value = 0;
      // Keys the codec did not report are left out of the result, so a reader can tell absent from
      // zero.
      if (AMediaFormat_getInt32(native, key.c_str(), &value)) format.SetInteger(key, value);
    }
    AMediaFormat_delete(native);
    return format;
  }

  void ReleaseOutput(int index, bool render, std::int64_t timestampNs) override {
    const auto at = static_cast<std::size_t>(index);
    // A negative timestamp means no set display time. The timed release is used only when the
    // picture is to be rendered and has a time of zero or later.
    const media_status_t status = render && timestampNs >= 0
                                      ? AMediaCodec_releaseOutputBufferAtTime(codec_, at, timestampNs)
                                      : AMediaCodec_releaseOutputBuffer(codec_, at, render);
    // A surface destroyed under the codec refuses the picture: the buffer is
    // gone all the same, and the caller learns the surface is no more.
    Check(status, "releaseOutputBuffer");
  }

 private:
  AMediaCodec* codec_;
  std::shared_ptr<Surface> surface_;
};

}  // namespace

// Returns null when no codec can be made under this name. Otherwise the engine takes over the
// handle and deletes it.
std::unique_ptr<CodecEngine> MakeNativeVideoEngine(const std::string& name) {
  AMediaCodec* codec = AMediaCodec_createCodecByName(name.c_str());
  if (!codec) return nullptr;
  return std::make_unique<NativeVideoEngine>(codec);
}

}  // namespace brennix::android
