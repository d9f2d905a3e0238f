#include "brennix/app/media/VideoSurfaceHost.h"

#include <cmath>

#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/media/VideoSurfaceView.h"

namespace brennix::app::media {

std::function<float()> VideoSurfaceHost::HighestRefreshRate;

VideoSurfaceHost::VideoSurfaceHost(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The view hands mouse events on; a hover move reaches the page only through
  // widgets that track the mouse.
  setMouseTracking(true);
}

VideoSurfaceHost::~VideoSurfaceHost() { DestroyNativeControlCore(); }

int VideoSurfaceHost::ViewPixelWidth() const {
  return view_ ? static_cast<int>(std::lround(view_->width() * view_->devicePixelRatioF())) : 0;
}

int VideoSurfaceHost::ViewPixelHeight() const {
  return view_ ? static_cast<int>(std::lround(view_->height() * view_->devicePixelRatioF())) : 0;
}

QWidget* VideoSurfaceHost::CreateNativeControlCore() {
  if (view_) return view_;
  view_ = new VideoSurfaceView(this);
  view_->setGeometry(rect());
  if (isVisible()) view_->show();
  return view_;
}

void VideoSurfaceHost::DestroyNativeControlCore() {
  if (!view_) return;
  // The registry is cleared before the view goes, so decoders see the clear at
  // their next packet and never render into a surface that is being torn down.
  VideoSurfaceRegistry::ClearSurface(view_.data());
  VideoSurfaceView* view = view_;
  view->GetHolder()->RemoveCallback(view);
  view_ = nullptr;
  delete view;
}

void VideoSurfaceHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!view_) CreateNativeControlCore();
}

void VideoSurfaceHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->setGeometry(rect());
}

}  // namespace brennix::app::media
