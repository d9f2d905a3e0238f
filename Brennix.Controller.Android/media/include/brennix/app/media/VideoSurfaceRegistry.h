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

#include "brennix/android/Surface.h"

namespace brennix::app::media {

// A platform surface as the registry sees it: compared by identity, asked
// whether it is still valid, rendered into through its native window.
using VideoSurface = android::Surface;

// The generation and the surface registered with it, read together.
struct VideoSurfaceSnapshot {
  std::int32_t generation = 0;
  std::shared_ptr<VideoSurface> surface;
};

class VideoSurfaceRegistry {
 public:
  static std::shared_ptr<VideoSurface> Surface();
  static std::int32_t Generation();
  // Generation and surface under the lock, so the pair is never torn: a decoder
  // opens on exactly the surface of the generation it records, and its counted
  // reference keeps the surface alive through open and configure.
  static VideoSurfaceSnapshot Current();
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

}  // namespace brennix::app::media
