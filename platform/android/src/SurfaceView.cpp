#include "brennix/android/SurfaceView.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

namespace brennix::android {

namespace {
std::int64_t UptimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The frame's shown pixels as an image without a copy: every copy of the image
// keeps the frame (and so its buffer, out of the pool) alive.
QImage ShownImage(const std::shared_ptr<const SurfaceFrame>& frame) {
  auto* keep = new std::shared_ptr<const SurfaceFrame>(frame);
  QImage image(
      frame->shown.data(), frame->shownWidth, frame->shownHeight, static_cast<qsizetype>(frame->shownWidth) * 4,
      QImage::Format_RGB32, [](void* kept) { delete static_cast<std::shared_ptr<const SurfaceFrame>*>(kept); }, keep);
  if (image.isNull()) delete keep;
  return image;
}
}  // namespace

void SurfaceHolder::AddCallback(Callback* callback) {
  if (callback && std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end())
    callbacks_.push_back(callback);
}

void SurfaceHolder::RemoveCallback(Callback* callback) {
  callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

void SurfaceHolder::Create(int width, int height) {
  if (surface_) return;
  surface_ = Surface::Create(width, height);
  const auto callbacks = callbacks_;  // a callback may remove itself
  for (auto* callback : callbacks) callback->SurfaceCreated(*this);
  for (auto* callback : callbacks) callback->SurfaceChanged(*this, FormatOpaque, width, height);
}

void SurfaceHolder::Change(int width, int height) {
  if (!surface_) return;
  const auto callbacks = callbacks_;
  for (auto* callback : callbacks) callback->SurfaceChanged(*this, FormatOpaque, width, height);
}

void SurfaceHolder::Destroy() {
  if (!surface_) return;
  const auto callbacks = callbacks_;
  for (auto* callback : callbacks) callback->SurfaceDestroyed(*this);
  surface_->Destroy();
  surface_.reset();
}

SurfaceView::SurfaceView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAutoFillBackground(false);
  // Hover moves are offered to this view first; it hands them on (see the mouse handlers).
  setMouseTracking(true);
}

SurfaceView::~SurfaceView() { DestroySurface(); }

bool SurfaceView::OnTouchEvent(const MotionEvent*) { return false; }

QSize SurfaceView::PixelSize() const {
  const qreal ratio = devicePixelRatioF();
  return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void SurfaceView::CreateSurface() {
  if (holder_.surface_) return;
  const QSize size = PixelSize();
  holder_.Create(size.width(), size.height());
  if (auto surface = holder_.surface_) {
    surface->SetShownSize(size.width(), size.height());
    surface->SetFrameListener([this] {
      // One queued update at a time: the painter takes only the newest picture.
      if (updatePending_.exchange(true)) return;
      QMetaObject::invokeMethod(
          this, [this] { OnFrameAvailable(); }, Qt::QueuedConnection);
    });
  }
}

void SurfaceView::DestroySurface() {
  auto surface = holder_.surface_;
  if (!surface) return;
  // No listener runs after this, so no post reaches a view being destroyed.
  surface->SetFrameListener(nullptr);
  holder_.Destroy();
}

void SurfaceView::OnFrameAvailable() {
  updatePending_.store(false);
  // Painted now rather than at the window's next update request: the picture
  // is ready to draw, and waiting for the request costs a pass of the event loop.
  repaint();
}

bool SurfaceView::UpdateImage() {
  if (auto surface = holder_.surface_)
    if (auto newest = surface->TakeLatest()) current_ = std::move(newest);
  if (!current_) return false;
  // The owner sizes the view to the picture's rectangle (fitted or stretched, as
  // its user chose): the picture fills it, so touches map where they are seen.
  const QSize fitted = PixelSize();
  if (fitted.isEmpty() || current_->width <= 0 || current_->height <= 0) return false;
  if (image_.isNull() || image_.size() != fitted || imageSerial_ != current_->serial) {
    if (!current_->HasShown()) {
      image_ = converter_.Convert(*current_, fitted);
    } else if (QSize(current_->shownWidth, current_->shownHeight) == fitted) {
      image_ = ShownImage(current_);
    } else {
      // Converted before the view's last resize: scaled until the next picture.
      image_ = ShownImage(current_).scaled(fitted);
    }
    imageSerial_ = current_->serial;
    ++painted_;
  }
  return !image_.isNull();
}

void SurfaceView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!UpdateImage()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The picture covers the whole view: nothing is painted beneath it.
  painter.drawImage(QRectF(rect()), image_);
  emit framePainted();
}

void SurfaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  CreateSurface();
}

void SurfaceView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  DestroySurface();
}

void SurfaceView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize size = PixelSize();
  if (auto surface = holder_.surface_) surface->SetShownSize(size.width(), size.height());
  holder_.Change(size.width(), size.height());
}

void SurfaceView::DeliverTouch(int action, int index) {
  MotionEvent motion;
  const auto now = UptimeMillis();
  if ((action & MotionEvent::ActionMask) == MotionEvent::ActionDown) downTime_ = now;
  motion.downTime = downTime_;
  motion.eventTime = now;
  motion.action = action | (index << MotionEvent::ActionPointerIndexShift);
  motion.source = Source::Touchscreen;
  for (const auto& touch : touches_) motion.AddPointer(touch.id, touch.x, touch.y);
  OnTouchEvent(&motion);
}

// A mouse is not a touch: its events go on to the widgets below, which take them
// as the mouse they are (hover, every button).
void SurfaceView::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void SurfaceView::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void SurfaceView::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
void SurfaceView::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }

// Qt reports every point of a touch in one event; Android sends one event per
// pointer that goes down or up, each listing every pointer held, with the index
// of the one that changed.
void SurfaceView::HandleTouch(const QTouchEvent& touch) {
  const qreal ratio = devicePixelRatioF();
  auto find = [this](int id) {
    return std::find_if(touches_.begin(), touches_.end(), [id](const HeldTouch& held) { return held.id == id; });
  };
  auto place = [ratio](HeldTouch& held, const QEventPoint& point) {
    held.x = static_cast<float>(point.position().x() * ratio);
    held.y = static_cast<float>(point.position().y() * ratio);
  };
  bool moved = false;
  for (const QEventPoint& point : touch.points()) {
    if (point.state() != QEventPoint::Updated) continue;
    if (auto it = find(point.id()); it != touches_.end()) {
      place(*it, point);
      moved = true;
    }
  }
  if (moved) DeliverTouch(MotionEvent::ActionMove, 0);
  for (const QEventPoint& point : touch.points()) {
    if (point.state() != QEventPoint::Pressed || find(point.id()) != touches_.end()) continue;
    if (touches_.size() >= static_cast<std::size_t>(MotionEvent::MaxPointers)) continue;
    HeldTouch held{point.id()};
    place(held, point);
    touches_.push_back(held);
    DeliverTouch(touches_.size() == 1 ? MotionEvent::ActionDown : MotionEvent::ActionPointerDown,
                 static_cast<int>(touches_.size() - 1));
  }
  for (const QEventPoint& point : touch.points()) {
    if (point.state() != QEventPoint::Released) continue;
    auto it = find(point.id());
    if (it == touches_.end()) continue;
    place(*it, point);
    ReleaseTouch(it);
  }
  // A touch that ends lets go of every pointer, also one Qt did not list.
  if (touch.type() == QEvent::TouchEnd)
    while (!touches_.empty()) ReleaseTouch(touches_.end() - 1);
}

void SurfaceView::ReleaseTouch(std::vector<HeldTouch>::iterator touch) {
  const int index = static_cast<int>(touch - touches_.begin());
  DeliverTouch(touches_.size() == 1 ? MotionEvent::ActionUp : MotionEvent::ActionPointerUp, index);
  touches_.erase(touches_.begin() + index);
}

bool SurfaceView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      HandleTouch(*static_cast<QTouchEvent*>(event));
      event->accept();
      return true;
    case QEvent::TouchCancel:
      if (!touches_.empty()) DeliverTouch(MotionEvent::ActionCancel, 0);
      touches_.clear();
      event->accept();
      return true;
    default: return QWidget::event(event);
  }
}

}  // namespace brennix::android
