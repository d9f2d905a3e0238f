#include "brennix/media/MediaFrames.h"

#include <algorithm>

namespace brennix::media {
namespace {

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Rows of `rows` that fit: the last byte read of row r lies at r * stride + lastColumn.
int RowsWithin(size_t size, int stride, size_t lastColumn, int rows) {
  if (size <= lastColumn) return 0;
  size_t fit = (size - lastColumn - 1) / static_cast<size_t>(stride) + 1;
  return static_cast<int>(std::min<size_t>(fit, static_cast<size_t>(rows)));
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
