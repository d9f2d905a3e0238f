#pragma once
// Encodes a moving test pattern with a visible frame counter, on its own thread,
// at a fixed rate. Size, codec and rate can change while it runs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QByteArray>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace testhost {

struct EncodedFrame {
  std::uint64_t captureUs = 0;
  std::uint32_t number = 0;
  bool key = false;
  QByteArray data;
  std::string codec;
  int width = 0;
  int height = 0;
};

// Microseconds of CLOCK_MONOTONIC, comparable across processes on one machine.
std::uint64_t MonotonicUs();

bool CanEncode(const std::string& codecId);

class VideoSource {
 public:
  using Sink = std::function<void(EncodedFrame)>;
  explicit VideoSource(Sink sink);
  ~VideoSource();
  void Start(const std::string& codecId, int width, int height, int fps);
  void Stop();
  void Reconfigure(int width, int height, int fps);
  void RequestKeyFrame() { keyRequested_ = true; }

 private:
  void Run();
  bool OpenEncoder(const std::string& codecId, int width, int height, int fps);
  void CloseEncoder();
  void Draw(std::uint32_t number);

  Sink sink_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool running_ = false;
  std::string codec_;
  int width_ = 0, height_ = 0, fps_ = 30;
  int pendingWidth_ = 0, pendingHeight_ = 0, pendingFps_ = 0;
  std::atomic<bool> keyRequested_{false};
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace testhost
