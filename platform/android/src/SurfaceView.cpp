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
    surface->SetFrameListener([this] {
      // One queued update at a time: the painter takes only the newest picture.
      if (updatePending_.exchange(true)) return;
      QMetaObject::invokeMethod(this, [this] { OnFrameAvailable(); }, Qt::QueuedConnection);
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
  update();
}

void SurfaceView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (auto surface = holder_.surface_)
    if (auto newest = surface->TakeLatest()) current_ = std::move(newest);
  if (!current_) return;
  const QSize area = PixelSize();
  const QSize fitted = FitInside(QSize(current_->width, current_->height), area);
  if (fitted.isEmpty()) return;
  if (image_.isNull() || image_.size() != fitted || imageSerial_ != current_->serial) {
    image_ = converter_.Convert(*current_, fitted);
    imageSerial_ = current_->serial;
    ++painted_;
  }
  if (image_.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  const QSizeF logical(fitted.width() / ratio, fitted.height() / ratio);
  const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
  painter.drawImage(target, image_);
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
  holder_.Change(size.width(), size.height());
}

void SurfaceView::DeliverTouch(int action, QPointF position) {
  MotionEvent motion;
  const auto now = UptimeMillis();
  if (action == MotionEvent::ActionDown) downTime_ = now;
  motion.downTime = downTime_;
  motion.eventTime = now;
  motion.action = action;
  motion.source = Source::Touchscreen;
  const qreal ratio = devicePixelRatioF();
  motion.x = static_cast<float>(position.x() * ratio);
  motion.y = static_cast<float>(position.y() * ratio);
  OnTouchEvent(&motion);
}

void SurfaceView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DeliverTouch(MotionEvent::ActionDown, event->position());
  event->accept();
}

void SurfaceView::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) DeliverTouch(MotionEvent::ActionMove, event->position());
  event->accept();
}

void SurfaceView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DeliverTouch(MotionEvent::ActionUp, event->position());
  event->accept();
}

bool SurfaceView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      if (touch->points().isEmpty()) return true;
      const QPointF position = touch->points().first().position();
      const int action = event->type() == QEvent::TouchBegin    ? MotionEvent::ActionDown
                         : event->type() == QEvent::TouchEnd    ? MotionEvent::ActionUp
                         : event->type() == QEvent::TouchCancel ? MotionEvent::ActionCancel
                                                                : MotionEvent::ActionMove;
      DeliverTouch(action, position);
      event->accept();
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

}  // namespace brennix::android
