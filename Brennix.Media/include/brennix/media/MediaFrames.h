#pragma once
// Decoded pictures into a caller's memory.
#include <cstdint>
#include <span>

namespace brennix::media {

struct MediaFrames {
  // Converts a YUV 4:2:0 picture (BT.601, limited range) to RGBA rows, R G B A
  // (QImage::Format_RGBA8888). The planes start at the first visible pixel;
  // uvPixelStride is 1 for planar chroma, 2 for interleaved. Writes at most
  // min(width, destinationStride / 4) pixels per row and only whole rows that
  // fit in destination, and reads nothing outside the three planes: a short
  // span clips the picture instead of overrunning it.
  static void CopyYuvPlanes(std::span<const std::uint8_t> yPlane, int yStride, std::span<const std::uint8_t> uPlane,
                            std::span<const std::uint8_t> vPlane, int uvStride, int uvPixelStride, int width,
                            int height, std::span<std::uint8_t> destination, int destinationStride);
  // The same picture at targetWidth x targetHeight, each target pixel the one
  // under its centre in the picture CopyYuvPlanes makes (what an unsmoothed
  // draw at that size shows), with the same bounds: target pixels whose source
  // lies outside the planes, or that do not fit in destination, are not written.
  // Only the source rows sampled are converted, a band at a time, so a picture
  // shown smaller costs less than its full-size copy would.
  static void SampleYuvPlanes(std::span<const std::uint8_t> yPlane, int yStride, std::span<const std::uint8_t> uPlane,
                              std::span<const std::uint8_t> vPlane, int uvStride, int uvPixelStride, int width,
                              int height, std::span<std::uint8_t> destination, int destinationStride, int targetWidth,
                              int targetHeight);
};

}  // namespace brennix::media
