/*
 * Tracks whether the user is working with a gamepad or by touch, and announces each change.
 * Install hooks the activity's key, motion and touch events; gamepad input turns the mode on, a
 * touch turns it off, and both go through SetGamepadActive. The mode is one process-wide flag, and
 * the event handlers must run on the UI thread.
 */
#include "brennix/app/gamepad/InputModeTracker.h"

#include <atomic>
#include <cmath>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::gamepad {
namespace {
using android::Axis::HatX;
using android::Axis::HatY;
using android::Axis::X;
using android::Axis::Y;
namespace Keycode = android::Keycode;
namespace Source = android::Source;

// Atomic because IsGamepadActive reads it without asserting the UI thread.
std::atomic<bool> g_active{false};
startup::HookToken g_keyToken = 0;
startup::HookToken g_motionToken = 0;
startup::HookToken g_touchToken = 0;

// These keys neither switch the mode nor count as handled, even when a gamepad sends them.
bool IsSystemKey(int keyCode) {
  return keyCode == Keycode::Home || keyCode == Keycode::VolumeUp || keyCode == Keycode::VolumeDown ||
         keyCode == Keycode::Power || keyCode == Keycode::VolumeMute;
}
}  // namespace

bool InputModeTracker::IsGamepadActive() { return g_active.load(); }

bool InputModeTracker::IsGamepadSource(int source) {
  return android::HasSource(source, Source::Gamepad) || android::HasSource(source, Source::Joystick) ||
         android::HasSource(source, Source::Dpad);
}

bool InputModeTracker::OnKeyEvent(const android::KeyEvent& event) {
  startup::AssertUiThread();
  if (!IsGamepadSource(event.source)) return false;
  if (IsSystemKey(event.keyCode)) return false;
  // Only a press switches the mode, but the release is reported as handled too.
  if (event.action == android::KeyEvent::ActionDown) SetGamepadActive(true);
  return true;
}

void InputModeTracker::OnGenericMotionEvent(const android::MotionEvent& event) {
  startup::AssertUiThread();
  if (g_active.load()) return;
  if (!android::HasSource(event.source, Source::Joystick)) return;
  for (int axis : {X, Y, HatX, HatY}) {
    // Half deflection is required, so a resting stick that reads 0.1 does not end touch mode.
    if (std::fabs(event.GetAxisValue(axis)) > 0.5f) {
      SetGamepadActive(true);
      return;
    }
  }
}

void InputModeTracker::OnTouch() {
  startup::AssertUiThread();
  SetGamepadActive(false);
}

void InputModeTracker::SetGamepadActive(bool active) {
  // The exchange stores the new mode and returns the old one, so repeated input of the same kind
  // raises no event.
  if (g_active.exchange(active) == active) return;
  startup::AppLog::Info("input mode: ", active ? "gamepad" : "touch");
  GamepadActiveChanged.Raise();
}

void InputModeTracker::Install() {
  startup::AssertUiThread();
  g_keyToken = startup::MainActivity::InputModeKeyHook.Set([](const android::KeyEvent& e) { return OnKeyEvent(e); });
  g_motionToken =
      startup::MainActivity::InputModeMotionHook.Set([](const android::MotionEvent& e) { OnGenericMotionEvent(e); });
  g_touchToken = startup::MainActivity::InputModeTouchHook.Set([] { OnTouch(); });
}

void InputModeTracker::Uninstall() {
  startup::AssertUiThread();
  startup::MainActivity::InputModeKeyHook.ClearIfOwner(g_keyToken);
  startup::MainActivity::InputModeMotionHook.ClearIfOwner(g_motionToken);
  startup::MainActivity::InputModeTouchHook.ClearIfOwner(g_touchToken);
  g_keyToken = g_motionToken = g_touchToken = 0;
}

}  // namespace brennix::app::gamepad
