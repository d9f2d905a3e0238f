#include "brennix/android/FakeActivityPlatform.h"

#include <stdexcept>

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
  if (throwOnOrientation) throw std::runtime_error("orientation refused");
  requestedOrientation = orientation;
}

bool FakeActivityPlatform::ShowSoftInput(int flags) {
  if (!window) return false;
  softInputShows.push_back(flags);
  return true;
}
bool FakeActivityPlatform::HideSoftInput() {
  if (!window) return false;
  ++softInputHides;
  return true;
}

StartResult FakeActivityPlatform::StartViewIntent(const QUrl& uri) {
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
