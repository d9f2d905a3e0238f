#include "brennix/android/SurfaceImage.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cstddef>
#include <vector>

namespace brennix::android {

namespace {
constexpr int kLargestSide = 16384;

bool Sized(int width, int height) { return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide; }

// Source row or column under the centre of target sample `index` of `target`.
int Under(int index, int target, int source) {
  return static_cast<int>((2 * static_cast<std::int64_t>(index) + 1) * source /
                          (2 * static_cast<std::int64_t>(target)));
}
}  // namespace

bool ConvertI420(const std::uint8_t* const planes[3], const int strides[3], int width, int height, std::uint8_t* into,
                 int intoStride, int shownWidth, int shownHeight) {
  if (!Sized(width, height) || !Sized(shownWidth, shownHeight) || !into || intoStride < shownWidth * 4) return false;
  // libyuv's "ARGB" is B G R A in memory: QImage's RGB32 on a little-endian machine.
  if (shownWidth == width && shownHeight == height)
    return libyuv::I420ToARGB(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], into, intoStride,
                              width, height) == 0;
  // One source row at a time: converted where the cache holds it, then sampled
  // across into the target row (or converted straight there at the same width).
  thread_local std::vector<std::uint8_t> row;
  if (shownWidth != width) row.resize(static_cast<std::size_t>(width) * 4);
  // libyuv samples under the centre when it shrinks a row but not when it widens
  // one: a wider row is gathered here, through a table of source columns.
  thread_local std::vector<int> columns;
  const bool widen = shownWidth > width;
  if (widen) {
    columns.resize(static_cast<std::size_t>(shownWidth));
    for (int tx = 0; tx < shownWidth; ++tx) columns[static_cast<std::size_t>(tx)] = Under(tx, shownWidth, width);
  }
  int converted = -1;
  for (int ty = 0; ty < shownHeight; ++ty) {
    std::uint8_t* out = into + static_cast<std::ptrdiff_t>(ty) * intoStride;
    const int sy = Under(ty, shownHeight, height);
    const auto chroma = static_cast<std::ptrdiff_t>(sy / 2);
    const std::uint8_t* y = planes[0] + static_cast<std::ptrdiff_t>(sy) * strides[0];
    const std::uint8_t* u = planes[1] + chroma * strides[1];
    const std::uint8_t* v = planes[2] + chroma * strides[2];
    if (shownWidth == width) {
      if (libyuv::I420ToARGB(y, strides[0], u, strides[1], v, strides[2], out, intoStride, width, 1) != 0) return false;
      continue;
    }
    if (sy != converted) {
      if (libyuv::I420ToARGB(y, strides[0], u, strides[1], v, strides[2], row.data(), width * 4, width, 1) != 0)
        return false;
      converted = sy;
    }
    if (widen) {
      const auto* from = reinterpret_cast<const std::uint32_t*>(row.data());
      auto* to = reinterpret_cast<std::uint32_t*>(out);
      const int* column = columns.data();
      for (int tx = 0; tx < shownWidth; ++tx) to[tx] = from[column[tx]];
    } else if (libyuv::ARGBScale(row.data(), width * 4, width, 1, out, intoStride, shownWidth, 1,
                                 libyuv::kFilterNone) != 0) {
      return false;
    }
  }
  return true;
}

QImage SurfaceImageConverter::Convert(const SurfaceFrame& frame, QSize size) {
  if (frame.width <= 0 || frame.height <= 0 || !frame.HasPlanes()) return {};
  if (size.isEmpty()) size = QSize(frame.width, frame.height);
  if (size.isEmpty()) return {};
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return {};
  const std::uint8_t* planes[3] = {frame.Plane(0), frame.Plane(1), frame.Plane(2)};
  if (!ConvertI420(planes, frame.strides, frame.width, frame.height, image.bits(),
                   static_cast<int>(image.bytesPerLine()), size.width(), size.height()))
    return {};
  return image;
}

QSize FitInside(QSize content, QSize area) {
  if (content.isEmpty() || area.isEmpty()) return {};
  return content.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace brennix::android
