#pragma once
// The application's one activity: the running instance, the static events and
// handler slots through which the shell and the pages receive hardware keys,
// key/touch/motion routing, run-time permissions and the window operations.
//
// Slots: `auto token = MainActivity::BackHandler.Set([this] { return HandleBack(); });`
// and on detach `MainActivity::BackHandler.ClearIfOwner(token);`.
// Events: `auto token = MainActivity::Resumed.Add([this] { ... });` then
// `MainActivity::Resumed.Remove(token);`.
// Window operations may be called from any thread; their effect happens on the
// UI thread and never after the activity is gone.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "brennix/android/ActivityPlatform.h"
#include "brennix/android/Context.h"
#include "brennix/android/KeyEvent.h"
#include "brennix/android/MotionEvent.h"
#include "brennix/app/startup/StaticHooks.h"

namespace brennix::app::startup {

// Button kinds handed to IGamepadButtonHandler.
namespace ButtonKind {
inline constexpr int Confirm = 0;
inline constexpr int Menu = 1;  // long press of a confirm key, MENU, gamepad Y
inline constexpr int X = 2;
}  // namespace ButtonKind

class IGamepadButtonHandler {
 public:
  virtual ~IGamepadButtonHandler() = default;
  virtual bool CanHandle(int kind) = 0;
  virtual void Handle(int kind) = 0;
};

class MainActivity : public QObject, public android::Context {
  Q_OBJECT
 public:
  using KeyEvent = android::KeyEvent;
  using MotionEvent = android::MotionEvent;

  static constexpr int FirstPermissionRequestCode = 19712;  // 0x4D00
  static constexpr int UnbufferedGamepadSources = 0x01000410;

  explicit MainActivity(std::shared_ptr<android::ActivityPlatform> platform, QObject* parent = nullptr);
  ~MainActivity() override;

  // ---- statics ----
  // The running activity, or null. Read it on the UI thread.
  static MainActivity* Current();

  static inline StaticEvent<> Resumed;
  static inline StaticEvent<> MenuKeyPressed;
  // The window's insets changed; the soft keyboard opened or closed (visible, the
  // height of the window's bottom it covers in device pixels). Raised on the UI thread.
  static inline StaticEvent<> WindowInsetsChanged;
  static inline StaticEvent<bool, int> SoftKeyboardChanged;

  static inline HandlerSlot<std::function<bool(int delta)>> ShoulderButtonHandler;
  static inline HandlerSlot<std::function<bool()>> DpadNavigationHandler;
  static inline HandlerSlot<std::shared_ptr<IGamepadButtonHandler>> ButtonHandler;
  static inline HandlerSlot<std::function<bool(const KeyEvent&)>> KeyFilter;
  static inline HandlerSlot<std::function<bool()>> BackHandler;

  // Where the input-mode tracker and the gamepad bridge plug in. With the
  // tracker's key slot empty, gamepad class is decided by IsGamepadClassKey.
  static inline HandlerSlot<std::function<bool(const KeyEvent&)>> InputModeKeyHook;
  static inline HandlerSlot<std::function<void(const MotionEvent&)>> InputModeMotionHook;
  static inline HandlerSlot<std::function<void()>> InputModeTouchHook;
  static inline HandlerSlot<std::function<bool(const KeyEvent&)>> GamepadKeyHook;
  static inline HandlerSlot<std::function<bool(const MotionEvent&)>> GamepadMotionHook;

  // A key from a gamepad, joystick or D-pad source that is not a system key.
  static bool IsGamepadClassKey(const KeyEvent& event);

  // True when `permission` is or becomes granted; false without an activity, on
  // refusal, or when the activity ends for good before the answer. There is no
  // time limit: the request waits for the user.
  static QFuture<bool> RequestPermissionAsync(const QString& permission);
  // The current activity's permission check, from any thread: an activity being
  // destroyed waits for a check in progress. Denied without an activity.
  static int CheckPermission(const QString& permission);
  static int NextPermissionRequestCode();
  static int PendingPermissionRequestCount();

  // ---- window and system UI (posted to the UI thread of the current activity) ----
  static void SetImmersive(bool on);
  static bool IsImmersive();
  static void SetPreferredDisplayMode(bool useHighest);
  static void SetLandscapeLock(bool on);
  static void SetKeepScreenOn(bool on);
  static void ShowToast(const QString& text);
  static void ShowSoftKeyboard(bool forced);
  static void HideSoftKeyboard();
  // Opens an http or https link in the browser; false for any other scheme, without
  // an activity, or when nothing could take it.
  static bool OpenUri(const QUrl& uri);
  static QStringList GetConnectedGamepadNames();

  void ApplyImmersiveMode();

  // ---- lifecycle (called by the platform on the UI thread) ----
  void OnCreate();
  void OnResume();
  void OnWindowFocusChanged(bool hasFocus);
  void OnRequestPermissionsResult(int requestCode, const QStringList& permissions,
                                  const std::vector<int>& grantResults);
  void OnDestroy();
  void OnWindowInsetsChanged();
  void OnSoftKeyboardChanged(bool visible, int height);

  // ---- input routing; null means no event ----
  bool DispatchKeyEvent(const KeyEvent* event);
  bool DispatchTouchEvent(const MotionEvent* event);
  bool DispatchGenericMotionEvent(const MotionEvent* event);
  bool DispatchKeyEvent(const KeyEvent& event) { return DispatchKeyEvent(&event); }
  bool DispatchTouchEvent(const MotionEvent& event) { return DispatchTouchEvent(&event); }
  bool DispatchGenericMotionEvent(const MotionEvent& event) { return DispatchGenericMotionEvent(&event); }

  android::ActivityPlatform& Platform() const { return *platform_; }
  bool Immersive() const { return immersive_; }

  // Resets every static slot, event and the permission state (tests).
  static void ResetStaticsForTests();

 private:
  void RequestUnbufferedGamepadInput();
  bool HandleButtonKey(const KeyEvent& event, IGamepadButtonHandler& handler);
  bool HandleNavigationKey(const KeyEvent& event);
  // Runs `work(activity)` on the current activity's UI thread; nothing without one.
  static void Post(std::function<void(MainActivity&)> work);

  std::shared_ptr<android::ActivityPlatform> platform_;
  std::optional<int> heldNavigationKey_;
  std::optional<int> heldButtonKey_;
  bool longPressFired_ = false;
  bool backHandled_ = false;
  std::atomic<bool> immersive_{false};
};

}  // namespace brennix::app::startup
