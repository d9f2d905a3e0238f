#pragma once
// The activity's side of the platform callbacks: input and lifecycle from the
// platform go to MainActivity, and nothing a handler throws reaches the event
// loop (it is logged; an input event whose handler failed counts as consumed).
#include "brennix/android/DesktopActivityPlatform.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::startup {

class ActivityBridge final : public android::ActivityCallbacks {
 public:
  explicit ActivityBridge(MainActivity& activity) : activity_(activity) {}
  bool DispatchKey(const android::KeyEvent& event) override;
  bool DispatchTouch(const android::MotionEvent& event) override;
  bool DispatchGenericMotion(const android::MotionEvent& event) override;
  void WindowFocusChanged(bool hasFocus) override;
  void Resumed() override;
  void PermissionsResult(int requestCode, const QStringList& permissions, const std::vector<int>& grants) override;
  void WindowInsetsChanged() override;
  void SoftKeyboardChanged(bool visible, int height) override;

 private:
  MainActivity& activity_;
};

}  // namespace brennix::app::startup
