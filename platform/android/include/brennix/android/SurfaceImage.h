#pragma once
// Turns I420 pictures into RGB32 pixels (BT.601, limited range) through libyuv's
// converters, at the size they are shown: each shown pixel is the one under its
// centre (an unsmoothed draw at that size), and only the source rows shown are
// converted, so the full-size picture is never written out.
#include <cstdint>

#include <QImage>
#include <QSize>

#include "brennix/android/Surface.h"

namespace brennix::android {

class SurfaceImageConverter {
 public:
  // The picture as an RGB32 image of `size` (the picture's own size when empty);
  // a null image for an empty picture or size, or a picture without planes.
  QImage Convert(const SurfaceFrame& frame, QSize size = {});
};

// Writes a width x height I420 picture as shownWidth x shownHeight RGB32 pixels
// (0xffRRGGBB) into `into`, rows `intoStride` bytes apart. False for an empty or
// oversized picture or target.
bool ConvertI420(const std::uint8_t* const planes[3], const int strides[3], int width, int height, std::uint8_t* into,
                 int intoStride, int shownWidth, int shownHeight);

// The largest size of `content`'s aspect ratio that fits in `area`.
QSize FitInside(QSize content, QSize area);

}  // namespace brennix::android
