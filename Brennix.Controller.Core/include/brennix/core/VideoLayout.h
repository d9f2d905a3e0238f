#pragma once
// Where the host's picture lies inside the video area, and which remote pixel a
// point of the area falls on.
namespace brennix::core {

struct ContentRect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
  bool operator==(const ContentRect&) const = default;
};

struct RemotePoint {
  bool Ok = false;
  int X = 0;
  int Y = 0;
  bool operator==(const RemotePoint&) const = default;
};

class VideoLayout {
 public:
  // Stretched: the whole view. Otherwise the largest rectangle of the remote
  // aspect ratio that fits, centred (bars on two sides). A view or remote size
  // that is not positive and finite gives the whole view (an empty rectangle for
  // an unusable view).
  static ContentRect ComputeContentRect(double viewWidth, double viewHeight, int remoteWidth, int remoteHeight,
                                        bool stretchToFill);

  // The remote pixel under (x, y): not Ok when a size is not positive, a value is
  // not finite, or the point lies outside the picture (never in the bars). Edges
  // belong to the picture; results are within 0..remote-1.
  static RemotePoint TryMapToRemote(double x, double y, double viewWidth, double viewHeight, int remoteWidth,
                                    int remoteHeight, bool stretchToFill);
  // Output-argument form.
  static bool TryMapToRemote(double x, double y, double viewWidth, double viewHeight, int remoteWidth, int remoteHeight,
                             bool stretchToFill, int& remoteX, int& remoteY);
};

}  // namespace brennix::core
