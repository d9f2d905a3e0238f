#pragma once
// The current video surface of the process, for the decoders: they compare the
// generation with the one they opened on at every packet and re-open on the
// current surface when it changed. Writers (the surface view, on the UI thread)
// store owner, surface, then raise the generation, under the lock; readers read
// the generation first, then the surface, without it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brennix::app {

// A platform surface as the registry sees it: compared by identity, asked
// whether it is still valid. The video surface host gives the concrete kind.
class VideoSurface {
 public:
  virtual ~VideoSurface() = default;
  virtual bool IsValid() const = 0;
};

class VideoSurfaceRegistry {
 public:
  static std::shared_ptr<VideoSurface> Surface();
  static std::int32_t Generation();
  // Registers `surface` for `owner`; the generation rises even for the same surface.
  static void SetSurface(std::shared_ptr<VideoSurface> surface, const void* owner);
  // Clears only when `owner` is the registered owner (identity).
  static void ClearSurface(const void* owner);
  static const void* Owner();

  // Set by the session page while it shows a surface host; read by the decoder factory.
  static bool SurfaceHostActive();
  static void SetSurfaceHostActive(bool active);

 private:
  static std::mutex lock_;
  static std::atomic<std::shared_ptr<VideoSurface>> surface_;
  static std::atomic<const void*> owner_;
  static std::atomic<std::int32_t> generation_;
  static std::atomic<bool> surfaceHostActive_;
};

}  // namespace brennix::app
