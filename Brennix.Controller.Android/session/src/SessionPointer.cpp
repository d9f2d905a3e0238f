// Touch, pen and mouse on the video area become host mouse input.
#include <algorithm>
#include <cmath>

#include "brennix/app/session/SessionPage.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/core/VideoLayout.h"

namespace brennix::app::session {
namespace {
const QString kPointerKey = QStringLiteral("area-pointer");
const QString kSurfaceKey = QStringLiteral("surface-touch");
}  // namespace

void SessionPage::OnVideoSurfaceTouch(const android::MotionEvent& event) {
  auto* host = qobject_cast<media::VideoSurfaceHost*>(surfaceHost_);
  double scale = 1.0;
  if (host && host->ViewPixelWidth() >= 1 && surfaceHost_->width() > 0) scale = host->ViewPixelWidth() / double(surfaceHost_->width());
  const QPoint origin = surfaceHost_ ? surfaceHost_->pos() : QPoint();
  LogBoundsOnce(kSurfaceKey);
  const auto t = static_cast<std::uint64_t>(std::max<std::int64_t>(0, event.eventTime));
  auto x = [&](int index) { return origin.x() + event.X(index) / scale; };
  auto y = [&](int index) { return origin.y() + event.Y(index) / scale; };
  const int index = std::clamp(event.ActionIndex(), 0, event.PointerCount() - 1);
  switch (event.ActionMasked()) {
    case android::MotionEvent::ActionDown:
    case android::MotionEvent::ActionPointerDown:
      DispatchInputActions(translator_.PointerPressed(event.PointerId(index), x(index), y(index), t));
      break;
    case android::MotionEvent::ActionUp:
    case android::MotionEvent::ActionPointerUp:
      DispatchInputActions(translator_.PointerReleased(event.PointerId(index), x(index), y(index), t));
      break;
    case android::MotionEvent::ActionMove:
      for (int i = 0; i < event.PointerCount(); ++i)
        DispatchInputActions(translator_.PointerMoved(event.PointerId(i), x(i), y(i), t));
      break;
    case android::MotionEvent::ActionCancel:
      DispatchInputActions(translator_.ReleaseAll());
      break;
    default:
      break;
  }
}

void SessionPage::OnPointerPressed(const PointerInput& input) {
  videoArea_->Capture(input.id);
  if (input.kind != PointerKind::Mouse) {
    LogBoundsOnce(kPointerKey);
    DispatchInputActions(translator_.PointerPressed(input.id, input.x, input.y, input.timestampMs));
    return;
  }
  SendMouseButton(input, true);
}

void SessionPage::OnPointerMoved(const PointerInput& input) {
  if (input.kind != PointerKind::Mouse) {
    DispatchInputActions(translator_.PointerMoved(input.id, input.x, input.y, input.timestampMs));
    return;
  }
  if (IsClosing()) return;
  const auto point = core::VideoLayout::TryMapToRemote(input.x, input.y, videoArea_->width(), videoArea_->height(),
                                                       remoteWidth_, remoteHeight_, translator_.StretchToFill());
  if (!point.Ok) return;
  heldMouse_.x = point.X;
  heldMouse_.y = point.Y;
  link_->SendMouseMove(point.X, point.Y);
}

void SessionPage::OnPointerReleased(const PointerInput& input) {
  // The release is fed first; letting go of the capture then reports a loss that
  // this page caused itself and that must not release the other pointers.
  if (input.kind != PointerKind::Mouse) {
    DispatchInputActions(translator_.PointerReleased(input.id, input.x, input.y, input.timestampMs));
  } else {
    SendMouseButton(input, false);
  }
  releasingCapture_ = true;
  videoArea_->ReleaseCapture(input.id);
  releasingCapture_ = false;
}

void SessionPage::OnPointerCaptureLost(std::int64_t) {
  if (releasingCapture_) return;
  ReleaseHeldInput();
}

void SessionPage::OnPointerWheel(double verticalDelta) {
  // A purely horizontal movement has no vertical step to send.
  if (verticalDelta == 0 || std::isnan(verticalDelta)) return;
  DispatchInputActions({core::MouseWheelAction{verticalDelta > 0 ? core::WheelStep : -core::WheelStep}});
}

void SessionPage::SendMouseButton(const PointerInput& input, bool pressed) {
  if (input.button < 0 || input.button > 2 || IsClosing()) return;
  if (pressed) {
    const auto point = core::VideoLayout::TryMapToRemote(input.x, input.y, videoArea_->width(), videoArea_->height(),
                                                         remoteWidth_, remoteHeight_, translator_.StretchToFill());
    if (!point.Ok) return;
    heldMouse_.x = point.X;
    heldMouse_.y = point.Y;
    heldMouse_.buttons.insert(input.button);
    link_->SendMouseMove(point.X, point.Y);
    link_->SendMouseButton(input.button, true);
    return;
  }
  // A button pressed on the picture is released wherever the mouse is now (over
  // the bars the position is clamped to the picture's edge).
  if (heldMouse_.buttons.erase(input.button) == 0) return;
  const auto rect = core::VideoLayout::ComputeContentRect(videoArea_->width(), videoArea_->height(), remoteWidth_,
                                                          remoteHeight_, translator_.StretchToFill());
  double x = std::clamp(input.x, rect.X, rect.X + std::max(0.0, rect.Width));
  double y = std::clamp(input.y, rect.Y, rect.Y + std::max(0.0, rect.Height));
  const auto point = core::VideoLayout::TryMapToRemote(x, y, videoArea_->width(), videoArea_->height(), remoteWidth_,
                                                       remoteHeight_, translator_.StretchToFill());
  if (point.Ok) {
    heldMouse_.x = point.X;
    heldMouse_.y = point.Y;
  }
  link_->SendMouseMove(heldMouse_.x, heldMouse_.y);
  link_->SendMouseButton(input.button, false);
}

void SessionPage::ReleaseHeldInput() {
  DispatchInputActions(translator_.ReleaseAll());
  if (IsClosing()) return;
  const auto buttons = std::move(heldMouse_.buttons);
  heldMouse_.buttons.clear();
  if (buttons.empty()) return;
  link_->SendMouseMove(heldMouse_.x, heldMouse_.y);
  for (int button : buttons) link_->SendMouseButton(button, false);
}

void SessionPage::SetPointerMode(int mode) {
  DispatchInputActions(translator_.ReleaseAll());
  translator_.SetMode(mode);
}

void SessionPage::DispatchInputActions(const core::InputActionList& actions) {
  if (actions.empty() || IsClosing()) return;
  for (const auto& action : actions) {
    if (const auto* move = std::get_if<core::MouseMoveAction>(&action)) link_->SendMouseMove(move->X, move->Y);
    else if (const auto* button = std::get_if<core::MouseButtonAction>(&action)) link_->SendMouseButton(button->Button, button->Pressed);
    else if (const auto* wheel = std::get_if<core::MouseWheelAction>(&action)) link_->SendMouseWheel(wheel->Delta);
    else if (std::holds_alternative<core::ToggleMenuAction>(action)) RunOnUiThread([this] { HandleMenuRequest(); });
  }
}

void SessionPage::LogBoundsOnce(const QString& key) {
  if (!boundsLogged_.insert(key).second) return;
  const QRect host = surfaceHost_ ? surfaceHost_->geometry() : QRect();
  LogDebug(QStringLiteral("bounds %1: area %2x%3, surface %4,%5 %6x%7, %8, remote %9x%10")
               .arg(key)
               .arg(videoArea_->width())
               .arg(videoArea_->height())
               .arg(host.x())
               .arg(host.y())
               .arg(host.width())
               .arg(host.height())
               .arg(translator_.StretchToFill() ? QStringLiteral("stretched") : QStringLiteral("fitted"))
               .arg(remoteWidth_)
               .arg(remoteHeight_));
}

}  // namespace brennix::app::session
