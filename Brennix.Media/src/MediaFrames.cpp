#include "brennix/media/MediaFrames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

class CachedConverter {
 public:
  CachedConverter() = default;
  CachedConverter(const CachedConverter&) = delete;
  CachedConverter& operator=(const CachedConverter&) = delete;
  ~CachedConverter() { sws_freeContext(context_); }
  SwsContext* For(int width, int height, AVPixelFormat source) {
    context_ = sws_getCachedContext(context_, width, height, source, width, height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                                    nullptr, nullptr);
    return context_;
  }

 private:
  SwsContext* context_ = nullptr;
};

bool ConvertWithSwscale(CachedConverter& converter, const std::uint8_t* y, int yStride, const std::uint8_t* u,
                        const std::uint8_t* v, int uvStride, int uvPixelStride, int columns, int rows,
                        std::uint8_t* out, int outStride) {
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
  SwsContext* context = converter.For(columns, rows, format);
  if (!context) return false;
  std::uint8_t* destination[4] = {out, nullptr, nullptr, nullptr};
  int destinationStrides[4] = {outStride, 0, 0, 0};
  return sws_scale(context, planes, strides, 0, rows, destination, destinationStrides) == rows;
}

// The BT.601 formula, pixel by pixel: for what the fast converter does not take.
void ConvertWithFormula(const std::uint8_t* yPlane, int yStride, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                        int uvStride, int uvPixelStride, int columns, int rows, std::uint8_t* destination,
                        int destinationStride) {
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* luma = yPlane + static_cast<size_t>(y) * yStride;
    const std::uint8_t* u = uPlane + static_cast<size_t>(y / 2) * uvStride;
    const std::uint8_t* v = vPlane + static_cast<size_t>(y / 2) * uvStride;
    std::uint8_t* out = destination + static_cast<size_t>(y) * destinationStride;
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

// libswscale is only handed an even number of rows: for an odd height it spreads the
// (rows + 1) / 2 chroma rows over the luma rows by their ratio instead of one per
// two rows, so some rows take the next chroma row (and its rounding differs). The
// last row of an odd height is converted by the formula.
void Convert(CachedConverter& converter, const std::uint8_t* y, int yStride, const std::uint8_t* u,
             const std::uint8_t* v, int uvStride, int uvPixelStride, int columns, int rows, std::uint8_t* out,
             int outStride) {
  const int evenRows = rows & ~1;
  if (!ConvertWithSwscale(converter, y, yStride, u, v, uvStride, uvPixelStride, columns, evenRows, out, outStride)) {
    ConvertWithFormula(y, yStride, u, v, uvStride, uvPixelStride, columns, rows, out, outStride);
    return;
  }
  if (evenRows == rows) return;
  const size_t chromaOffset = static_cast<size_t>(evenRows / 2) * static_cast<size_t>(uvStride);
  ConvertWithFormula(y + static_cast<size_t>(evenRows) * static_cast<size_t>(yStride), yStride, u + chromaOffset,
                     v + chromaOffset, uvStride, uvPixelStride, columns, 1,
                     out + static_cast<size_t>(evenRows) * static_cast<size_t>(outStride), outStride);
}

// The whole pixels of a picture that its planes hold: what a copy may read.
struct SourceExtent {
  int columns = 0, rows = 0;
};

SourceExtent PlanesExtent(std::span<const std::uint8_t> yPlane, int yStride, std::span<const std::uint8_t> uPlane,
                          std::span<const std::uint8_t> vPlane, int uvStride, int uvPixelStride, int columns,
                          int height) {
  int rows = RowsWithin(yPlane.size(), yStride, static_cast<size_t>(columns) - 1, height);
  size_t lastChroma = static_cast<size_t>((columns - 1) / 2) * static_cast<size_t>(uvPixelStride);
  int chromaRows = std::min(RowsWithin(uPlane.size(), uvStride, lastChroma, (height + 1) / 2),
                            RowsWithin(vPlane.size(), uvStride, lastChroma, (height + 1) / 2));
  return {columns, std::min(rows, chromaRows * 2)};
}

bool ValidLayout(int width, int height, int yStride, int uvStride, int uvPixelStride, int destinationStride) {
  return width > 0 && height > 0 && yStride > 0 && uvStride > 0 && destinationStride > 0 &&
         (uvPixelStride == 1 || uvPixelStride == 2);
}

// Source index under the centre of each of `target` samples across `source`.
void NearestSamples(int source, int target, std::vector<int>& samples) {
  samples.resize(static_cast<size_t>(target));
  for (int i = 0; i < target; ++i)
    samples[static_cast<size_t>(i)] =
        static_cast<int>((static_cast<std::int64_t>(2 * i + 1) * source) / (2 * static_cast<std::int64_t>(target)));
}

// Rows converted at a time when sampling: a band small enough to stay in the cache,
// so the full-size picture is never written to memory.
constexpr int kBandRows = 16;

}  // namespace

void MediaFrames::CopyYuvPlanes(std::span<const std::uint8_t> yPlane, int yStride, std::span<const std::uint8_t> uPlane,
                                std::span<const std::uint8_t> vPlane, int uvStride, int uvPixelStride, int width,
                                int height, std::span<std::uint8_t> destination, int destinationStride) {
  if (!ValidLayout(width, height, yStride, uvStride, uvPixelStride, destinationStride)) return;
  int columns = std::min({width, destinationStride / 4, yStride});
  if (columns <= 0) return;
  int rows = RowsWithin(destination.size(), destinationStride, static_cast<size_t>(columns) * 4 - 1, height);
  rows = std::min(rows, PlanesExtent(yPlane, yStride, uPlane, vPlane, uvStride, uvPixelStride, columns, height).rows);
  thread_local CachedConverter converter;
  Convert(converter, yPlane.data(), yStride, uPlane.data(), vPlane.data(), uvStride, uvPixelStride, columns, rows,
          destination.data(), destinationStride);
}

void MediaFrames::SampleYuvPlanes(std::span<const std::uint8_t> yPlane, int yStride,
                                  std::span<const std::uint8_t> uPlane, std::span<const std::uint8_t> vPlane,
                                  int uvStride, int uvPixelStride, int width, int height,
                                  std::span<std::uint8_t> destination, int destinationStride, int targetWidth,
                                  int targetHeight) {
  if (!ValidLayout(width, height, yStride, uvStride, uvPixelStride, destinationStride) || targetWidth <= 0 ||
      targetHeight <= 0)
    return;
  const int columns = std::min(width, yStride);
  const int rows = PlanesExtent(yPlane, yStride, uPlane, vPlane, uvStride, uvPixelStride, columns, height).rows;
  if (rows <= 0) return;
  thread_local std::vector<int> across, down;
  NearestSamples(width, targetWidth, across);
  NearestSamples(height, targetHeight, down);
  // Target pixels whose source lies in the planes and that fit in the destination.
  int targetColumns = std::min(targetWidth, destinationStride / 4);
  while (targetColumns > 0 && across[static_cast<size_t>(targetColumns) - 1] >= columns) --targetColumns;
  if (targetColumns <= 0) return;
  int targetRows =
      RowsWithin(destination.size(), destinationStride, static_cast<size_t>(targetColumns) * 4 - 1, targetHeight);
  while (targetRows > 0 && down[static_cast<size_t>(targetRows) - 1] >= rows) --targetRows;

  // Bands of kBandRows (the last may be shorter, with a converter of its own so
  // that neither is rebuilt on each picture); bands no target row falls in are
  // never converted.
  thread_local CachedConverter bandConverter, lastBandConverter;
  thread_local std::vector<std::uint32_t> band;
  band.resize(static_cast<size_t>(kBandRows) * static_cast<size_t>(columns));
  // Plain pointers for the loops: each use of a thread-local in a shared library
  // costs a look-up.
  const int* sourceColumn = across.data();
  const int* sourceRow = down.data();
  std::uint32_t* bandPixels = band.data();
  // Each row is gathered in the cache and stored in one copy: single-pixel stores
  // to memory the cache does not hold cost more than the gathering.
  thread_local std::vector<std::uint32_t> row;
  row.resize(static_cast<size_t>(targetColumns));
  std::uint32_t* rowPixels = row.data();
  CachedConverter& fullBand = bandConverter;
  CachedConverter& lastBand = lastBandConverter;
  int bandStart = -1;
  for (int ty = 0; ty < targetRows; ++ty) {
    const int sy = sourceRow[ty];
    if (bandStart < 0 || sy >= bandStart + kBandRows) {
      bandStart = sy - sy % kBandRows;
      const int bandRows = std::min(kBandRows, rows - bandStart);
      const size_t chromaOffset = static_cast<size_t>(bandStart / 2) * static_cast<size_t>(uvStride);
      Convert(bandRows == kBandRows ? fullBand : lastBand,
              yPlane.data() + static_cast<size_t>(bandStart) * static_cast<size_t>(yStride), yStride,
              uPlane.data() + chromaOffset, vPlane.data() + chromaOffset, uvStride, uvPixelStride, columns, bandRows,
              reinterpret_cast<std::uint8_t*>(bandPixels), columns * 4);
    }
    const std::uint32_t* in = bandPixels + static_cast<size_t>(sy - bandStart) * static_cast<size_t>(columns);
    std::uint8_t* out = destination.data() + static_cast<size_t>(ty) * destinationStride;
    for (int tx = 0; tx < targetColumns; ++tx) rowPixels[tx] = in[sourceColumn[tx]];
    std::memcpy(out, rowPixels, static_cast<size_t>(targetColumns) * 4);
  }
}

}  // namespace brennix::media
