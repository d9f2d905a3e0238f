#pragma once
// The surface view inside VideoSurfaceHost: its own surface-holder callback. It
// registers its surface while the surface exists, gives the surface the
// display's best frame rate as a hint, paints the newest picture and hands
// touches to the host.
#include "brennix/android/SurfaceView.h"

namespace brennix::app::media {

class VideoSurfaceHost;

class VideoSurfaceView : public android::SurfaceView, public android::SurfaceHolder::Callback {
  Q_OBJECT
 public:
  // The frame-rate compatibility of a source with a fixed rate.
  static constexpr int FixedSourceCompatibility = 1;
  static constexpr int FrameRateApiLevel = 30;

  VideoSurfaceView(VideoSurfaceHost* host);
  ~VideoSurfaceView() override;

  bool OnTouchEvent(const android::MotionEvent* event) override;
  void SurfaceChanged(android::SurfaceHolder& holder, int format, int width, int height) override;
  void SurfaceCreated(android::SurfaceHolder& holder) override;
  void SurfaceDestroyed(android::SurfaceHolder& holder) override;

 private:
  VideoSurfaceHost* host_;
};

}  // namespace brennix::app::media
