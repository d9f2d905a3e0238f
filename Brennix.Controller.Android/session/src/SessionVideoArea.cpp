#include "brennix/app/session/SessionVideoArea.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "brennix/app/startup/AppLog.h"

namespace brennix::app::session {
namespace {

int ButtonIndex(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    default: return -1;
  }
}

// Mouse events Qt makes from touches are not a mouse: the touch path has them.
bool IsRealMouse(const QMouseEvent* event) { return event->source() == Qt::MouseEventNotSynthesized; }

constexpr std::int64_t MousePointerId = -1;

}  // namespace

SessionVideoArea::SessionVideoArea(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setMouseTracking(true);
  // Focused by the page (and the Tab chain), never by a click on the picture: a
  // click must not take the keys from the hidden text box.
  setFocusPolicy(Qt::TabFocus);
}

void SessionVideoArea::Fire(const std::function<void(const PointerInput&)>& handler, const PointerInput& input) {
  if (!handler) return;
  try {
    handler(input);
  } catch (const std::exception& e) {
    startup::AppLog::Failure("pointer handler failed", e);
  }
}

void SessionVideoArea::ReleaseCapture(std::int64_t id) {
  if (captured_.erase(id) == 0) return;
  if (captureLost) captureLost(id);
}

void SessionVideoArea::LoseAllCaptures() {
  const auto lost = std::move(captured_);
  captured_.clear();
  for (std::int64_t id : lost) {
    if (captureLost) captureLost(id);
  }
}

bool SessionVideoArea::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      const bool pen = touch->pointingDevice() && touch->pointingDevice()->type() == QInputDevice::DeviceType::Stylus;
      for (const QEventPoint& point : touch->points()) {
        PointerInput input;
        input.id = point.id();
        input.kind = pen ? PointerKind::Pen : PointerKind::Touch;
        input.x = point.position().x();
        input.y = point.position().y();
        input.timestampMs = touch->timestamp();
        if (point.state() == QEventPoint::Pressed) Fire(pressed, input);
        else if (point.state() == QEventPoint::Released) Fire(released, input);
        else if (point.state() == QEventPoint::Updated) Fire(moved, input);
      }
      event->accept();
      return true;
    }
    case QEvent::TouchCancel:
      LoseAllCaptures();
      event->accept();
      return true;
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
      auto* tablet = static_cast<QTabletEvent*>(event);
      PointerInput input;
      input.id = tablet->pointingDevice() ? static_cast<std::int64_t>(tablet->pointingDevice()->uniqueId().numericId()) : 0;
      input.kind = PointerKind::Pen;
      input.x = tablet->position().x();
      input.y = tablet->position().y();
      input.timestampMs = tablet->timestamp();
      if (event->type() == QEvent::TabletPress) Fire(pressed, input);
      else if (event->type() == QEvent::TabletRelease) Fire(released, input);
      else Fire(moved, input);
      event->accept();
      return true;
    }
    case QEvent::WindowDeactivate:
      LoseAllCaptures();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

PointerInput SessionVideoArea::MouseInput(const QMouseEvent* event) {
  return PointerInput{MousePointerId, PointerKind::Mouse, event->position().x(), event->position().y(), event->timestamp(),
                      ButtonIndex(event->button())};
}

void SessionVideoArea::mousePressEvent(QMouseEvent* event) {
  if (!IsRealMouse(event)) return;
  Fire(pressed, MouseInput(event));
  event->accept();
}

void SessionVideoArea::mouseMoveEvent(QMouseEvent* event) {
  if (!IsRealMouse(event)) return;
  Fire(moved, MouseInput(event));
  event->accept();
}

void SessionVideoArea::mouseReleaseEvent(QMouseEvent* event) {
  if (!IsRealMouse(event)) return;
  Fire(released, MouseInput(event));
  event->accept();
}

void SessionVideoArea::wheelEvent(QWheelEvent* event) {
  if (wheel) {
    try {
      wheel(event->angleDelta().y());
    } catch (const std::exception& e) {
      startup::AppLog::Failure("wheel handler failed", e);
    }
  }
  event->accept();
}

void SessionVideoArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (sizeChanged) sizeChanged();
}

// ---- the CPU picture ----

SessionFrameView::SessionFrameView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SessionFrameView::SetStretch(bool fill) {
  if (fill_ == fill) return;
  fill_ = fill;
  Refit();
}

void SessionFrameView::SetSource(std::shared_ptr<client::VideoBitmap> bitmap) {
  source_ = std::move(bitmap);
  Take();
}

void SessionFrameView::Redraw() { Take(); }

QRect SessionFrameView::PictureRect(int pictureWidth, int pictureHeight) const {
  if (fill_ || pictureWidth <= 0 || pictureHeight <= 0) return rect();
  const double scale = std::min(width() / double(pictureWidth), height() / double(pictureHeight));
  const int w = static_cast<int>(std::lround(pictureWidth * scale)), h = static_cast<int>(std::lround(pictureHeight * scale));
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

// Converts (RGBA bytes to the display's 0xffRRGGBB words) and scales (nearest
// sample, as an unsmoothed draw does) in one pass. Rows of the picture outside the
// target are never read; the bitmap is not touched after this returns.
void SessionFrameView::Take() {
  if (!source_) {
    taken_ = false;
    update();
    return;
  }
  if (source_->IsDisposed() || source_->Width() <= 0 || source_->Height() <= 0 || width() <= 0 || height() <= 0) return;
  if (picture_.size() != size()) {
    picture_ = QImage(size(), QImage::Format_RGB32);
    placed_ = QRect();
  }
  const int sw = source_->Width(), sh = source_->Height();
  const QRect target = PictureRect(sw, sh);
  if (target != placed_) {
    picture_.fill(Qt::black);  // the bars
    placed_ = target;
  }
  // The bitmap as an image over its own memory, drawn unsmoothed into the view's
  // image in the display's format: converted and scaled in one pass, the same
  // picture an unsmoothed draw on screen gives.
  const QImage picture(source_->Data(), sw, sh, source_->Stride(), QImage::Format_RGBX8888);
  QPainter painter(&picture_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(target, picture);
  painter.end();
  taken_ = true;
  // Painted now rather than at the window's next update request.
  if (isVisible()) repaint();
}

// A new size or fit before the next picture: the picture on hand is fitted again.
void SessionFrameView::Refit() {
  if (!taken_ || picture_.isNull() || placed_.isEmpty()) {
    update();
    return;
  }
  const QImage shown = picture_.copy(placed_);
  picture_ = QImage(size(), QImage::Format_RGB32);
  picture_.fill(Qt::black);
  placed_ = PictureRect(shown.width(), shown.height());
  if (!fill_ && source_ && source_->Width() > 0 && source_->Height() > 0)
    placed_ = PictureRect(source_->Width(), source_->Height());
  QPainter painter(&picture_);
  painter.drawImage(placed_, shown);
  painter.end();
  placed_ = QRect();  // the next picture lays the bars out again
  update();
}

void SessionFrameView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (size() != picture_.size()) Refit();
}

void SessionFrameView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (!source_ || !taken_ || picture_.size() != size()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The view's own picture, at its own size: copied, not scaled.
  painter.drawImage(event->rect(), picture_, event->rect());
  ++paints_;
  if (paintedProbe) paintedProbe(*source_);
}

}  // namespace brennix::app::session
