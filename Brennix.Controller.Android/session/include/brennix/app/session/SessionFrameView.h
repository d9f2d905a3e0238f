#pragma once
// The session's CPU picture. It shows the newest client bitmap from its own copy,
// so that no paint ever reads a bitmap the client may be refilling, and tells
// the page the size it shows pictures at, so that the client can hand them
// already at that size.
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>

class QPainter;
class QRegion;

#include "brennix/client/SessionTypes.h"

namespace brennix::app::session {

class SessionFrameView : public QWidget {
  Q_OBJECT
 public:
  explicit SessionFrameView(QWidget* parent = nullptr);
  void SetStretch(bool fill);
  bool Stretch() const { return fill_; }
  // Shows `bitmap` (null clears). Its picture is taken at once into the view's
  // own image, which every paint shows as it is: copied when the bitmap has the
  // size it is shown at, else converted and scaled in one pass. The bitmap is not
  // read again, so its owner may refill it as soon as this returns. A visible
  // view has painted it by then.
  void SetSource(std::shared_ptr<client::VideoBitmap> bitmap);
  // The source was refilled in place: takes its picture again.
  void Redraw();
  const std::shared_ptr<client::VideoBitmap>& Source() const { return source_; }
  // The size a picture of the remote's size is shown at (empty while either is
  // unknown): a bitmap of that size is taken without scaling.
  QSize PictureSizeFor(int remoteWidth, int remoteHeight) const;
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
  void TakeAtShownSize();
  bool PaintSource(QPainter& painter, const QRegion& region);
  void Refit();
  QRect PictureRect(int pictureWidth, int pictureHeight) const;
  std::shared_ptr<client::VideoBitmap> source_;
  QImage picture_;
  QRect placed_;  // where the picture lies in picture_ (empty: lay out again)
  bool taken_ = false;
  bool paintingSource_ = false;  // the hand-over's paint, from the bitmap itself
  bool fill_ = false;
  std::int64_t paints_ = 0;
};

}  // namespace brennix::app::session
