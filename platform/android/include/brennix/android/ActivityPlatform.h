#pragma once
// What an activity asks of the platform: its window, display, input method,
// toasts, intents, permissions and the base dispatch of input events. The
// application's MainActivity holds one of these: DesktopActivityPlatform on a Qt
// main window, FakeActivityPlatform in tests.
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "brennix/android/KeyEvent.h"
#include "brennix/android/MotionEvent.h"

namespace brennix::android {

struct DisplayMode {
  int modeId = 0;
  int physicalWidth = 0;
  int physicalHeight = 0;
  float refreshRate = 0;
  bool operator==(const DisplayMode&) const = default;
};

namespace WindowFlag {
inline constexpr int KeepScreenOn = 0x80;
}
namespace CutoutMode {
inline constexpr int Default = 0;
inline constexpr int ShortEdges = 1;
inline constexpr int Always = 3;
}  // namespace CutoutMode
namespace Orientation {
inline constexpr int Unspecified = -1;
inline constexpr int SensorLandscape = 6;
}  // namespace Orientation
namespace SoftInput {
inline constexpr int ShowImplicit = 1;
inline constexpr int ShowForced = 2;
}  // namespace SoftInput
namespace Permission {
inline constexpr int Granted = 0;
inline constexpr int Denied = -1;
inline const QString RecordAudio = QStringLiteral("android.permission.RECORD_AUDIO");
inline const QString BluetoothConnect = QStringLiteral("android.permission.BLUETOOTH_CONNECT");
}  // namespace Permission

// Left, top, right, bottom in device pixels.
struct Insets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Insets&) const = default;
};

// The decor view's root window insets.
struct WindowInsets {
  Insets systemBars;                    // status and navigation bars (API 30+ types)
  Insets systemWindow;                  // the older system-window insets (below API 30)
  std::optional<Insets> displayCutout;  // the cutout's safe insets, when there is a cutout
};

// The content view (id 16908290) inside the decor view, in device pixels.
struct ContentGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int decorWidth = 0;
  int decorHeight = 0;
};

// How the platform answers a run-time permission request.
enum class PermissionAnswer { Grant, Deny, Ask };

// Starting a view intent failed because nothing takes it, or the platform refused.
enum class StartResult { Started, NoHandler, Refused };

class ActivityPlatform {
 public:
  virtual ~ActivityPlatform() = default;

  // Runs `work` on the UI thread: at once when called there, else queued.
  virtual void RunOnUiThread(std::function<void()> work) = 0;

  // The framework's own handling of events the application did not consume.
  virtual bool BaseDispatchKeyEvent(const KeyEvent& event) = 0;
  virtual bool BaseDispatchTouchEvent(const MotionEvent& event) = 0;
  virtual bool BaseDispatchGenericMotionEvent(const MotionEvent& event) = 0;

  // Window; every call below that touches it answers/does nothing without one.
  virtual bool HasWindow() const = 0;
  virtual bool HasDecorView() const = 0;
  virtual int CutoutMode() const = 0;
  virtual void SetCutoutMode(int mode) = 0;
  virtual void SetSystemBarsBehavior(int behavior) = 0;
  virtual void HideSystemBars() = 0;
  virtual void ShowSystemBars() = 0;
  virtual void SetSystemUiVisibility(int flags) = 0;
  virtual void AddFlags(int flags) = 0;
  virtual void ClearFlags(int flags) = 0;
  virtual void SetPreferredDisplayModeId(int modeId) = 0;
  virtual void SetRequestedOrientation(int orientation) = 0;
  virtual void RequestUnbufferedDispatch(int sources) = 0;

  // Insets and geometry for safe-area padding; nullopt without a decor view or
  // root insets / content view.
  virtual std::optional<WindowInsets> RootWindowInsets() const = 0;
  virtual std::optional<ContentGeometry> ContentView() const = 0;

  // Display of the window; no display: nullopt / empty / 0.
  virtual bool HasDisplay() const = 0;
  virtual std::optional<DisplayMode> CurrentMode() const = 0;
  virtual std::vector<DisplayMode> SupportedModes() const = 0;
  virtual float DisplayRefreshRate() const = 0;

  // Input method for the focused view (or the window when nothing has focus).
  virtual bool ShowSoftInput(int flags) = 0;
  virtual bool HideSoftInput() = 0;

  virtual void ShowToast(const QString& text) = 0;
  virtual StartResult StartViewIntent(const QUrl& uri) = 0;

  virtual int CheckSelfPermission(const QString& permission) = 0;
  // The answer arrives later through the activity's permission-result callback.
  virtual void RequestPermissions(const QStringList& permissions, int requestCode) = 0;
  // The activity is ending for good (not being re-created): no answer to a
  // permission request can come any more.
  virtual bool IsFinishing() const = 0;
};

}  // namespace brennix::android
