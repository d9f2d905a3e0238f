// The FFmpeg backend: a libavcodec decoder run like an asynchronous hardware
// codec. Four input and four output buffers (so that a slow consumer pushes back
// as "try again later"), an output-format-changed answer before the first frame
// of each new size (coded size aligned to 16, visible size in the crop keys), and
// rendering into the native window. It has no decode thread: the thread that
// waits for output decodes what is queued, so a packet reaches the thread that
// shows it in one wake-up, as a hardware decoder's completion wakes the output
// thread, instead of two (feeder to decoder to output).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <android/log.h>
#include <brennix/ndk_window_control.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "CodecBackend.h"
#include "MediaFormat.h"

namespace brennix::ndk {
namespace {

constexpr size_t kInputBuffers = 4;
constexpr size_t kOutputBuffers = 4;
constexpr int kSliceThreads = 4;  // as the tests' decoder: enough for 1080p60 on a shared machine
constexpr int32_t kColorFormatYuv420Planar = 19;

AVCodecID CodecIdFor(const std::string& mime) {
  if (mime == "video/avc") return AV_CODEC_ID_H264;
  if (mime == "video/hevc") return AV_CODEC_ID_HEVC;
  if (mime == "video/av01") return AV_CODEC_ID_AV1;
  return AV_CODEC_ID_NONE;
}

int32_t Align16(int32_t value) { return (value + 15) & ~15; }

class FfmpegCodec final : public CodecBackend {
 public:
  FfmpegCodec(const std::string& mime, size_t capacity) : mime_(mime), capacity_(capacity) {
    for (auto& slot : inputs_) slot.memory = InputMemory();
    for (auto& slot : outputs_) slot.frame = av_frame_alloc();
    packet_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
  }

  ~FfmpegCodec() override {
    Stop();
    for (auto& slot : inputs_) av_buffer_unref(&slot.memory);
    for (auto& slot : outputs_) av_frame_free(&slot.frame);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    if (sws_) sws_freeContext(sws_);
    if (outputFormat_) AMediaFormat_delete(outputFormat_);
  }

  media_status_t Configure(AMediaFormat& format, ANativeWindow* window) override {
    const AMediaFormat::Entry* mime = format.Find(AMEDIAFORMAT_KEY_MIME);
    if (!mime || mime->text != mime_) return AMEDIA_ERROR_UNSUPPORTED;
    // The caller sizes the input buffers for its largest access unit.
    int32_t maxInput = 0;
    if (AMediaFormat_getInt32(&format, AMEDIAFORMAT_KEY_MAX_INPUT_SIZE, &maxInput) && maxInput > 0 &&
        static_cast<size_t>(maxInput) > capacity_) {
      capacity_ = static_cast<size_t>(maxInput);
      for (auto& slot : inputs_) {
        av_buffer_unref(&slot.memory);
        slot.memory = InputMemory();
      }
    }
    // The largest picture the caller will need: libavcodec allocates none larger.
    int32_t maxWidth = 0, maxHeight = 0;
    maxPixels_ = AMediaFormat_getInt32(&format, AMEDIAFORMAT_KEY_MAX_WIDTH, &maxWidth) &&
                         AMediaFormat_getInt32(&format, AMEDIAFORMAT_KEY_MAX_HEIGHT, &maxHeight) && maxWidth > 0 &&
                         maxHeight > 0
                     ? int64_t{maxWidth} * maxHeight
                     : 0;
    window_ = window;
    outputFormat_ = CopyFormat(format);
    return AMEDIA_OK;
  }

  media_status_t Start() override {
    const AVCodec* decoder = avcodec_find_decoder(CodecIdFor(mime_));
    if (!decoder) return AMEDIA_ERROR_UNSUPPORTED;
    context_ = avcodec_alloc_context3(decoder);
    if (!context_) return AMEDIA_ERROR_UNKNOWN;
    // Low delay: no frame threading, frames out as soon as decoded. Slice threads
    // decode the slices of one picture side by side without holding frames back,
    // as a hardware decoder's cores do (a stream of one slice decodes on one).
    context_->thread_count = kSliceThreads;
    context_->thread_type = FF_THREAD_SLICE;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A hardware decoder conceals bad input silently: its complaints go below the default log level.
    context_->log_level_offset = 24;
    if (maxPixels_ > 0) context_->max_pixels = maxPixels_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "max_frame_delay", "1", 0);  // dav1d
    int result = avcodec_open2(context_, decoder, &options);
    av_dict_free(&options);
    if (result < 0) {
      avcodec_free_context(&context_);
      return AMEDIA_ERROR_UNKNOWN;
    }
    {
      std::lock_guard guard(lock_);
      freeInputs_.clear();
      for (size_t i = 0; i < kInputBuffers; ++i) {
        inputs_[i].state = InputState::Free;
        freeInputs_.push_back(i);
      }
      stopping_ = false;
      framesPending_ = false;
      running_ = true;
    }
    return AMEDIA_OK;
  }

  media_status_t Stop() override {
    std::unique_lock guard(lock_);
    if (!running_) return AMEDIA_OK;
    stopping_ = true;
    inputFreed_.notify_all();
    changed_.notify_all();
    // A decoding turn on another thread ends before the context goes.
    changed_.wait(guard, [this] { return !decoding_; });
    running_ = false;
    queued_.clear();
    for (Event& event : events_) {
      if (event.format) AMediaFormat_delete(event.format);
    }
    events_.clear();
    announcedWidth_ = 0;
    announcedHeight_ = 0;
    for (auto& slot : outputs_) {
      av_frame_unref(slot.frame);
      slot.state = OutputState::Free;
    }
    av_frame_unref(decoded_);
    avcodec_free_context(&context_);
    return AMEDIA_OK;
  }

  ssize_t DequeueInput(int64_t timeoutUs) override {
    std::unique_lock guard(lock_);
    if (!running_ || stopping_) return AMEDIA_ERROR_INVALID_OPERATION;
    auto ready = [this] { return !freeInputs_.empty() || stopping_; };
    if (timeoutUs < 0) inputFreed_.wait(guard, ready);
    else inputFreed_.wait_for(guard, std::chrono::microseconds(timeoutUs), ready);
    if (stopping_) return AMEDIA_ERROR_INVALID_OPERATION;
    if (freeInputs_.empty()) return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
    size_t index = freeInputs_.front();
    freeInputs_.pop_front();
    inputs_[index].state = InputState::Client;
    return static_cast<ssize_t>(index);
  }

  uint8_t* GetInputBuffer(size_t index, size_t* size) override {
    std::lock_guard guard(lock_);
    if (index >= kInputBuffers || inputs_[index].state != InputState::Client) return nullptr;
    if (size) *size = capacity_;
    return inputs_[index].memory ? inputs_[index].memory->data : nullptr;
  }

  media_status_t QueueInput(size_t index, size_t offset, size_t size, uint64_t ptsUs, uint32_t flags) override {
    {
      std::lock_guard guard(lock_);
      if (index >= kInputBuffers || inputs_[index].state != InputState::Client) return AMEDIA_ERROR_INVALID_PARAMETER;
      if (offset > capacity_ || size > capacity_ - offset) return AMEDIA_ERROR_INVALID_PARAMETER;
      InputSlot& slot = inputs_[index];
      slot.state = InputState::Queued;
      slot.offset = offset;
      slot.size = size;
      slot.pts = static_cast<int64_t>(ptsUs);
      slot.flags = flags;
      queued_.push_back(index);
    }
    changed_.notify_all();
    return AMEDIA_OK;
  }

  // What is already decoded comes first; then, unless the timeout is 0, the
  // queued input is decoded here, a packet at a time, until a frame is out or
  // the timeout has passed. A timeout of 0 never decodes: a caller draining
  // for the newest frame shows the one it holds rather than wait for another.
  ssize_t DequeueOutput(AMediaCodecBufferInfo* info, int64_t timeoutUs) override {
    std::unique_lock guard(lock_);
    if (!running_) return AMEDIA_ERROR_INVALID_OPERATION;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs > 0 ? timeoutUs : 0);
    while (events_.empty()) {
      if (stopping_ || timeoutUs == 0) return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
      if (CanDecode()) {
        DecodeTurn(guard);
        continue;
      }
      if (timeoutUs < 0) {
        changed_.wait(guard);
      } else if (changed_.wait_until(guard, deadline) == std::cv_status::timeout && events_.empty()) {
        return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
      }
    }
    return TakeEvent(info);
  }

  AMediaFormat* OutputFormat() override {
    std::lock_guard guard(lock_);
    return outputFormat_ ? CopyFormat(*outputFormat_) : nullptr;
  }

  media_status_t ReleaseOutput(size_t index, bool render, int64_t timestampNs) override {
    {
      std::lock_guard guard(lock_);
      if (index >= kOutputBuffers || outputs_[index].state != OutputState::Client)
        return AMEDIA_ERROR_INVALID_PARAMETER;
    }
    // The slot is the caller's until it is freed below: decoding leaves it alone.
    media_status_t status = AMEDIA_OK;
    if (render && window_) status = Render(outputs_[index].frame, outputs_[index].pts, timestampNs);
    {
      std::lock_guard guard(lock_);
      av_frame_unref(outputs_[index].frame);
      outputs_[index].state = OutputState::Free;
    }
    changed_.notify_all();
    return status;
  }

 private:
  enum class InputState { Free, Client, Queued };
  enum class OutputState { Free, Decoder, Client };
  struct InputSlot {
    AVBufferRef* memory = nullptr;  // capacity_ bytes and the padding libavcodec reads past a packet
    InputState state = InputState::Free;
    size_t offset = 0;
    size_t size = 0;
    int64_t pts = 0;
    uint32_t flags = 0;
  };
  struct OutputSlot {
    AVFrame* frame = nullptr;
    OutputState state = OutputState::Free;
    int64_t pts = 0;
  };
  struct Event {
    AMediaFormat* format = nullptr;  // a format change, else a frame in `slot`
    size_t slot = 0;
  };

  // Under lock_.
  ssize_t TakeEvent(AMediaCodecBufferInfo* info) {
    Event event = events_.front();
    events_.pop_front();
    if (event.format) {
      if (outputFormat_) AMediaFormat_delete(outputFormat_);
      outputFormat_ = event.format;
      return AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED;
    }
    OutputSlot& slot = outputs_[event.slot];
    slot.state = OutputState::Client;
    info->offset = 0;
    info->size = av_image_get_buffer_size(static_cast<AVPixelFormat>(slot.frame->format), slot.frame->width,
                                          slot.frame->height, 1);
    info->presentationTimeUs = slot.pts;
    info->flags = 0;
    return static_cast<ssize_t>(event.slot);
  }

  // Under lock_.
  int FreeOutputSlot() const {
    for (size_t i = 0; i < kOutputBuffers; ++i)
      if (outputs_[i].state == OutputState::Free) return static_cast<int>(i);
    return -1;
  }

  // Under lock_: nobody else is decoding, an output buffer is free, and there
  // is a frame still in the decoder or a packet to decode.
  bool CanDecode() const { return !decoding_ && FreeOutputSlot() >= 0 && (framesPending_ || !queued_.empty()); }

  // One turn, with the lock released while libavcodec works: the frames the
  // decoder still holds go out first; otherwise the next packet goes in and
  // its frames out, as far as output buffers are free.
  void DecodeTurn(std::unique_lock<std::mutex>& guard) {
    decoding_ = true;
    const bool send = !framesPending_;
    size_t index = 0;
    if (send) {
      index = queued_.front();
      queued_.pop_front();
    }
    guard.unlock();
    if (send) {
      SendPacket(inputs_[index]);
      // A decoder still holding the packet (one with threads of its own) keeps
      // that memory: the buffer gets new memory rather than be written under it.
      if (av_buffer_get_ref_count(inputs_[index].memory) > 1) {
        av_buffer_unref(&inputs_[index].memory);
        inputs_[index].memory = InputMemory();
      }
      {
        std::lock_guard freed(lock_);
        inputs_[index].state = InputState::Free;
        freeInputs_.push_back(index);
      }
      inputFreed_.notify_one();
    }
    const bool pending = ReceiveFrames();
    guard.lock();
    framesPending_ = pending;
    decoding_ = false;
    changed_.notify_all();
  }

  AVBufferRef* InputMemory() const { return av_buffer_allocz(capacity_ + AV_INPUT_BUFFER_PADDING_SIZE); }

  // The packet goes in as a reference to the input buffer's memory, which
  // libavcodec would otherwise copy into memory of its own, packet by packet.
  void SendPacket(const InputSlot& slot) {
    if (slot.size == 0 || !slot.memory) return;
    packet_->buf = av_buffer_ref(slot.memory);
    if (!packet_->buf) return;
    packet_->data = slot.memory->data + slot.offset;
    std::memset(packet_->data + slot.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->size = static_cast<int>(slot.size);
    packet_->pts = slot.pts;
    packet_->dts = AV_NOPTS_VALUE;
    // A corrupt packet is skipped, as a hardware decoder conceals it. Every
    // frame was taken before this packet, so the decoder has room for it.
    avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
  }

  // Moves decoded frames to free output buffers; true when a frame may still
  // be in the decoder because no buffer was free.
  bool ReceiveFrames() {
    for (;;) {
      {
        std::lock_guard guard(lock_);
        if (stopping_) return false;
        if (FreeOutputSlot() < 0) return true;
      }
      if (avcodec_receive_frame(context_, decoded_) != 0) return false;
      std::lock_guard guard(lock_);
      if (decoded_->width != announcedWidth_ || decoded_->height != announcedHeight_) {
        announcedWidth_ = decoded_->width;
        announcedHeight_ = decoded_->height;
        events_.push_back(Event{FormatFor(decoded_->width, decoded_->height), 0});
      }
      // Only a decoding turn takes a free buffer, so the one found above is still free.
      const auto slotIndex = static_cast<size_t>(FreeOutputSlot());
      OutputSlot& slot = outputs_[slotIndex];
      slot.state = OutputState::Decoder;
      slot.pts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE ? decoded_->best_effort_timestamp : decoded_->pts;
      av_frame_move_ref(slot.frame, decoded_);
      events_.push_back(Event{nullptr, slotIndex});
    }
  }

  AMediaFormat* FormatFor(int32_t width, int32_t height) const {
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/raw");
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, Align16(width));
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, Align16(height));
    AMediaFormat_setInt32(format, "stride", Align16(width));
    AMediaFormat_setInt32(format, "slice-height", Align16(height));
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_FORMAT, kColorFormatYuv420Planar);
    AMediaFormat_setRect(format, "crop", 0, 0, width - 1, height - 1);
    AMediaFormat_setInt32(format, "crop-left", 0);
    AMediaFormat_setInt32(format, "crop-top", 0);
    AMediaFormat_setInt32(format, "crop-right", width - 1);
    AMediaFormat_setInt32(format, "crop-bottom", height - 1);
    return format;
  }

  bool OutputPicture(size_t index, brennix_frame* out) override {
    if (!out) return false;
    const AVFrame* frame = nullptr;
    {
      std::lock_guard guard(lock_);
      if (index >= kOutputBuffers || outputs_[index].state != OutputState::Client) return false;
      frame = outputs_[index].frame;
    }
    std::lock_guard guard(renderLock_);
    return Planar(frame, BRENNIX_FRAME_I420, out);
  }

  // The frame as the wanted format's planes, converted through libswscale when
  // it is not that already; the planes live until the next conversion.
  bool Planar(const AVFrame* frame, int32_t wanted, brennix_frame* picture) {
    auto source = static_cast<AVPixelFormat>(frame->format);
    picture->width = frame->width;
    picture->height = frame->height;
    if (wanted == BRENNIX_FRAME_I420 && (source == AV_PIX_FMT_YUV420P || source == AV_PIX_FMT_YUVJ420P)) {
      picture->format = BRENNIX_FRAME_I420;
      for (int i = 0; i < 3; ++i) {
        picture->planes[i] = frame->data[i];
        picture->strides[i] = frame->linesize[i];
      }
      return true;
    }
    AVPixelFormat target = wanted == BRENNIX_FRAME_RGBA ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUV420P;
    sws_ = sws_getCachedContext(sws_, frame->width, frame->height, source, frame->width, frame->height, target,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    int size = av_image_get_buffer_size(target, frame->width, frame->height, 32);
    if (size <= 0) return false;
    converted_.resize(static_cast<size_t>(size));
    uint8_t* planes[4] = {};
    int strides[4] = {};
    av_image_fill_arrays(planes, strides, converted_.data(), target, frame->width, frame->height, 32);
    sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
    picture->format = wanted;
    for (int i = 0; i < 3; ++i) {
      picture->planes[i] = planes[i];
      picture->strides[i] = strides[i];
    }
    return true;
  }

  media_status_t Render(const AVFrame* frame, int64_t ptsUs, int64_t timestampNs) {
    std::lock_guard guard(renderLock_);
    brennix_frame picture{};
    picture.width = frame->width;
    picture.height = frame->height;
    picture.timestamp_ns = timestampNs;
    picture.presentation_us = ptsUs;
    int32_t wanted = brennix_window_sink_format(window_);
    if (!Planar(frame, wanted, &picture)) return AMEDIA_ERROR_UNKNOWN;
    return brennix_window_post_frame(window_, &picture) == 0 ? AMEDIA_OK : AMEDIA_ERROR_INVALID_OPERATION;
  }

  const std::string mime_;
  size_t capacity_;
  ANativeWindow* window_ = nullptr;
  int64_t maxPixels_ = 0;  // from the max-width and max-height keys; 0 = unbounded
  // The decoding turn's alone (decoding_ excludes any other) while running.
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* decoded_ = nullptr;

  std::mutex lock_;  // guards the slot states, the queues and the flags
  std::condition_variable inputFreed_;
  // Input queued, an output buffer freed, a decoding turn ended, or stopping.
  std::condition_variable changed_;
  std::array<InputSlot, kInputBuffers> inputs_;
  std::array<OutputSlot, kOutputBuffers> outputs_;
  std::deque<size_t> freeInputs_;
  std::deque<size_t> queued_;
  std::deque<Event> events_;
  AMediaFormat* outputFormat_ = nullptr;
  int32_t announcedWidth_ = 0;
  int32_t announcedHeight_ = 0;
  bool running_ = false;
  bool stopping_ = false;
  bool decoding_ = false;       // a thread is in a decoding turn
  bool framesPending_ = false;  // the last turn left a frame in the decoder for want of a buffer

  std::mutex renderLock_;
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> converted_;
};

}  // namespace

bool FfmpegSupports(const std::string& mime) {
  AVCodecID id = CodecIdFor(mime);
  return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

std::unique_ptr<CodecBackend> MakeFfmpegCodec(const std::string& mime, size_t inputCapacity) {
  return std::make_unique<FfmpegCodec>(mime, inputCapacity);
}

}  // namespace brennix::ndk
