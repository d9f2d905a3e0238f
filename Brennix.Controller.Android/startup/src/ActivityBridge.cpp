/*
 * Passes the platform's input and lifecycle calls on to the one activity, each through Guard, so
 * that an exception from a handler is logged here and does not unwind into the code that delivered
 * the event. The three dispatch methods return the activity's own answer; the others have nothing
 * to report and give Guard a fixed true only to fit its bool form.
 */
#include "brennix/app/startup/ActivityBridge.h"

#include "brennix/app/startup/AppLog.h"

namespace brennix::app::startup {
namespace {

template <class F>
bool Guard(F fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    AppLog::Failure("input or lifecycle handler failed", e);
  } catch (...) {
    AppLog::Error("input or lifecycle handler failed: unknown error");
  }
  // Reached only after a throw. The caller is told the event was consumed, so a key whose handler
  // failed halfway is not reported as unhandled.
  return true;
}

}  // namespace

bool ActivityBridge::DispatchKey(const android::KeyEvent& event) {
  return Guard([&] { return activity_.DispatchKeyEvent(event); });
}

bool ActivityBridge::DispatchTouch(const android::MotionEvent& event) {
  return Guard([&] { return activity_.DispatchTouchEvent(event); });
}

bool ActivityBridge::DispatchGenericMotion(const android::MotionEvent& event) {
  return Guard([&] { return activity_.DispatchGenericMotionEvent(event); });
}

void ActivityBridge::WindowFocusChanged(bool hasFocus) {
  Guard([&] {
    activity_.OnWindowFocusChanged(hasFocus);
    return true;
  });
}

void ActivityBridge::Resumed() {
  Guard([&] {
    activity_.OnResume();
    return true;
  });
}

void ActivityBridge::PermissionsResult(int requestCode, const QStringList& permissions,
                                       const std::vector<int>& grants) {
  Guard([&] {
    activity_.OnRequestPermissionsResult(requestCode, permissions, grants);
    return true;
  });
}

void ActivityBridge::WindowInsetsChanged() {
  Guard([&] {
    activity_.OnWindowInsetsChanged();
    return true;
  });
}

void ActivityBridge::SoftKeyboardChanged(bool visible, int height) {
  Guard([&] {
    activity_.OnSoftKeyboardChanged(visible, height);
    return true;
  });
}

}  // namespace brennix::app::startup
