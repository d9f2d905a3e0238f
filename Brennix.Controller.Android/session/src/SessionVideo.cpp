// Frames, the picture's fit, the surface watchdog, stretch.
#include <cmath>

#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/core/VideoLayout.h"
#include "brennix/protocol/ProtocolCodes.h"

namespace brennix::app::session {

void SessionPage::DisposeBitmap(std::shared_ptr<client::VideoBitmap>& bitmap) {
  // Each bitmap is given back once: a frame queued before the teardown may carry
  // the one the teardown already disposed.
  if (bitmap && !bitmap->IsDisposed()) {
    bitmap->Dispose();
    ++bitmapsDisposed_;
  }
  bitmap.reset();
}

void SessionPage::ReleaseFrame() { link_->FramePending().exchange(0); }

void SessionPage::PresentFrame(const client::VideoFrame& frame) {
  auto bitmap = frame.Image;
  // A closing page only hands the frame back.
  if (IsClosing()) {
    if (bitmap != displayedBitmap_) DisposeBitmap(bitmap);
    ReleaseFrame();
    return;
  }
  status_->NotePicture();
  surfaceMode_ = protocol::ProtocolCodes::Normalize(frame.Kind) != 0;
  UpdateSurfaceVisibility();
  cpuImage_->setVisible(!status_->StateOverVideo() && !surfaceMode_);
  if (frame.Width != remoteWidth_ || frame.Height != remoteHeight_) {
    remoteWidth_ = frame.Width;
    remoteHeight_ = frame.Height;
    UpdateVideoLayout();
  }
  if (!bitmap) {
    OnFirstVideo();
    ReleaseFrame();
    return;
  }
  // The CPU image takes the picture before the flag is cleared: the client may
  // refill the bitmap in place as soon as it is, and no later paint reads it.
  // The same bitmap refilled in place only needs a redraw.
  if (bitmap == displayedBitmap_) {
    cpuImage_->Redraw();
    ReleaseFrame();
    return;
  }
  DisposeBitmap(displayedBitmap_);
  displayedBitmap_ = bitmap;
  cpuImage_->SetSource(bitmap);
  OnFirstVideo();
  ReleaseFrame();
}

void SessionPage::OnClientVideoFormatChanged(const client::VideoFormatInfo& format) {
  OnFirstVideo();
  if (format.Width != remoteWidth_ || format.Height != remoteHeight_) {
    remoteWidth_ = format.Width;
    remoteHeight_ = format.Height;
    UpdateVideoLayout();
  }
}

void SessionPage::OnFirstVideo() {
  if (videoStarted_) return;
  videoStarted_ = true;
  status_->HideWaitingPanel();
  status_->UpdateConnectionState(link_->ConnectionState());
}

void SessionPage::UpdateVideoLayout() {
  const double w = videoArea_->width(), h = videoArea_->height();
  PlaceVideoChildren();
  // The client samples memory pictures down to the size shown: taken without scaling.
  const QSize shown = cpuImage_->PictureSizeFor(remoteWidth_, remoteHeight_);
  link_->SetVideoPictureSize(shown.width(), shown.height());
  if (surfaceHost_) {
    // Both remote sides are checked: the fit divides by each.
    if (remoteWidth_ >= 1 && remoteHeight_ >= 1 && w > 0 && h > 0) {
      const auto rect = core::VideoLayout::ComputeContentRect(w, h, remoteWidth_, remoteHeight_,
                                                              pointer_->Translator().StretchToFill());
      surfaceHost_->setGeometry(static_cast<int>(std::lround(rect.X)), static_cast<int>(std::lround(rect.Y)),
                                static_cast<int>(std::lround(rect.Width)), static_cast<int>(std::lround(rect.Height)));
    } else if ((remoteWidth_ <= 0 || remoteHeight_ <= 0) && w > 0 && h > 0) {
      surfaceHost_->setGeometry(0, 0, static_cast<int>(w), static_cast<int>(h));
    }
  }
  UpdateInputViewport();
}

void SessionPage::UpdateInputViewport() {
  pointer_->Translator().SetViewport(videoArea_->width(), videoArea_->height(), remoteWidth_, remoteHeight_);
}

void SessionPage::UpdateSurfaceVisibility() {
  if (surfaceHost_) surfaceHost_->setVisible(surfaceMode_ && !status_->StateOverVideo() && !hiddenBySalon_);
}

void SessionPage::CheckSurfaceWatchdog() {
  const bool watching =
      !IsClosing() && surfaceMode_ && surfaceHost_ && surfaceHost_->isVisible() && status_->MediaRate() > 0;
  if (!watching) {
    watchdogCount_ = 0;
    return;
  }
  auto surface = media::VideoSurfaceRegistry::Surface();
  if (surface && surface->IsValid()) {
    watchdogCount_ = 0;
    return;
  }
  if (++watchdogCount_ < WatchdogLimit) return;
  watchdogCount_ = 0;
  LogSession(QStringLiteral("media arrives but the video surface is missing: re-creating it"));
  surfaceHost_->hide();
  // Shown again on a later pass, which makes the platform create a new surface;
  // bound to the page like every other post.
  RunOnUiThread([this] { UpdateSurfaceVisibility(); });
}

void SessionPage::OnSalonVisibilityChanged(bool videoVisible) {
  hiddenBySalon_ = !videoVisible;
  if (salonView_) {
    salonView_->setVisible(!videoVisible);
    if (!videoVisible) {
      salonView_->setGeometry(rect());
      salonView_->raise();
    }
  }
  UpdateSurfaceVisibility();
  UpdateGamepadLocalUi();
  if (videoVisible) videoArea_->setFocus();
}

void SessionPage::ApplyStretch(bool stretch) {
  pointer_->Translator().SetStretchToFill(stretch);
  cpuImage_->SetStretch(stretch);
  UpdateVideoLayout();
}

}  // namespace brennix::app::session
