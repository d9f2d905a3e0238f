/*
 * Computes where the remote picture sits inside a view, centred with its proportions kept or
 * stretched over all of it, and maps view points back to remote pixels. The mapping uses that same
 * rectangle, so points in the bars beside the picture have no pixel.
 */
#include "brennix/core/VideoLayout.h"

#include <algorithm>
#include <cmath>

namespace brennix::core {

namespace {
bool Usable(double v) { return std::isfinite(v) && v > 0; }
}  // namespace

ContentRect VideoLayout::ComputeContentRect(double viewWidth, double viewHeight, int remoteWidth, int remoteHeight,
                                            bool stretchToFill) {
  if (!Usable(viewWidth) || !Usable(viewHeight)) return {};
  const ContentRect whole{0, 0, viewWidth, viewHeight};
  if (stretchToFill || remoteWidth <= 0 || remoteHeight <= 0) return whole;
  // The smaller ratio makes both sides fit. Example: 1920 x 1080 in a 960 x 720 view gives
  // min(0.5, 0.667) = 0.5, so a 960 x 540 picture with bars of 90 above and below; view point 480,
  // 360 then maps to pixel 960, 540.
  const double scale = std::min(viewWidth / remoteWidth, viewHeight / remoteHeight);
  const double width = remoteWidth * scale;
  const double height = remoteHeight * scale;
  return ContentRect{(viewWidth - width) / 2, (viewHeight - height) / 2, width, height};
}

RemotePoint VideoLayout::TryMapToRemote(double x, double y, double viewWidth, double viewHeight, int remoteWidth,
                                        int remoteHeight, bool stretchToFill) {
  if (remoteWidth <= 0 || remoteHeight <= 0 || !std::isfinite(x) || !std::isfinite(y)) return {};
  const ContentRect rect = ComputeContentRect(viewWidth, viewHeight, remoteWidth, remoteHeight, stretchToFill);
  if (!Usable(rect.Width) || !Usable(rect.Height)) return {};
  const double u = (x - rect.X) / rect.Width;
  const double v = (y - rect.Y) / rect.Height;
  if (u < 0 || u > 1 || v < 0 || v > 1) return {};
  // Pixel index under the point; the far edge belongs to the last pixel.
  const int rx = std::clamp(static_cast<int>(std::floor(u * remoteWidth)), 0, remoteWidth - 1);
  const int ry = std::clamp(static_cast<int>(std::floor(v * remoteHeight)), 0, remoteHeight - 1);
  return RemotePoint{true, rx, ry};
}

// The outputs are overwritten on failure too, so the return value must be checked before using
// them.
bool VideoLayout::TryMapToRemote(double x, double y, double viewWidth, double viewHeight, int remoteWidth,
                                 int remoteHeight, bool stretchToFill, int& remoteX, int& remoteY) {
  const RemotePoint point = TryMapToRemote(x, y, viewWidth, viewHeight, remoteWidth, remoteHeight, stretchToFill);
  remoteX = point.X;
  remoteY = point.Y;
  return point.Ok;
}

}  // namespace brennix::core
