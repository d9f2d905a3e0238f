/*
 * Holds the one process-wide video surface, together with the owner that set it and a generation
 * number. SetSurface and ClearSurface change all three under one lock and raise the generation, so
 * a reader that remembers the number can tell that the surface was replaced or removed. Current
 * takes the same lock to return a matching pair, while the single getters read without it. The
 * host-active flag stands apart and uses neither.
 */
#include "brennix/app/media/VideoSurfaceRegistry.h"

namespace brennix::app::media {

std::mutex VideoSurfaceRegistry::lock_;
std::atomic<std::shared_ptr<VideoSurface>> VideoSurfaceRegistry::surface_;
std::atomic<const void*> VideoSurfaceRegistry::owner_{nullptr};
std::atomic<std::int32_t> VideoSurfaceRegistry::generation_{0};
std::atomic<bool> VideoSurfaceRegistry::surfaceHostActive_{false};

std::shared_ptr<VideoSurface> VideoSurfaceRegistry::Surface() { return surface_.load(std::memory_order_seq_cst); }

std::int32_t VideoSurfaceRegistry::Generation() { return generation_.load(std::memory_order_seq_cst); }

VideoSurfaceSnapshot VideoSurfaceRegistry::Current() {
  std::lock_guard guard(lock_);
  return VideoSurfaceSnapshot{generation_.load(std::memory_order_seq_cst), surface_.load(std::memory_order_seq_cst)};
}

const void* VideoSurfaceRegistry::Owner() { return owner_.load(std::memory_order_seq_cst); }

void VideoSurfaceRegistry::SetSurface(std::shared_ptr<VideoSurface> surface, const void* owner) {
  std::lock_guard guard(lock_);
  owner_.store(owner, std::memory_order_seq_cst);
  surface_.store(std::move(surface), std::memory_order_seq_cst);
  generation_.fetch_add(1, std::memory_order_seq_cst);
}

void VideoSurfaceRegistry::ClearSurface(const void* owner) {
  if (!owner) return;
  std::lock_guard guard(lock_);
  // A late clear from an earlier owner is ignored: if A set a surface and B then replaced it,
  // ClearSurface(A) leaves B's in place.
  if (owner_.load(std::memory_order_seq_cst) != owner) return;
  owner_.store(nullptr, std::memory_order_seq_cst);
  surface_.store(nullptr, std::memory_order_seq_cst);
  generation_.fetch_add(1, std::memory_order_seq_cst);
}

bool VideoSurfaceRegistry::SurfaceHostActive() { return surfaceHostActive_.load(std::memory_order_acquire); }

void VideoSurfaceRegistry::SetSurfaceHostActive(bool active) {
  surfaceHostActive_.store(active, std::memory_order_release);
}

}  // namespace brennix::app::media
