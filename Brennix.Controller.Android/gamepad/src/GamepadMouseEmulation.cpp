// The mouse modes: the right stick moves an absolute pointer with acceleration, A
// and B hold the left and right buttons, X clicks the middle one, Y double-clicks,
// the shoulders turn the wheel with repeat, and in mouse-only mode releasing
// START sends Escape. Timed halves of clicks are scheduled actions run by the tick.
#include <algorithm>
#include <cmath>

#include "GamepadBridgeState.h"
#include "brennix/core/GamepadInputMapper.h"

namespace brennix::app::gamepad {

// Speed rises linearly with the time the stick is held, up to MaxSpeed. Dividing by 1000 makes
// Acceleration a gain per second: after 500 ms half of it has been added.
double GamepadMouse::PointerSpeed(std::int64_t heldMs) {
  return std::min(StartSpeed + Acceleration * static_cast<double>(heldMs) / 1000.0, MaxSpeed);
}

namespace bridge {
namespace {
namespace Key = core::AndroidGamepad;
using namespace GamepadMouse;

// Looked up on each use. Scheduled actions go through this instead of capturing a pointer, so one
// that runs after the client has gone does nothing.
IGamepadClient* Client() { return S().client.get(); }

void Button(int button, bool pressed) {
  if (auto* c = Client()) c->SendMouseButton(button, pressed);
}

// The middle of a double click. Y has already pressed the button, so this releases it, presses it
// again and schedules the last release ClickMs later.
void SecondClick() {
  auto& s = S();
  if (!Client()) return;
  Button(LeftButton, false);
  Button(LeftButton, true);
  Schedule(s.Now() + ClickMs, [] { Button(LeftButton, false); });
}

std::int32_t Truncate(double v) { return static_cast<std::int32_t>(std::trunc(v)); }
}  // namespace

void Schedule(std::int64_t dueMs, std::function<void()> action) { S().scheduled.push_back({dueMs, std::move(action)}); }

void MapGamepadKey(int keyCode, bool pressed) {
  auto& s = S();
  IGamepadClient* client = Client();
  if (!client || s.mode == GamepadBridgeMode::Gamepad) return;
  const std::int64_t now = s.Now();
  auto& m = s.mouse;
  switch (keyCode) {
    case Key::KeyButtonA:
      // The held flag is what lets ReleaseMouseButtons lift the button if the mode ends before A
      // is let go.
      m.aHeld = pressed;
      client->SendMouseButton(LeftButton, pressed);
      break;
    case Key::KeyButtonB:
      m.bHeld = pressed;
      client->SendMouseButton(RightButton, pressed);
      break;
    case Key::KeyButtonX:
      // The scheduled action ends the click, so its length does not depend on how long X is held.
      if (!pressed) break;
      client->SendMouseButton(MiddleButton, true);
      Schedule(now + ClickMs, [] { Button(MiddleButton, false); });
      break;
    case Key::KeyButtonY:
      if (!pressed) break;
      client->SendMouseButton(LeftButton, true);
      Schedule(now + SecondClickMs, [] { SecondClick(); });
      break;
    case Key::KeyButtonL1:
    case Key::KeyButtonR1: {
      const bool up = keyCode == Key::KeyButtonL1;
      (up ? m.wheelUpHeld : m.wheelDownHeld) = pressed;
      if (!pressed) break;
      // The press turns the wheel once immediately; RepeatWheel continues from this time while the
      // shoulder is held. Both directions share the one deadline.
      m.nextWheelMs = now + WheelRepeatMs;
      client->SendMouseWheel(up ? WheelStep : -WheelStep);
      break;
    }
    case Key::KeyButtonStart:
      // Acts on release, and not when the mapper has marked this START as consumed.
      if (pressed || s.mode != GamepadBridgeMode::Mouse || !s.devices || s.devices->Mapper().StartConsumed) break;
      client->SendKey(EscapeKey, true);
      Schedule(now + EscapeUpMs, [] {
        if (auto* c = Client()) c->SendKey(EscapeKey, false);
      });
      break;
    default: break;
  }
}

void RepeatWheel(std::int64_t now) {
  auto& m = S().mouse;
  IGamepadClient* client = Client();
  if (!(m.wheelUpHeld || m.wheelDownHeld) || now < m.nextWheelMs || !client) return;
  // Counted from now, not from the missed deadline, so a late tick gives one step instead of a
  // burst. With both shoulders held, up wins.
  m.nextWheelMs = now + WheelRepeatMs;
  client->SendMouseWheel(m.wheelUpHeld ? WheelStep : -WheelStep);
}

void RunDueActions(std::int64_t now) {
  auto& list = S().scheduled;
  // Actions may schedule more; those are appended and wait for a later tick.
  for (std::size_t i = list.size(); i-- > 0;) {
    // The size is checked again because an action may have shortened the list.
    if (i >= list.size() || list[i].dueMs > now) continue;
    // Taken out of the list before it runs, since the action may append to the same vector and
    // move its storage.
    auto action = std::move(list[i].action);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    action();
  }
}

void FlushScheduledActions() {
  auto& list = S().scheduled;
  // A follow-up may schedule another (the double click); a few rounds settle it.
  for (int round = 0; round < 8 && !list.empty(); ++round) {
    // The batch is detached first, so actions scheduled while it runs land in the emptied list and
    // form the next round.
    auto pending = std::move(list);
    list.clear();
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.dueMs < b.dueMs; });
    for (auto& entry : pending) entry.action();
  }
  list.clear();
}

void ReleaseMouseButtons() {
  auto& m = S().mouse;
  if (IGamepadClient* client = Client()) {
    if (m.aHeld) client->SendMouseButton(LeftButton, false);
    if (m.bHeld) client->SendMouseButton(RightButton, false);
    m.pointerMotionStartMs = 0;
  }
  // Cleared even without a client, so a later attachment does not start with buttons or the wheel
  // held.
  m.aHeld = m.bHeld = m.wheelUpHeld = m.wheelDownHeld = false;
}

void UpdatePointerEmulation(const std::optional<core::GamepadReport>& report, std::int64_t now, double dt,
                            IGamepadClient& client) {
  auto& m = S().mouse;
  const std::int32_t width = client.PointerAreaWidth();
  const std::int32_t height = client.PointerAreaHeight();
  if (width <= 0 || height <= 0) return;
  // The pointer starts at the centre and is sent once, even when there is no report yet.
  if (!m.pointerInitialised) {
    m.pointerX = width / 2.0;
    m.pointerY = height / 2.0;
    m.pointerInitialised = true;
    client.SendMouseMove(Truncate(m.pointerX), Truncate(m.pointerY));
  }
  if (!report) return;
  const double sx = report->RightX / 32767.0;
  // The report's Y is positive upwards; the host's pointer Y grows downwards.
  const double sy = -(report->RightY / 32767.0);
  // The larger axis, not the diagonal length. With sx = 0.6 and sy = 0.3 the magnitude is 0.6, so
  // x moves by the full step and y by half of it.
  const double magnitude = std::max(std::fabs(sx), std::fabs(sy));
  if (magnitude < DeadZone) {
    m.pointerMotionStartMs = 0;
    return;
  }
  // Zero means the stick is at rest; returning to the dead zone restarts the acceleration.
  if (m.pointerMotionStartMs == 0) m.pointerMotionStartMs = now;
  const double speed = PointerSpeed(now - m.pointerMotionStartMs);
  const double step = speed * magnitude * dt;
  // Kept within the last pixel: a width of 1920 allows 0 to 1919.
  m.pointerX = std::clamp(m.pointerX + (sx / magnitude) * step, 0.0, static_cast<double>(width - 1));
  m.pointerY = std::clamp(m.pointerY + (sy / magnitude) * step, 0.0, static_cast<double>(height - 1));
  client.SendMouseMove(Truncate(m.pointerX), Truncate(m.pointerY));
}

}  // namespace bridge
}  // namespace brennix::app::gamepad
