/*
 * Stands in for an Android activity without a device: calls are recorded or queued, and preset
 * fields decide the answers. Work meant for the UI thread runs at once or waits under mutex_ until
 * RunQueued drains it; the other records are written without that lock. Inset and keyboard changes
 * are stored first and then announced through callbacks, if set.
 */
#include "brennix/android/FakeActivityPlatform.h"

#include <stdexcept>

#include "brennix/android/DesktopActivityPlatform.h"

namespace brennix::android {

void FakeActivityPlatform::RunOnUiThread(std::function<void()> work) {
  if (runInline) {
    work();
    return;
  }
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(work));
}

void FakeActivityPlatform::RunQueued() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock and running outside it lets an item post more work without deadlock;
    // work queued that way waits for the next RunQueued.
    work.swap(queued_);
  }
  for (auto& item : work) item();
}

bool FakeActivityPlatform::BaseDispatchKeyEvent(const KeyEvent& event) {
  baseKeys.push_back(event);
  return baseConsumesKeys;
}
bool FakeActivityPlatform::BaseDispatchTouchEvent(const MotionEvent& event) {
  baseTouches.push_back(event);
  return false;
}
bool FakeActivityPlatform::BaseDispatchGenericMotionEvent(const MotionEvent& event) {
  baseMotions.push_back(event);
  return false;
}

void FakeActivityPlatform::SetCutoutMode(int mode) {
  cutoutMode = mode;
  ++cutoutWrites;
}

void FakeActivityPlatform::SetRequestedOrientation(int orientation) {
  // Throws before the write, so a refused request leaves requestedOrientation as it was.
  if (throwOnOrientation) throw std::runtime_error("orientation refused");
  requestedOrientation = orientation;
}

bool FakeActivityPlatform::ShowSoftInput(int flags) {
  if (!window) return false;
  softInputShows.push_back(flags);
  // With softKeyboardHeight 0 the request is still recorded and answered true, but no keyboard
  // appears. One already visible causes no second callback.
  if (softKeyboardHeight > 0 && !softKeyboardVisible) SetSoftKeyboard(true, softKeyboardHeight);
  return true;
}
bool FakeActivityPlatform::HideSoftInput() {
  if (!window) return false;
  ++softInputHides;
  if (softKeyboardVisible) SetSoftKeyboard(false, 0);
  return true;
}

void FakeActivityPlatform::SetWindowInsets(std::optional<WindowInsets> insets, std::optional<ContentGeometry> content) {
  windowInsets = insets;
  contentView = content;
  if (callbacks) callbacks->WindowInsetsChanged();
}

void FakeActivityPlatform::SetSoftKeyboard(bool visible, int height) {
  softKeyboardVisible = visible;
  if (callbacks) callbacks->SoftKeyboardChanged(visible, visible ? height : 0);
}

StartResult FakeActivityPlatform::StartViewIntent(const QUrl& uri) {
  // A refused start leaves no record; the return value alone tells of it.
  if (startResult == StartResult::Started) startedIntents.push_back(uri);
  return startResult;
}

int FakeActivityPlatform::CheckSelfPermission(const QString&) {
  return permissionPolicy == PermissionAnswer::Grant ? Permission::Granted : Permission::Denied;
}

void FakeActivityPlatform::RequestPermissions(const QStringList& permissions, int requestCode) {
  permissionRequests.push_back({permissions, requestCode});
}

}  // namespace brennix::android
