/*
 * Ties the surface holder's callbacks to the registry: a created surface is published there with
 * this view as its owner, and a destroyed one is withdrawn. Touches and the news of a created
 * surface go on to the host as signals. When the surface changes, the host's refresh rate is
 * passed to it as a hint, where the API level allows.
 */
#include "brennix/app/media/VideoSurfaceView.h"

#include <exception>

#include "brennix/android/Build.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

VideoSurfaceView::VideoSurfaceView(VideoSurfaceHost* host) : android::SurfaceView(host), host_(host) {
  GetHolder()->AddCallback(this);
  // The video never takes keyboard focus: keys belong to the page.
  setFocusPolicy(Qt::NoFocus);
}

VideoSurfaceView::~VideoSurfaceView() {
  // Harmless if the host has cleared it already: the owner is then no longer this view and the
  // call returns.
  VideoSurfaceRegistry::ClearSurface(this);
  GetHolder()->RemoveCallback(this);
}

bool VideoSurfaceView::OnTouchEvent(const android::MotionEvent* event) {
  if (!event) return false;
  emit host_->TouchReceived(*event);
  return true;
}

void VideoSurfaceView::SurfaceCreated(android::SurfaceHolder& holder) {
  auto surface = holder.GetSurface();
  if (!surface) return;
  // Published before the signal, so that a directly connected slot already finds the surface in
  // the registry.
  VideoSurfaceRegistry::SetSurface(std::move(surface), this);
  emit host_->SurfaceCreated();
}

void VideoSurfaceView::SurfaceChanged(android::SurfaceHolder& holder, int, int, int) {
  if (android::Device::Profile().apiLevel < FrameRateApiLevel) return;
  auto surface = holder.GetSurface();
  if (!surface || !surface->IsValid()) return;
  try {
    // Without a rate source the rate is 0 and no hint is given.
    const float rate = VideoSurfaceHost::HighestRefreshRate ? VideoSurfaceHost::HighestRefreshRate() : 0.0f;
    if (rate > 0.0f) surface->SetFrameRate(rate, FixedSourceCompatibility);
  } catch (const std::exception& error) {
    log::Failure(log::AppTag, "video surface frame-rate hint failed", error);
  }
}

void VideoSurfaceView::SurfaceDestroyed(android::SurfaceHolder&) { VideoSurfaceRegistry::ClearSurface(this); }

}  // namespace brennix::app::media
