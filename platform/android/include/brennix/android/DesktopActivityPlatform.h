#pragma once
// The desktop ActivityPlatform on a Qt main window. It also turns the window's
// Qt input into Android-style events for an ActivityCallbacks receiver (the
// application's activity) and lets events the activity did not consume reach
// Qt's own handling.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "brennix/android/ActivityPlatform.h"
#include "brennix/android/KeyEventTranslator.h"

namespace brennix::android {

// What the platform calls on the activity.
class ActivityCallbacks {
 public:
  virtual ~ActivityCallbacks() = default;
  virtual bool DispatchKey(const KeyEvent& event) = 0;
  virtual bool DispatchTouch(const MotionEvent& event) = 0;
  virtual bool DispatchGenericMotion(const MotionEvent& event) = 0;
  virtual void WindowFocusChanged(bool hasFocus) = 0;
  virtual void Resumed() = 0;
  virtual void PermissionsResult(int requestCode, const QStringList& permissions, const std::vector<int>& grants) = 0;
  // The window's insets changed (bars shown or hidden, a cutout, a rotation).
  virtual void WindowInsetsChanged() {}
  // The soft keyboard opened or closed; `height` is how much of the window's
  // bottom it covers, in device pixels (0 when closed).
  virtual void SoftKeyboardChanged(bool visible, int height) { (void)visible, (void)height; }
};

class DesktopActivityPlatform : public QObject, public ActivityPlatform {
  Q_OBJECT
 public:
  // `window` is the activity's top-level window; it must outlive this object
  // or be destroyed with it (the platform keeps a guarded pointer).
  explicit DesktopActivityPlatform(QWidget* window, QObject* parent = nullptr);
  ~DesktopActivityPlatform() override;

  // Starts routing the window's input and lifecycle to `callbacks` (null stops).
  void SetCallbacks(ActivityCallbacks* callbacks);
  // Grant (the desktop default), deny, or ask the user; BRENNIX_PERMISSIONS
  // (grant|deny|ask) sets the start value. In ask mode a permission the user
  // allowed stays granted for the platform's life, as on a phone.
  void SetPermissionPolicy(PermissionAnswer answer);

  // Gamepad input (from SdlGamepadSource) enters here.
  bool InjectKey(const KeyEvent& event);
  bool InjectGenericMotion(const MotionEvent& event);

  QWidget* Window() const { return window_; }

  // Insets to report, as a phone with bars and a cutout would (a desktop window has
  // none); tells the activity. BRENNIX_INSETS sets the start value:
  // "bars=L,T,R,B;cutout=L,T,R,B" in device pixels.
  void SetWindowInsets(const WindowInsets& insets);
  // A soft keyboard of this height (device pixels) that opens with ShowSoftInput and
  // closes with HideSoftInput, for trying layouts without an on-screen keyboard; 0
  // (the default) follows only the platform's input method. BRENNIX_SOFT_KEYBOARD
  // sets the start value.
  void SetSoftKeyboardHeight(int height) { softKeyboardHeight_ = height; }
  bool IsSoftKeyboardVisible() const { return softKeyboardVisible_; }

  void RunOnUiThread(std::function<void()> work) override;
  bool BaseDispatchKeyEvent(const KeyEvent& event) override;
  bool BaseDispatchTouchEvent(const MotionEvent& event) override;
  bool BaseDispatchGenericMotionEvent(const MotionEvent& event) override;
  bool HasWindow() const override { return window_ != nullptr; }
  bool HasDecorView() const override { return window_ != nullptr; }
  int CutoutMode() const override { return cutoutMode_; }
  void SetCutoutMode(int mode) override { cutoutMode_ = mode; }
  void SetSystemBarsBehavior(int behavior) override { barsBehavior_ = behavior; }
  void HideSystemBars() override;
  void ShowSystemBars() override;
  void SetSystemUiVisibility(int flags) override;
  void AddFlags(int flags) override;
  void ClearFlags(int flags) override;
  void SetPreferredDisplayModeId(int modeId) override { preferredModeId_ = modeId; }
  void SetRequestedOrientation(int orientation) override { orientation_ = orientation; }
  void RequestUnbufferedDispatch(int) override {}
  // A desktop window has no bars or cutouts over its content.
  std::optional<WindowInsets> RootWindowInsets() const override;
  std::optional<ContentGeometry> ContentView() const override;
  bool HasDisplay() const override;
  std::optional<DisplayMode> CurrentMode() const override;
  std::vector<DisplayMode> SupportedModes() const override;
  float DisplayRefreshRate() const override;
  bool ShowSoftInput(int flags) override;
  bool HideSoftInput() override;
  void ShowToast(const QString& text) override;
  StartResult StartViewIntent(const QUrl& uri) override;
  // Any thread (the microphone's capture thread asks).
  int CheckSelfPermission(const QString& permission) override;
  void RequestPermissions(const QStringList& permissions, int requestCode) override;
  // The one window is the activity: it ends for good when the window is gone or closed.
  bool IsFinishing() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InWindow(QObject* object) const;
  void SetFullScreen(bool on);
  void InhibitScreenSaver(bool on);

  QPointer<QWidget> window_;
  ActivityCallbacks* callbacks_ = nullptr;
  KeyEventTranslator translator_;
  const KeyEvent* dispatching_ = nullptr;
  const MotionEvent* dispatchingTouch_ = nullptr;
  bool passOriginal_ = false;
  // The Qt event last let through: Qt offers an ignored event to each parent in
  // turn, and it must be routed once only.
  const QEvent* passedEvent_ = nullptr;
  quint64 passedTimestamp_ = 0;
  QEvent::Type passedType_ = QEvent::None;
  QPointer<QObject> passedReceiver_;
  void RememberPassed(QObject* receiver, QEvent* event);
  bool IsPropagation(QObject* receiver, QEvent* event) const;
  bool synthesizing_ = false;
  bool active_ = false;
  int cutoutMode_ = 0;
  int barsBehavior_ = 0;
  int windowFlags_ = 0;
  int preferredModeId_ = 0;
  int orientation_ = -1;
  std::uint32_t inhibitCookie_ = 0;
  std::atomic<PermissionAnswer> permissionPolicy_{PermissionAnswer::Grant};
  mutable std::mutex permissionLock_;
  QSet<QString> grantedPermissions_;  // allowed by the user in ask mode
  QPointer<QWidget> toast_;
  WindowInsets insets_;
  int softKeyboardHeight_ = 0;
  bool softKeyboardVisible_ = false;
  void ReportSoftKeyboard(bool visible, int height);
  void OnInputMethodChanged();
};

}  // namespace brennix::android
