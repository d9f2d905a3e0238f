#include "brennix/android/SurfaceImage.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace brennix::android {

SurfaceImageConverter::~SurfaceImageConverter() {
  if (scaler_) sws_freeContext(scaler_);
}

QImage SurfaceImageConverter::Convert(const SurfaceFrame& frame, QSize size) {
  if (frame.width <= 0 || frame.height <= 0) return {};
  if (size.isEmpty()) size = QSize(frame.width, frame.height);
  if (size.isEmpty()) return {};
  scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AV_PIX_FMT_YUV420P, size.width(), size.height(),
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) return {};
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return {};
  const std::uint8_t* source[4] = {frame.Plane(0), frame.Plane(1), frame.Plane(2), nullptr};
  const int sourceStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], 0};
  std::uint8_t* target[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int targetStrides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  sws_scale(scaler_, source, sourceStrides, 0, frame.height, target, targetStrides);
  return image;
}

QSize FitInside(QSize content, QSize area) {
  if (content.isEmpty() || area.isEmpty()) return {};
  return content.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace brennix::android
