#pragma once
// A scriptable ActivityPlatform for tests: records every window call and every
// event that reached the base dispatch, answers permission checks from a policy,
// and delivers permission results later (or never) as the test says.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "brennix/android/ActivityPlatform.h"

namespace brennix::android {

class ActivityCallbacks;

class FakeActivityPlatform : public ActivityPlatform {
 public:
  // --- scripting ---
  bool window = true;
  bool decorView = true;
  bool display = true;
  bool baseConsumesKeys = false;
  std::optional<DisplayMode> currentMode;
  std::vector<DisplayMode> supportedModes;
  float displayRefreshRate = 60.0f;
  std::optional<WindowInsets> windowInsets = WindowInsets{};
  std::optional<ContentGeometry> contentView = ContentGeometry{0, 0, 1920, 1080, 1920, 1080};
  PermissionAnswer permissionPolicy = PermissionAnswer::Ask;
  bool finishing = false;  // IsFinishing's answer
  StartResult startResult = StartResult::Started;
  bool throwOnOrientation = false;
  // Runs posted work at once (true) or queues it until RunQueued (false).
  bool runInline = true;
  // Told about insets and soft-keyboard changes (the activity's bridge).
  ActivityCallbacks* callbacks = nullptr;
  // A soft keyboard of this height (device pixels) opens with ShowSoftInput and
  // closes with HideSoftInput; 0: no keyboard reports.
  int softKeyboardHeight = 0;
  bool softKeyboardVisible = false;

  // --- records ---
  std::vector<KeyEvent> baseKeys;
  std::vector<MotionEvent> baseTouches;
  std::vector<MotionEvent> baseMotions;
  int cutoutMode = CutoutMode::Default;
  int cutoutWrites = 0;
  int systemBarsBehavior = -1;
  std::optional<bool> systemBarsHidden;
  std::optional<int> systemUiVisibility;
  int windowFlags = 0;
  std::optional<int> preferredModeId;
  std::optional<int> requestedOrientation;
  std::optional<int> unbufferedSources;
  std::vector<int> softInputShows;
  int softInputHides = 0;
  QStringList toasts;
  std::vector<QUrl> startedIntents;
  struct PermissionRequest {
    QStringList permissions;
    int requestCode;
  };
  std::vector<PermissionRequest> permissionRequests;

  void RunQueued();
  // New insets (a rotation, bars shown or hidden, a phone with a cutout), told to `callbacks`.
  void SetWindowInsets(std::optional<WindowInsets> insets, std::optional<ContentGeometry> content);
  // The keyboard opens or closes, told to `callbacks`.
  void SetSoftKeyboard(bool visible, int height);

  // --- ActivityPlatform ---
  void RunOnUiThread(std::function<void()> work) override;
  bool BaseDispatchKeyEvent(const KeyEvent& event) override;
  bool BaseDispatchTouchEvent(const MotionEvent& event) override;
  bool BaseDispatchGenericMotionEvent(const MotionEvent& event) override;
  bool HasWindow() const override { return window; }
  bool HasDecorView() const override { return window && decorView; }
  int CutoutMode() const override { return cutoutMode; }
  void SetCutoutMode(int mode) override;
  void SetSystemBarsBehavior(int behavior) override { systemBarsBehavior = behavior; }
  void HideSystemBars() override { systemBarsHidden = true; }
  void ShowSystemBars() override { systemBarsHidden = false; }
  void SetSystemUiVisibility(int flags) override { systemUiVisibility = flags; }
  void AddFlags(int flags) override { windowFlags |= flags; }
  void ClearFlags(int flags) override { windowFlags &= ~flags; }
  void SetPreferredDisplayModeId(int modeId) override { preferredModeId = modeId; }
  void SetRequestedOrientation(int orientation) override;
  void RequestUnbufferedDispatch(int sources) override { unbufferedSources = sources; }
  std::optional<WindowInsets> RootWindowInsets() const override { return HasDecorView() ? windowInsets : std::nullopt; }
  std::optional<ContentGeometry> ContentView() const override { return HasDecorView() ? contentView : std::nullopt; }
  bool HasDisplay() const override { return display; }
  std::optional<DisplayMode> CurrentMode() const override { return display ? currentMode : std::nullopt; }
  std::vector<DisplayMode> SupportedModes() const override {
    return display ? supportedModes : std::vector<DisplayMode>{};
  }
  float DisplayRefreshRate() const override { return display ? displayRefreshRate : 0.0f; }
  bool ShowSoftInput(int flags) override;
  bool HideSoftInput() override;
  void ShowToast(const QString& text) override { toasts << text; }
  StartResult StartViewIntent(const QUrl& uri) override;
  int CheckSelfPermission(const QString& permission) override;
  void RequestPermissions(const QStringList& permissions, int requestCode) override;
  bool IsFinishing() const override { return finishing; }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> queued_;
};

}  // namespace brennix::android
