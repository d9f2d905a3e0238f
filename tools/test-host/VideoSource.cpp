/*
 * Draws and encodes one numbered picture per tick on a worker thread and passes each packet to the
 * sink. Start fills the pending settings and launches Run, which takes them under mutex_, opens
 * the encoder, then draws, encodes and delivers until stopping_ is set. The FFmpeg objects and
 * width_, height_ and fps_ are touched by the worker alone, so they need no lock; callers reach it
 * through the fields under mutex_ and the atomic keyRequested_. The sink runs on the worker too,
 * with mutex_ released.
 */
#include "VideoSource.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace testhost {

std::uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

namespace {
const char* EncoderName(const std::string& codecId) {
  if (codecId == "h264") return "libx264";
  if (codecId == "hevc") return "libx265";
  return nullptr;
}

// Seven-segment digits, drawn as blocks of luma so a person sees the counter.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Clips to the frame, so callers may pass boxes that hang over an edge: x = -2 with w = 10 fills
// columns 0 to 7.
void FillRect(AVFrame* f, int x, int y, int w, int h, std::uint8_t luma) {
  for (int yy = std::max(0, y); yy < std::min(f->height, y + h); ++yy) {
    std::uint8_t* row = f->data[0] + yy * f->linesize[0];
    for (int xx = std::max(0, x); xx < std::min(f->width, x + w); ++xx) row[xx] = luma;
  }
}

void DrawDigit(AVFrame* f, int x, int y, int s, int digit) {
  const unsigned m = kSegments[digit];
  const int t = std::max(1, s / 5);
  if (m & 0x01) FillRect(f, x, y, s, t, 235);
  if (m & 0x02) FillRect(f, x + s - t, y, t, s, 235);
  if (m & 0x04) FillRect(f, x + s - t, y + s, t, s, 235);
  if (m & 0x08) FillRect(f, x, y + 2 * s - t, s, t, 235);
  if (m & 0x10) FillRect(f, x, y + s, t, s, 235);
  if (m & 0x20) FillRect(f, x, y, t, s, 235);
  if (m & 0x40) FillRect(f, x, y + s - t / 2, s, t, 235);
}
}  // namespace

bool CanEncode(const std::string& codecId) {
  const char* name = EncoderName(codecId);
  return name != nullptr && avcodec_find_encoder_by_name(name) != nullptr;
}

VideoSource::VideoSource(Sink sink) : sink_(std::move(sink)) {}

VideoSource::~VideoSource() { Stop(); }

void VideoSource::Start(const std::string& codecId, int width, int height, int fps) {
  // The old thread has to be joined before stopping_ goes back to false, or it could miss the
  // stop; assigning to a joinable std::thread would also end the program.
  Stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    codec_ = codecId;
    pendingWidth_ = width;
    pendingHeight_ = height;
    pendingFps_ = fps;
    running_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

void VideoSource::Stop() {
  {
    // Setting the flag under the mutex keeps Run from missing the wake-up between its check and
    // its sleep. The join below means the sink must not call Stop on the worker thread.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

void VideoSource::Reconfigure(int width, int height, int fps) {
  // Taken up at the next tick; of several calls in between the last wins. A width of 0 or less has
  // no effect on the encoder, because Run reads it as nothing pending.
  std::lock_guard lock(mutex_);
  pendingWidth_ = width;
  pendingHeight_ = height;
  pendingFps_ = fps;
}

bool VideoSource::OpenEncoder(const std::string& codecId, int width, int height, int fps) {
  CloseEncoder();
  const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(codecId));
  if (!codec) return false;
  context_ = avcodec_alloc_context3(codec);
  context_->width = width;
  context_->height = height;
  context_->time_base = AVRational{1, fps};
  context_->framerate = AVRational{fps, 1};
  context_->pix_fmt = AV_PIX_FMT_YUV420P;
  context_->gop_size = fps * 4;
  context_->max_b_frames = 0;
  context_->bit_rate = 8'000'000;
  context_->thread_count = 6;  // slice threads (zero latency): enough for 1080p60, few enough to share a busy machine
  av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
  // A key frame asked for must be one a fresh decoder can start from.
  av_opt_set(context_->priv_data, "forced-idr", "1", 0);
  if (codecId == "hevc") av_opt_set(context_->priv_data, "x265-params", "log-level=none:repeat-headers=1", 0);
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    avcodec_free_context(&context_);
    return false;
  }
  frame_ = av_frame_alloc();
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = width;
  frame_->height = height;
  av_frame_get_buffer(frame_, 32);
  packet_ = av_packet_alloc();
  width_ = width;
  height_ = height;
  fps_ = fps;
  return true;
}

void VideoSource::CloseEncoder() {
  if (packet_) av_packet_free(&packet_);
  if (frame_) av_frame_free(&frame_);
  if (context_) avcodec_free_context(&context_);
}

void VideoSource::Draw(std::uint32_t number) {
  // The encoder may still hold a reference to the last picture, so this may swap in a new buffer;
  // read data and linesize only after it.
  av_frame_make_writable(frame_);
  const int w = frame_->width, h = frame_->height;
  // Diagonal gradient that scrolls: every row is one shifted window of one line.
  static thread_local std::vector<std::uint8_t> line;
  if (line.size() < static_cast<std::size_t>(w + 256)) {
    line.resize(static_cast<std::size_t>(w + 256));
    for (std::size_t x = 0; x < line.size(); ++x) line[x] = static_cast<std::uint8_t>(16 + (x & 0x7F));
  }
  for (int y = 0; y < h; ++y) {
    // The line repeats every 128 bytes, so masking the offset gives a seamless scroll of 4 columns
    // a frame: row 0 of frame 3 starts at 12, and frame 32 is back at 0. The offset stays below
    // 128, within the 256 spare bytes.
    std::memcpy(frame_->data[0] + y * frame_->linesize[0], line.data() + ((y + number * 4) & 0x7F),
                static_cast<std::size_t>(w));
  }
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < h / 2; ++y) {
      std::memset(frame_->data[p] + y * frame_->linesize[p], p == 1 ? 128 + ((y >> 4) & 15) : 128 - ((y >> 4) & 15),
                  static_cast<std::size_t>(w / 2));
    }
  }
  const int barX = static_cast<int>((number * 8u) % static_cast<std::uint32_t>(w));
  FillRect(frame_, barX, 0, std::max(4, w / 40), h, 235);
  const int s = std::max(6, h / 12);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", number % 1000000u);
  for (int i = 0; i < 6; ++i) {
    FillRect(frame_, s / 2 + i * (s + s / 2) - 2, s / 2 - 2, s + 4, 2 * s + 4, 16);
    DrawDigit(frame_, s / 2 + i * (s + s / 2), s / 2, s, digits[i] - '0');
  }
}

void VideoSource::Run() {
  std::uint32_t number = 0;
  auto next = std::chrono::steady_clock::now();
  std::string codec;
  {
    std::lock_guard lock(mutex_);
    codec = codec_;
  }
  for (;;) {
    int w = 0, h = 0, fps = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, next, [this] { return stopping_; });
      if (stopping_) break;
      if (pendingWidth_ > 0) {
        w = pendingWidth_;
        h = pendingHeight_;
        fps = pendingFps_;
        pendingWidth_ = 0;
      }
    }
    // A restart at the same size still needs a new encoder, as Run closed the last one on its way
    // out; hence the test of context_.
    if (w > 0 && (w != width_ || h != height_ || fps != fps_ || !context_)) {
      if (!OpenEncoder(codec, w, h, fps)) {
        std::fprintf(stderr, "test host: cannot open the %s encoder at %dx%d\n", codec.c_str(), w, h);
        break;
      }
      keyRequested_ = true;
    }
    if (!context_) break;
    const auto captureUs = MonotonicUs();
    Draw(number);
    frame_->pts = number;
    const bool forceKey = keyRequested_.exchange(false);
    // The frame is reused, so the type must go back to NONE or each later picture would be a key
    // frame too.
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    frame_->key_frame = forceKey ? 1 : 0;
    if (avcodec_send_frame(context_, frame_) >= 0) {
      while (avcodec_receive_packet(context_, packet_) >= 0) {
        EncodedFrame out;
        // With no B-frames and zero latency the packet belongs to the picture just sent, so
        // captureUs and number match it.
        out.captureUs = captureUs;
        out.number = number;
        out.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        out.data = QByteArray(reinterpret_cast<const char*>(packet_->data), packet_->size);
        out.codec = codec;
        out.width = width_;
        out.height = height_;
        av_packet_unref(packet_);
        sink_(std::move(out));
      }
    }
    ++number;
    // Deadlines advance by a fixed step (33,333 us at 30 fps), so drawing and encoding time does
    // not stretch the period. A lag of up to 100 ms is caught up with shorter waits.
    next += std::chrono::microseconds(1'000'000 / std::max(1, fps_));
    const auto now = std::chrono::steady_clock::now();
    if (next < now - std::chrono::milliseconds(100)) next = now;  // fell far behind: do not burst
  }
  CloseEncoder();
}

}  // namespace testhost
