#pragma once
// The control the session page places in its video area. Attached (first shown,
// or CreateNativeControlCore by hand) it makes a VideoSurfaceView filling it,
// whose surface is published in VideoSurfaceRegistry while it exists; it tells
// the page of every new surface and of every touch on the video.
#include <functional>

#include <QPointer>
#include <QWidget>

#include "brennix/android/MotionEvent.h"
#include "brennix/app/media/VideoSurfaceView.h"

namespace brennix::app::media {

class VideoSurfaceHost : public QWidget {
  Q_OBJECT
 public:
  explicit VideoSurfaceHost(QWidget* parent = nullptr);
  ~VideoSurfaceHost() override;

  // Physical pixels of the view; 0 while there is none.
  int ViewPixelWidth() const;
  int ViewPixelHeight() const;

  // Attach and detach, as the framework's native control host does them.
  QWidget* CreateNativeControlCore();
  void DestroyNativeControlCore();
  VideoSurfaceView* View() const { return view_; }

  // The highest refresh rate of the display in hertz (0 when unknown), for the
  // view's frame-rate hint. Start-up installs the display query; tests replace it.
  static std::function<float()> HighestRefreshRate;

 signals:
  // After a new surface was registered (UI thread).
  void SurfaceCreated();
  // Every touch event on the video (UI thread).
  void TouchReceived(const brennix::android::MotionEvent& event);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class VideoSurfaceView;
  QPointer<VideoSurfaceView> view_;
};

}  // namespace brennix::app::media
