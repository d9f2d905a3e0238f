#pragma once
// A display surface: the producer side is a native window that decoders render
// into (through ANativeWindow or directly with Post); the consumer side works
// like a buffer queue. Rendering copies the picture into a free buffer and
// returns at once, never waiting for the consumer; the consumer takes the newest
// picture, and every picture replaced before it was taken counts as dropped.
// Shared ownership gives the surface its lifetime; its address is its identity.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <android/native_window.h>
#include <brennix/ndk_window_control.h>
#include <jni.h>

namespace brennix::android {

// One picture: in I420 (the Y plane, then U and V at half size, tightly packed),
// or, once its view has told the surface the size it shows, converted to that
// size as RGB32 pixels instead (the planes are not kept then).
struct SurfaceFrame {
  int width = 0;  // the picture's own size
  int height = 0;
  std::vector<std::uint8_t> data;   // the planes; empty when the picture is held as shown
  std::vector<std::uint8_t> shown;  // RGB32 rows of shownWidth * 4 bytes
  int shownWidth = 0;
  int shownHeight = 0;
  int strides[3] = {};
  std::size_t offsets[3] = {};
  std::int64_t presentationUs = 0;  // the presentation time queued with the packet
  std::int64_t timestampNs = 0;     // the render time the producer gave
  std::int64_t postedNs = 0;        // steady clock, when the producer handed it over
  std::uint64_t serial = 0;         // 1 for the first picture of the surface

  const std::uint8_t* Plane(int index) const { return data.data() + offsets[index]; }
  bool HasPlanes() const { return !data.empty(); }
  bool HasShown() const { return shownWidth > 0 && shownHeight > 0; }
};

class Surface : public std::enable_shared_from_this<Surface> {
 public:
  using FrameListener = std::function<void()>;

  // A valid surface whose window reports this size (0 for "as the content").
  static std::shared_ptr<Surface> Create(int width = 0, int height = 0);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // False once destroyed: producers are refused from then on.
  bool IsValid() const;
  // The platform destroyed the surface. Windows made from it stay referenced
  // by their holders but every later render fails.
  void Destroy();

  // The producer's window, borrowed: valid while this surface lives. Code that
  // keeps it acquires its own reference.
  ANativeWindow* NativeWindow() const { return window_; }
  // What code expecting a platform surface object takes (ANativeWindow_fromSurface).
  jobject AsPlatformSurface() const;

  // Producer: copies one picture (I420 planes) and returns; converted to the
  // shown size when one is set. False when the surface is destroyed or the
  // picture is malformed.
  bool Post(const brennix_frame& frame);

  // The consumer shows pictures at this size (device pixels): each later picture
  // is converted to it once, on the producer's thread, so the consumer only
  // draws. An empty size keeps the planes instead.
  void SetShownSize(int width, int height);

  // The frame-rate hint a producer or view gives (0 until set).
  void SetFrameRate(float rate, int compatibility);
  float FrameRate() const { return frameRate_.load(); }
  int FrameRateCompatibility() const { return frameRateCompatibility_.load(); }

  // Consumer: the newest picture not taken yet, or null. The buffer returns to
  // the surface's pool when the last reference goes.
  std::shared_ptr<const SurfaceFrame> TakeLatest();
  // Called on the producer's thread after each new picture; must only signal
  // (post an update), never take the picture there. After the call that sets
  // another listener returns, the old one is no longer running.
  void SetFrameListener(FrameListener listener);

  std::int64_t FramesPosted() const { return posted_.load(); }
  std::int64_t FramesTaken() const { return taken_.load(); }
  std::int64_t FramesDropped() const { return dropped_.load(); }
  std::int64_t PostsRefused() const { return refused_.load(); }

 private:
  struct Pool;
  Surface();
  static void Sink(void* context, const brennix_frame* frame);

  ANativeWindow* window_ = nullptr;
  std::shared_ptr<Pool> pool_;
  mutable std::mutex lock_;  // guards pending_, listener_ and the copy into a buffer
  std::shared_ptr<SurfaceFrame> pending_;
  FrameListener listener_;
  std::atomic<bool> destroyed_{false};
  std::atomic<float> frameRate_{0.0f};
  std::atomic<int> frameRateCompatibility_{0};
  std::atomic<std::int64_t> posted_{0}, taken_{0}, dropped_{0}, refused_{0};
  std::uint64_t nextSerial_ = 1;
  std::atomic<std::uint64_t> shownSize_{0};  // width << 32 | height, 0 for none
};

}  // namespace brennix::android
