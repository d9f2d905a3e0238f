/*
 * Turns pointer input over the picture into remote mouse moves, button changes, wheel steps and
 * menu requests. Touches and other non-mouse pointers go through translator_, and Dispatch sends
 * the resulting actions in order. The mouse bypasses the translator: its position is mapped
 * straight to remote coordinates, and heldMouse_ keeps the last mapped point and the buttons
 * pressed there. Losing the capture releases both kinds of held input, except while Released is
 * giving the capture up itself. Once isClosing() is true, nothing more is sent over the link.
 */
#include "brennix/app/session/SessionPointerInput.h"

#include <algorithm>
#include <cmath>

#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/core/VideoLayout.h"

namespace brennix::app::session {
namespace {
// Each key serves twice: as the once-only marker in boundsLogged_ and as the text that names the
// input path in the log line.
const QString kPointerKey = QStringLiteral("area-pointer");
const QString kSurfaceKey = QStringLiteral("surface-touch");
}  // namespace

SessionPointerInput::SessionPointerInput(Context context) : context_(std::move(context)) {}

// Event positions are in the view's own pixels, so they are divided by the pixel scale and shifted
// by the surface's position in the area. With a view 2000 pixels wide on a surface 1000 wide at x
// = 50, the scale is 2 and an event at 300 becomes 50 + 300 / 2 = 200.
void SessionPointerInput::SurfaceTouch(const android::MotionEvent& event) {
  auto* host = qobject_cast<media::VideoSurfaceHost*>(context_.surfaceHost);
  double scale = 1.0;
  // Without a usable host or width the scale stays 1.0, which also keeps the divisions below away
  // from zero.
  if (host && host->ViewPixelWidth() >= 1 && context_.surfaceHost->width() > 0)
    scale = host->ViewPixelWidth() / double(context_.surfaceHost->width());
  const QPoint origin = context_.surfaceHost ? context_.surfaceHost->pos() : QPoint();
  LogBoundsOnce(kSurfaceKey);
  // A negative time is raised to 0 first, because casting it to unsigned would wrap it to a huge
  // timestamp.
  const auto t = static_cast<std::uint64_t>(std::max<std::int64_t>(0, event.eventTime));
  auto x = [&](int index) { return origin.x() + event.X(index) / scale; };
  auto y = [&](int index) { return origin.y() + event.Y(index) / scale; };
  const int index = std::clamp(event.ActionIndex(), 0, event.PointerCount() - 1);
  switch (event.ActionMasked()) {
    case android::MotionEvent::ActionDown:
    case android::MotionEvent::ActionPointerDown:
      Dispatch(translator_.PointerPressed(event.PointerId(index), x(index), y(index), t));
      break;
    case android::MotionEvent::ActionUp:
    case android::MotionEvent::ActionPointerUp:
      Dispatch(translator_.PointerReleased(event.PointerId(index), x(index), y(index), t));
      break;
    case android::MotionEvent::ActionMove:
      // A move belongs to no single finger, so every pointer in the event is fed. The id is passed
      // rather than the index, since an index can shift when another finger lifts.
      for (int i = 0; i < event.PointerCount(); ++i)
        Dispatch(translator_.PointerMoved(event.PointerId(i), x(i), y(i), t));
      break;
    case android::MotionEvent::ActionCancel: Dispatch(translator_.ReleaseAll()); break;
    default: break;
  }
}

void SessionPointerInput::Pressed(const PointerInput& input) {
  context_.area.Capture(input.id);
  if (input.kind != PointerKind::Mouse) {
    LogBoundsOnce(kPointerKey);
    Dispatch(translator_.PointerPressed(input.id, input.x, input.y, input.timestampMs));
    return;
  }
  SendMouseButton(input, true);
}

void SessionPointerInput::Moved(const PointerInput& input) {
  if (input.kind != PointerKind::Mouse) {
    Dispatch(translator_.PointerMoved(input.id, input.x, input.y, input.timestampMs));
    return;
  }
  if (context_.isClosing()) return;
  const QSize remote = context_.remoteSize();
  const auto point = core::VideoLayout::TryMapToRemote(input.x, input.y, context_.area.width(), context_.area.height(),
                                                       remote.width(), remote.height(), translator_.StretchToFill());
  // A position that cannot be mapped is dropped, and heldMouse_ keeps the last good point for a
  // later release.
  if (!point.Ok) return;
  heldMouse_.x = point.X;
  heldMouse_.y = point.Y;
  context_.link.SendMouseMove(point.X, point.Y);
}

void SessionPointerInput::Released(const PointerInput& input) {
  // The release is fed first; letting go of the capture then reports a loss that
  // this page caused itself and that must not release the other pointers.
  if (input.kind != PointerKind::Mouse) {
    Dispatch(translator_.PointerReleased(input.id, input.x, input.y, input.timestampMs));
  } else {
    SendMouseButton(input, false);
  }
  // The flag is up only during the call, so it silences just the loss reported from inside
  // ReleaseCapture.
  releasingCapture_ = true;
  context_.area.ReleaseCapture(input.id);
  releasingCapture_ = false;
}

// The pointer id is ignored: one lost capture releases everything held, since the translator is
// released as a whole.
void SessionPointerInput::CaptureLost(std::int64_t) {
  if (releasingCapture_) return;
  ReleaseHeld();
}

// Only the sign of the delta counts: 0.3 and 5.0 both send one positive step. NaN must be stopped
// here because it fails the "greater than 0" test and would go out as a negative step.
void SessionPointerInput::Wheel(double verticalDelta) {
  // A purely horizontal movement has no vertical step to send.
  if (verticalDelta == 0 || std::isnan(verticalDelta)) return;
  Dispatch({core::MouseWheelAction{verticalDelta > 0 ? core::WheelStep : -core::WheelStep}});
}

void SessionPointerInput::SendMouseButton(const PointerInput& input, bool pressed) {
  if (input.button < 0 || input.button > 2 || context_.isClosing()) return;
  const QSize remote = context_.remoteSize();
  if (pressed) {
    const auto point =
        core::VideoLayout::TryMapToRemote(input.x, input.y, context_.area.width(), context_.area.height(),
                                          remote.width(), remote.height(), translator_.StretchToFill());
    // A press that misses the picture is not recorded, so its later release finds nothing to erase
    // and sends nothing either.
    if (!point.Ok) return;
    heldMouse_.x = point.X;
    heldMouse_.y = point.Y;
    heldMouse_.buttons.insert(input.button);
    // The move goes first so that the press lands at the new point.
    context_.link.SendMouseMove(point.X, point.Y);
    context_.link.SendMouseButton(input.button, true);
    return;
  }
  // A button pressed on the picture is released wherever the mouse is now (over
  // the bars the position is clamped to the picture's edge).
  if (heldMouse_.buttons.erase(input.button) == 0) return;
  const auto rect = core::VideoLayout::ComputeContentRect(context_.area.width(), context_.area.height(), remote.width(),
                                                          remote.height(), translator_.StretchToFill());
  // For a rectangle at X = 100 with width 800, an input at 950 becomes 900. A negative width
  // counts as 0, since std::clamp needs an upper bound that is not below the lower one.
  double x = std::clamp(input.x, rect.X, rect.X + std::max(0.0, rect.Width));
  double y = std::clamp(input.y, rect.Y, rect.Y + std::max(0.0, rect.Height));
  const auto point = core::VideoLayout::TryMapToRemote(x, y, context_.area.width(), context_.area.height(),
                                                       remote.width(), remote.height(), translator_.StretchToFill());
  // If even the clamped point does not map, the release still goes out, at the last good position,
  // so the button does not stay down on the remote side.
  if (point.Ok) {
    heldMouse_.x = point.X;
    heldMouse_.y = point.Y;
  }
  context_.link.SendMouseMove(heldMouse_.x, heldMouse_.y);
  context_.link.SendMouseButton(input.button, false);
}

void SessionPointerInput::ReleaseHeld() {
  Dispatch(translator_.ReleaseAll());
  if (context_.isClosing()) return;
  // The set is taken over and emptied before sending; the explicit clear is needed because a
  // moved-from container has no guaranteed content.
  const auto buttons = std::move(heldMouse_.buttons);
  heldMouse_.buttons.clear();
  if (buttons.empty()) return;
  context_.link.SendMouseMove(heldMouse_.x, heldMouse_.y);
  for (int button : buttons) context_.link.SendMouseButton(button, false);
}

// Pointers are released before the switch, so what was pressed under the old mode is also ended
// under it.
void SessionPointerInput::SetMode(int mode) {
  Dispatch(translator_.ReleaseAll());
  translator_.SetMode(mode);
}

// The closing check is made once for the whole list. An action of a type not tested below is
// passed over silently.
void SessionPointerInput::Dispatch(const core::InputActionList& actions) {
  if (actions.empty() || context_.isClosing()) return;
  for (const auto& action : actions) {
    if (const auto* move = std::get_if<core::MouseMoveAction>(&action)) context_.link.SendMouseMove(move->X, move->Y);
    else if (const auto* button = std::get_if<core::MouseButtonAction>(&action))
      context_.link.SendMouseButton(button->Button, button->Pressed);
    else if (const auto* wheel = std::get_if<core::MouseWheelAction>(&action))
      context_.link.SendMouseWheel(wheel->Delta);
    else if (std::holds_alternative<core::ToggleMenuAction>(action)) context_.menuRequested();
  }
}

// insert reports false for a key already present, so each key logs once in this object's life.
// Without a surface host its geometry is logged as zeros.
void SessionPointerInput::LogBoundsOnce(const QString& key) {
  if (!boundsLogged_.insert(key).second) return;
  const QSize remote = context_.remoteSize();
  const QRect host = context_.surfaceHost ? context_.surfaceHost->geometry() : QRect();
  LogSession(QStringLiteral("bounds %1: area %2x%3, surface %4,%5 %6x%7, %8, remote %9x%10")
                 .arg(key)
                 .arg(context_.area.width())
                 .arg(context_.area.height())
                 .arg(host.x())
                 .arg(host.y())
                 .arg(host.width())
                 .arg(host.height())
                 .arg(translator_.StretchToFill() ? QStringLiteral("stretched") : QStringLiteral("fitted"))
                 .arg(remote.width())
                 .arg(remote.height()));
}

}  // namespace brennix::app::session
