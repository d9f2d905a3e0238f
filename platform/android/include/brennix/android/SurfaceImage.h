#pragma once
// Turns surface pictures into RGB images through libswscale, scaled in the same
// pass. One converter per consumer thread: it keeps its scaler between calls.
#include <QImage>
#include <QSize>

#include "brennix/android/Surface.h"

struct SwsContext;

namespace brennix::android {

class SurfaceImageConverter {
 public:
  SurfaceImageConverter() = default;
  ~SurfaceImageConverter();
  SurfaceImageConverter(const SurfaceImageConverter&) = delete;
  SurfaceImageConverter& operator=(const SurfaceImageConverter&) = delete;

  // The picture as an RGB32 image of `size` (the picture's own size when empty);
  // a null image for an empty picture or size.
  QImage Convert(const SurfaceFrame& frame, QSize size = {});

 private:
  SwsContext* scaler_ = nullptr;
};

// The largest size of `content`'s aspect ratio that fits in `area`.
QSize FitInside(QSize content, QSize area);

}  // namespace brennix::android
