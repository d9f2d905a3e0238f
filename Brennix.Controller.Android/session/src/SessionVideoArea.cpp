/*
 * Turns touch, pen and mouse events into one PointerInput form and passes them to the handlers its
 * owner has set; wheel and size changes go out the same way. It also holds the ids of captured
 * pointers and reports through captureLost when one is released or taken away. Exceptions from the
 * pointer and wheel handlers are logged here so that they do not run into Qt's event code.
 */
#include "brennix/app/session/SessionVideoArea.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "brennix/app/startup/AppLog.h"

namespace brennix::app::session {
namespace {

// -1 stands for no known button. Mouse moves get it too, because Qt reports NoButton for them.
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
  // Qt delivers touch events only to widgets that ask for them; mouse tracking brings moves
  // without a pressed button.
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
  // The id is removed before the callback, so releasing it again does nothing and captureLost
  // fires once.
  if (captured_.erase(id) == 0) return;
  if (captureLost) captureLost(id);
}

void SessionVideoArea::LoseAllCaptures() {
  // The set is emptied before the callbacks run, so a handler may change captures without
  // disturbing this loop.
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
      // One event can carry several fingers. A stationary point matches none of the branches and
      // is not reported.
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
      // Accepting the begin event is what makes Qt send the updates and the end.
      event->accept();
      return true;
    }
    case QEvent::TouchCancel:
      // A cancelled touch produces no release; captureLost is the sign that the pointer is gone.
      LoseAllCaptures();
      event->accept();
      return true;
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
      auto* tablet = static_cast<QTabletEvent*>(event);
      PointerInput input;
      // Without a device the id falls back to 0.
      input.id =
          tablet->pointingDevice() ? static_cast<std::int64_t>(tablet->pointingDevice()->uniqueId().numericId()) : 0;
      input.kind = PointerKind::Pen;
      input.x = tablet->position().x();
      input.y = tablet->position().y();
      input.timestampMs = tablet->timestamp();
      if (event->type() == QEvent::TabletPress) Fire(pressed, input);
      else if (event->type() == QEvent::TabletRelease) Fire(released, input);
      else Fire(moved, input);
      // An accepted tablet event is not sent again by Qt as a mouse event.
      event->accept();
      return true;
    }
    // Breaks instead of returning, so the base class handles the event too.
    case QEvent::WindowDeactivate: LoseAllCaptures(); break;
    default: break;
  }
  return QWidget::event(event);
}

PointerInput SessionVideoArea::MouseInput(const QMouseEvent* event) {
  return PointerInput{MousePointerId,        PointerKind::Mouse, event->position().x(),
                      event->position().y(), event->timestamp(), ButtonIndex(event->button())};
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
  // The base class goes first, and the widget already has its new size when sizeChanged runs.
  QWidget::resizeEvent(event);
  if (sizeChanged) sizeChanged();
}

}  // namespace brennix::app::session
