#pragma once
// The session's video area and its CPU picture. The area hands every pointer
// event to its handlers (positions in its own coordinates) and tracks which
// pointers it holds captured, raising a capture loss for those it did not
// release itself. The picture shows the newest client bitmap from its own copy,
// so that no paint ever reads a bitmap the client may be refilling.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QImage>

#include <QWidget>

#include "brennix/client/SessionTypes.h"

namespace brennix::app::session {

enum class PointerKind { Mouse, Touch, Pen };

struct PointerInput {
  std::int64_t id = 0;
  PointerKind kind = PointerKind::Touch;
  double x = 0, y = 0;
  std::uint64_t timestampMs = 0;
  // Mouse only: the button that changed (0 left, 1 middle, 2 right, -1 other).
  int button = -1;
};

class SessionVideoArea : public QWidget {
  Q_OBJECT
 public:
  explicit SessionVideoArea(QWidget* parent = nullptr);

  std::function<void(const PointerInput&)> pressed, moved, released;
  std::function<void(std::int64_t id)> captureLost;
  std::function<void(double verticalDelta)> wheel;
  std::function<void()> sizeChanged;

  // Pointer capture: a pointer keeps sending to the area until released.
  void Capture(std::int64_t id) { captured_.insert(id); }
  // Releases the capture of one pointer; the platform reports it as lost at once.
  void ReleaseCapture(std::int64_t id);
  bool IsCaptured(std::int64_t id) const { return captured_.count(id) != 0; }
  // Every captured pointer is lost (window deactivated, touch cancelled).
  void LoseAllCaptures();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fire(const std::function<void(const PointerInput&)>& handler, const PointerInput& input);
  static PointerInput MouseInput(const QMouseEvent* event);
  std::set<std::int64_t> captured_;
};

class SessionFrameView : public QWidget {
  Q_OBJECT
 public:
  explicit SessionFrameView(QWidget* parent = nullptr);
  void SetStretch(bool fill);
  bool Stretch() const { return fill_; }
  // Shows `bitmap` (null clears). Its picture is taken at once, converted and
  // scaled in one pass into the view's own image, which every paint shows as it
  // is; the bitmap is not read again, so its owner may refill it as soon as this
  // returns. A visible view has painted it by then.
  void SetSource(std::shared_ptr<client::VideoBitmap> bitmap);
  // The source was refilled in place: takes its picture again.
  void Redraw();
  const std::shared_ptr<client::VideoBitmap>& Source() const { return source_; }
  // What paints show: the picture at the view's size, with its bars.
  const QImage& Picture() const { return picture_; }
  std::int64_t PaintCount() const { return paints_; }
  // Called after each paint that drew a picture (the benchmark's probe); the
  // bitmap is only an identity there, its pixels may already be the next ones.
  std::function<void(const client::VideoBitmap&)> paintedProbe;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Take();
  void Refit();
  QRect PictureRect(int pictureWidth, int pictureHeight) const;
  std::shared_ptr<client::VideoBitmap> source_;
  QImage picture_;
  QRect placed_;              // where the picture lies in picture_ (empty: lay out again)
  bool taken_ = false;
  bool fill_ = false;
  std::int64_t paints_ = 0;
};

}  // namespace brennix::app::session
