#include "brennix/media/MediaFrames.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace brennix::media {
namespace {

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Rows of `rows` that fit: the last byte read of row r lies at r * stride + lastColumn.
int RowsWithin(size_t size, int stride, size_t lastColumn, int rows) {
  if (size <= lastColumn) return 0;
  size_t fit = (size - lastColumn - 1) / static_cast<size_t>(stride) + 1;
  return static_cast<int>(std::min<size_t>(fit, static_cast<size_t>(rows)));
}


// libswscale's SIMD converters are several times faster than the loop below (a
// 1080p copy per shown frame matters), but they work in blocks of pixels: they are
// used only where a row is a whole number of blocks, so they never read or write
// past what the bounds above allow.
constexpr int kFastPathBlock = 16;

class ThreadConverter {
 public:
  ~ThreadConverter() { sws_freeContext(context_); }
  SwsContext* For(int width, int height, AVPixelFormat source) {
    context_ = sws_getCachedContext(context_, width, height, source, width, height, AV_PIX_FMT_RGBA, SWS_POINT,
                                    nullptr, nullptr, nullptr);
    return context_;
  }

 private:
  SwsContext* context_ = nullptr;
};

bool ConvertWithSwscale(const std::uint8_t* y, int yStride, const std::uint8_t* u, const std::uint8_t* v,
                        int uvStride, int uvPixelStride, int columns, int rows, std::uint8_t* out, int outStride) {
  if (columns % kFastPathBlock != 0 || rows < 2) return false;
  AVPixelFormat format;
  const std::uint8_t* planes[4] = {y, u, v, nullptr};
  int strides[4] = {yStride, uvStride, uvStride, 0};
  if (uvPixelStride == 1) {
    format = AV_PIX_FMT_YUV420P;
  } else if (v == u + 1) {
    format = AV_PIX_FMT_NV12;
  } else if (u == v + 1) {
    format = AV_PIX_FMT_NV21;
    planes[1] = v;
  } else {
    return false;
  }
  thread_local ThreadConverter converter;
  SwsContext* context = converter.For(columns, rows, format);
  if (!context) return false;
  std::uint8_t* destination[4] = {out, nullptr, nullptr, nullptr};
  int destinationStrides[4] = {outStride, 0, 0, 0};
  return sws_scale(context, planes, strides, 0, rows, destination, destinationStrides) == rows;
}

}  // namespace

void MediaFrames::CopyYuvPlanes(std::span<const std::uint8_t> yPlane, int yStride,
                                std::span<const std::uint8_t> uPlane, std::span<const std::uint8_t> vPlane,
                                int uvStride, int uvPixelStride, int width, int height,
                                std::span<std::uint8_t> destination, int destinationStride) {
  if (width <= 0 || height <= 0 || yStride <= 0 || uvStride <= 0 || destinationStride <= 0) return;
  if (uvPixelStride != 1 && uvPixelStride != 2) return;
  int columns = std::min({width, destinationStride / 4, yStride});
  if (columns <= 0) return;
  int rows = RowsWithin(destination.size(), destinationStride, static_cast<size_t>(columns) * 4 - 1, height);
  rows = std::min(rows, RowsWithin(yPlane.size(), yStride, static_cast<size_t>(columns) - 1, height));
  size_t lastChroma = static_cast<size_t>((columns - 1) / 2) * static_cast<size_t>(uvPixelStride);
  int chromaRows = std::min(RowsWithin(uPlane.size(), uvStride, lastChroma, (height + 1) / 2),
                            RowsWithin(vPlane.size(), uvStride, lastChroma, (height + 1) / 2));
  rows = std::min(rows, chromaRows * 2);
  if (ConvertWithSwscale(yPlane.data(), yStride, uPlane.data(), vPlane.data(), uvStride, uvPixelStride, columns, rows,
                         destination.data(), destinationStride)) {
    return;
  }

  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* luma = yPlane.data() + static_cast<size_t>(y) * yStride;
    const std::uint8_t* u = uPlane.data() + static_cast<size_t>(y / 2) * uvStride;
    const std::uint8_t* v = vPlane.data() + static_cast<size_t>(y / 2) * uvStride;
    std::uint8_t* out = destination.data() + static_cast<size_t>(y) * destinationStride;
    for (int x = 0; x < columns; ++x) {
      int c = (luma[x] - 16) * 298;
      int d = u[(x / 2) * uvPixelStride] - 128;
      int e = v[(x / 2) * uvPixelStride] - 128;
      out[4 * x + 0] = Clamp((c + 409 * e + 128) >> 8);
      out[4 * x + 1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
      out[4 * x + 2] = Clamp((c + 516 * d + 128) >> 8);
      out[4 * x + 3] = 255;
    }
  }
}

}  // namespace brennix::media
