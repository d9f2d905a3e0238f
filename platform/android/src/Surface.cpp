/*
 * Receives decoded I420 pictures from a native window and holds the newest one until a reader
 * collects it. The window calls Sink, which passes the frame to Post; Post copies or converts it
 * into a pooled buffer, makes it pending and calls the listener, and TakeLatest hands it over. A
 * picture not collected in time is replaced and counted as dropped. The pending frame, serial and
 * listener are guarded by lock_, the spare buffers by the pool's own lock.
 */
#include "brennix/android/Surface.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "brennix/android/SurfaceImage.h"

namespace brennix::android {

// Holds at most four used frame buffers for reuse, so steady playback need not allocate for each
// picture. It is a separate shared object because frames can outlive the Surface that posted them.
struct Surface::Pool {
  static constexpr std::size_t Spare = 4;
  std::mutex lock;
  std::vector<std::unique_ptr<SurfaceFrame>> spare;
};

namespace {

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// With equal strides the plane goes over in one block of stride times rows. Otherwise only
// rowBytes of each row are copied, which drops the padding: a plane 5 wide with stride 8 gives 5
// bytes per row.
void CopyPlane(std::uint8_t* to, int toStride, const std::uint8_t* from, int fromStride, int rowBytes, int rows) {
  if (toStride == fromStride) {
    std::memcpy(to, from, static_cast<std::size_t>(toStride) * static_cast<std::size_t>(rows));
    return;
  }
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<std::ptrdiff_t>(row) * toStride, from + static_cast<std::ptrdiff_t>(row) * fromStride,
                static_cast<std::size_t>(rowBytes));
}

}  // namespace

Surface::Surface() : pool_(std::make_shared<Pool>()) {}

std::shared_ptr<Surface> Surface::Create(int width, int height) {
  std::shared_ptr<Surface> surface(new Surface);
  surface->window_ = brennix_window_create(width, height);
  // The window keeps a raw pointer to the surface, not a share in it, so the destructor has to
  // detach the sink.
  brennix_window_set_frame_sink(surface->window_, &Surface::Sink, surface.get(), BRENNIX_FRAME_I420);
  return surface;
}

Surface::~Surface() {
  brennix_window_destroy(window_);
  // After this returns the sink no longer runs, so `this` is never reached again
  // through a window reference a codec still holds.
  brennix_window_set_frame_sink(window_, nullptr, nullptr, BRENNIX_FRAME_I420);
  ANativeWindow_release(window_);
}

bool Surface::IsValid() const { return !destroyed_.load(); }

// The flag is set first, so Post already refuses frames while the window is being torn down. The
// window reference stays until the destructor, and a frame already pending can still be taken.
void Surface::Destroy() {
  destroyed_.store(true);
  brennix_window_destroy(window_);
}

jobject Surface::AsPlatformSurface() const { return brennix_window_as_surface(window_); }

void Surface::SetFrameRate(float rate, int compatibility) {
  frameRate_.store(rate);
  frameRateCompatibility_.store(compatibility);
}

void Surface::SetShownSize(int width, int height) {
  const bool sized = width > 0 && height > 0 && width <= 16384 && height <= 16384;
  // Both sides share one atomic, so Post cannot read the width of one call with the height of
  // another. For 1920 by 1080 the upper half holds 1920 and the lower 1080; 0 means no usable
  // size, and Post then keeps the planes.
  shownSize_.store(sized ? (static_cast<std::uint64_t>(width) << 32) | static_cast<std::uint32_t>(height) : 0);
}

void Surface::Sink(void* context, const brennix_frame* frame) {
  if (context && frame) static_cast<Surface*>(context)->Post(*frame);
}

bool Surface::Post(const brennix_frame& frame) {
  // Chroma is half as wide, rounded up, so a picture 5 wide needs chroma strides of at least 3.
  // Shorter strides would make the copies below read past their rows.
  const bool wellFormed = frame.format == BRENNIX_FRAME_I420 && frame.width > 0 && frame.height > 0 &&
                          frame.width <= 16384 && frame.height <= 16384 && frame.planes[0] && frame.planes[1] &&
                          frame.planes[2] && frame.strides[0] >= frame.width &&
                          frame.strides[1] >= (frame.width + 1) / 2 && frame.strides[2] >= (frame.width + 1) / 2;
  if (destroyed_.load() || !wellFormed) {
    refused_.fetch_add(1);
    return false;
  }

  std::unique_ptr<SurfaceFrame> buffer;
  {
    // Held only to pop a spare, so the slow conversion runs without blocking frames that are being
    // returned.
    std::lock_guard guard(pool_->lock);
    if (!pool_->spare.empty()) {
      buffer = std::move(pool_->spare.back());
      pool_->spare.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique<SurfaceFrame>();

  buffer->width = frame.width;
  buffer->height = frame.height;
  const std::uint64_t shownSize = shownSize_.load();
  const int shownWidth = static_cast<int>(shownSize >> 32);
  const int shownHeight = static_cast<int>(shownSize & 0xffffffffu);
  const std::uint8_t* const planes[3] = {frame.planes[0], frame.planes[1], frame.planes[2]};
  const int strides[3] = {frame.strides[0], frame.strides[1], frame.strides[2]};
  // A recycled buffer still carries the size of an earlier picture, which must not survive when
  // this one is not converted.
  buffer->shownWidth = buffer->shownHeight = 0;
  if (shownSize != 0) {
    // Converted once here, where the picture is at hand, so the view only draws.
    buffer->data.clear();
    buffer->shown.resize(static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight) * 4);
    if (ConvertI420(planes, strides, frame.width, frame.height, buffer->shown.data(), shownWidth * 4, shownWidth,
                    shownHeight)) {
      buffer->shownWidth = shownWidth;
      buffer->shownHeight = shownHeight;
    }
  }
  if (!buffer->HasShown()) {
    buffer->shown.clear();
    const int chromaWidth = (frame.width + 1) / 2;
    const int chromaHeight = (frame.height + 1) / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    // The planes are packed without padding, Y then U then V. A 5 by 3 picture has 15 luma bytes
    // and two chroma planes of 3 by 2, so the offsets are 0, 15 and 21 and the total is 27.
    buffer->data.resize(lumaBytes + 2 * chromaBytes);
    buffer->strides[0] = frame.width;
    buffer->strides[1] = buffer->strides[2] = chromaWidth;
    buffer->offsets[0] = 0;
    buffer->offsets[1] = lumaBytes;
    buffer->offsets[2] = lumaBytes + chromaBytes;
    CopyPlane(buffer->data.data(), frame.width, frame.planes[0], frame.strides[0], frame.width, frame.height);
    for (int plane = 1; plane < 3; ++plane)
      CopyPlane(buffer->data.data() + buffer->offsets[plane], chromaWidth, frame.planes[plane], frame.strides[plane],
                chromaWidth, chromaHeight);
  }
  buffer->presentationUs = frame.presentation_us;
  buffer->timestampNs = frame.timestamp_ns;

  std::weak_ptr<Pool> pool = pool_;
  // When the last holder lets go, the buffer returns to the pool if that still exists and has
  // room; otherwise it is deleted. The weak reference keeps frames from prolonging the pool's
  // life.
  std::shared_ptr<SurfaceFrame> fresh(buffer.release(), [pool](SurfaceFrame* spent) {
    if (auto owner = pool.lock()) {
      std::lock_guard guard(owner->lock);
      if (owner->spare.size() < Pool::Spare) {
        owner->spare.emplace_back(spent);
        return;
      }
    }
    delete spent;
  });

  // Declared before the guard, so it is destroyed after lock_ is released and the dropped frame's
  // deleter runs outside the lock.
  std::shared_ptr<SurfaceFrame> replaced;
  std::lock_guard guard(lock_);
  fresh->serial = nextSerial_++;
  fresh->postedNs = SteadyNanos();
  replaced = std::exchange(pending_, std::move(fresh));
  posted_.fetch_add(1);
  if (replaced) dropped_.fetch_add(1);
  // Runs on the posting thread with lock_ held, so a listener should only signal and leave the
  // collecting for later.
  if (listener_) listener_();
  return true;
}

// Empties the pending slot, so a frame is handed out once; the result is null when nothing new has
// arrived since the last call.
std::shared_ptr<const SurfaceFrame> Surface::TakeLatest() {
  std::shared_ptr<SurfaceFrame> frame;
  {
    std::lock_guard guard(lock_);
    frame = std::move(pending_);
    pending_.reset();
  }
  if (frame) taken_.fetch_add(1);
  return frame;
}

// Taking lock_ waits for a listener that is running, so the old one is no longer in use on return.
// It is destroyed after the unlock, because old is declared before the guard.
void Surface::SetFrameListener(FrameListener listener) {
  FrameListener old;
  std::lock_guard guard(lock_);
  old = std::exchange(listener_, std::move(listener));
}

}  // namespace brennix::android
