#pragma once
// Whether the user drives the application with a gamepad (or a remote's D-pad)
// rather than by touch. The activity reports every key, generic motion and
// touch-down to it first (Install fills its slots); the shell reads the flag and
// follows GamepadActiveChanged. UI thread; subscribing is safe from any thread.
#include "brennix/android/KeyEvent.h"
#include "brennix/android/MotionEvent.h"
#include "brennix/app/startup/StaticHooks.h"

namespace brennix::app::gamepad {

class InputModeTracker {
 public:
  static inline startup::StaticEvent<> GamepadActiveChanged;

  static bool IsGamepadActive();
  // True for a key from a gamepad, joystick or D-pad that is not a system key
  // (home, volume, power): a gamepad-class event. A key-down of one makes the
  // gamepad active.
  static bool OnKeyEvent(const android::KeyEvent& event);
  // A joystick deflection beyond 0.5 on X, Y, hat X or hat Y makes it active.
  static void OnGenericMotionEvent(const android::MotionEvent& event);
  // A touch-down makes touch active.
  static void OnTouch();
  // Raises GamepadActiveChanged (and logs) only on a change.
  static void SetGamepadActive(bool active);

  // All bits of the gamepad (0x401), joystick (0x1000010) or D-pad (0x201) source.
  static bool IsGamepadSource(int source);

  // Takes MainActivity's input-mode slots (key, motion, touch).
  static void Install();
  static void Uninstall();
};

}  // namespace brennix::app::gamepad
