/*
 * Connects the Android activity to the rest of the application: it routes key, touch and motion
 * events, answers permission requests and changes window settings. OnCreate makes an activity the
 * current one, and the static methods act on that one. Input passes through replaceable hooks
 * first and reaches the platform's own dispatch only if none of them takes it. Window changes go
 * through Post to the UI thread, where errors are caught. Permission requests live in process-wide
 * state, so that they outlast a re-created activity.
 */
#include "brennix/app/startup/MainActivity.h"

#include <atomic>
#include <exception>

#include <QPointer>
#include <QTimer>

#include "brennix/android/Build.h"
#include "brennix/android/InputDevices.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::startup {

using android::KeyEvent;
using android::Keycode::Back;
using android::Keycode::ButtonA;
using android::Keycode::ButtonB;
using android::Keycode::ButtonL1;
using android::Keycode::ButtonR1;
using android::Keycode::ButtonX;
using android::Keycode::ButtonY;
using android::Keycode::DpadCenter;
using android::Keycode::DpadUp;
using android::Keycode::Enter;
using android::Keycode::Menu;
using android::Keycode::NumpadEnter;

namespace {

// Not owned. Set in OnCreate and cleared only by the activity it points to, so an old activity
// that ends after its successor started does not clear the new one.
std::atomic<MainActivity*> g_current{nullptr};

// The current activity's platform as other threads may ask it: read and cleared
// under one lock, so an activity being destroyed waits for a check in progress.
struct CheckingPlatform {
  std::mutex mutex;
  // Tells which activity published the platform, so that a late ClearChecking from an earlier one
  // has no effect.
  const MainActivity* owner = nullptr;
  android::ActivityPlatform* platform = nullptr;
};
CheckingPlatform& Checking() {
  static CheckingPlatform checking;
  return checking;
}
void SetChecking(const MainActivity* owner, android::ActivityPlatform* platform) {
  auto& checking = Checking();
  std::lock_guard lock(checking.mutex);
  checking.owner = owner;
  checking.platform = platform;
}
void ClearChecking(const MainActivity* owner) {
  auto& checking = Checking();
  std::lock_guard lock(checking.mutex);
  if (checking.owner != owner) return;
  checking.owner = nullptr;
  checking.platform = nullptr;
}

// The mutex guards both the map and the counter. An entry stays until its answer arrives, or until
// an activity is destroyed while finishing.
struct PermissionState {
  std::mutex mutex;
  std::map<int, std::shared_ptr<QPromise<bool>>> pending;
  int nextCode = MainActivity::FirstPermissionRequestCode;
};
PermissionState& Permissions() {
  static PermissionState state;
  return state;
}

// Completes on the pool, never inside the caller of Complete (the result
// callback runs on the UI thread; continuations must not run inline there).
void Complete(std::shared_ptr<QPromise<bool>> promise, bool value) {
  QThreadPool::globalInstance()->start(std::function<void()>(HandedOff([promise, value] {
    promise->addResult(value);
    Finish(*promise);
  })));
}

bool IsConfirmKey(int code) { return code == DpadCenter || code == Enter || code == ButtonA || code == NumpadEnter; }

// Keys that act as soon as they are pressed, unlike the confirm keys, which wait for release. The
// result -1 means the key has no such action.
int DirectKind(int code) {
  if (code == Menu || code == ButtonY) return ButtonKind::Menu;
  if (code == ButtonX) return ButtonKind::X;
  return -1;
}

}  // namespace

MainActivity::MainActivity(std::shared_ptr<android::ActivityPlatform> platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {}

MainActivity::~MainActivity() {
  // compare_exchange_strong writes the value it found into its first argument when it fails, so it
  // needs a local copy of this.
  MainActivity* self = this;
  g_current.compare_exchange_strong(self, nullptr);
  ClearChecking(this);
}

MainActivity* MainActivity::Current() { return g_current.load(std::memory_order_acquire); }

bool MainActivity::IsGamepadClassKey(const KeyEvent& event) {
  using namespace android;
  // Volume, power and home keys can come from a device that also reports gamepad sources, so they
  // are ruled out before the source is looked at.
  switch (event.keyCode) {
    case Keycode::Home:
    case Keycode::VolumeUp:
    case Keycode::VolumeDown:
    case Keycode::Power:
    case Keycode::VolumeMute: return false;
    default: break;
  }
  return HasSource(event.source, Source::Gamepad) || HasSource(event.source, Source::Joystick) ||
         HasSource(event.source, Source::Dpad);
}

// ---------------------------------------------------------------- lifecycle

void MainActivity::OnCreate() {
  // The release store pairs with the acquire load in Current(), so another thread that sees the
  // pointer also sees the constructed activity.
  g_current.store(this, std::memory_order_release);
  SetChecking(this, platform_.get());
}

int MainActivity::CheckPermission(const QString& permission) {
  auto& checking = Checking();
  // Held during the platform call as well, which keeps the platform alive: teardown needs this
  // lock in ClearChecking. No activity, or an exception, counts as denied.
  std::lock_guard lock(checking.mutex);
  if (!checking.platform) return android::Permission::Denied;
  try {
    return checking.platform->CheckSelfPermission(permission);
  } catch (...) {
    return android::Permission::Denied;
  }
}

void MainActivity::OnResume() {
  if (immersive_) ApplyImmersiveMode();
  RequestUnbufferedGamepadInput();
  Resumed.Raise();
}

void MainActivity::RequestUnbufferedGamepadInput() {
  // Unbuffered dispatch by input source exists from API level 30. It only lowers latency, so a
  // failure below is ignored and input stays buffered.
  if (android::Device::ApiLevel() < 30) return;
  try {
    if (platform_->HasWindow() && platform_->HasDecorView())
      platform_->RequestUnbufferedDispatch(UnbufferedGamepadSources);
  } catch (...) {
  }
}

void MainActivity::OnWindowFocusChanged(bool hasFocus) {
  if (hasFocus && immersive_) ApplyImmersiveMode();
}

void MainActivity::OnWindowInsetsChanged() { WindowInsetsChanged.Raise(); }

void MainActivity::OnSoftKeyboardChanged(bool visible, int height) {
  // A hidden keyboard is reported with height 0, whatever height came with the event.
  SoftKeyboardChanged.Raise(visible, visible ? height : 0);
}

void MainActivity::OnDestroy() {
  MainActivity* self = this;
  g_current.compare_exchange_strong(self, nullptr);
  ClearChecking(this);
  // A re-created activity still receives the answers; an activity that ends for
  // good never will, so its waiting requests end as refused.
  if (!platform_->IsFinishing()) return;
  std::map<int, std::shared_ptr<QPromise<bool>>> ended;
  {
    auto& state = Permissions();
    std::lock_guard lock(state.mutex);
    // The requests are taken out under the lock and completed outside it. The map is then empty,
    // so a late answer to one of these codes finds nothing and cannot complete a promise twice.
    ended.swap(state.pending);
  }
  for (auto& [code, promise] : ended) {
    AppLog::Info("permission request ", code, " ended with the activity");
    Complete(promise, false);
  }
}

// ---------------------------------------------------------------- permissions

int MainActivity::NextPermissionRequestCode() {
  std::lock_guard lock(Permissions().mutex);
  return Permissions().nextCode;
}

int MainActivity::PendingPermissionRequestCount() {
  std::lock_guard lock(Permissions().mutex);
  return static_cast<int>(Permissions().pending.size());
}

// Finishes at once with false when there is no activity and with true when the permission is
// already granted. Otherwise the future ends when OnRequestPermissionsResult or a finishing
// OnDestroy completes the promise.
QFuture<bool> MainActivity::RequestPermissionAsync(const QString& permission) {
  MainActivity* activity = Current();
  if (!activity) return FromResult(false);
  if (activity->platform_->CheckSelfPermission(permission) == android::Permission::Granted) return FromResult(true);

  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> future = promise->future();
  promise->start();
  int code;
  {
    // No time limit: the user may take as long as they like to answer. The request
    // ends with its answer, or with the activity (OnDestroy while finishing).
    auto& state = Permissions();
    std::lock_guard lock(state.mutex);
    // Each request gets a code of its own, even for the same permission, so two requests waiting
    // together cannot take each other's answer.
    code = state.nextCode++;
    state.pending[code] = promise;
  }
  // Called after the promise is registered and the lock released: an answer that arrives at once
  // must find its entry and be able to take the mutex.
  activity->platform_->RequestPermissions(QStringList{permission}, code);
  return future;
}

void MainActivity::OnRequestPermissionsResult(int requestCode, const QStringList&,
                                              const std::vector<int>& grantResults) {
  std::shared_ptr<QPromise<bool>> promise;
  {
    auto& state = Permissions();
    std::lock_guard lock(state.mutex);
    auto it = state.pending.find(requestCode);
    // Codes that are unknown or already answered are ignored.
    if (it == state.pending.end()) return;
    promise = it->second;
    state.pending.erase(it);
  }
  // An empty result, which Android sends when the dialog is interrupted, counts as refused. With
  // several results all must be granted, so granted plus denied gives false.
  bool granted = !grantResults.empty();
  for (int result : grantResults)
    if (result != android::Permission::Granted) granted = false;
  Complete(promise, granted);
}

// ---------------------------------------------------------------- key routing

bool MainActivity::DispatchKeyEvent(const KeyEvent* event) {
  if (!event) return platform_->BaseDispatchKeyEvent(KeyEvent{});
  const KeyEvent& e = *event;

  bool gamepadClass;
  // A tracker, when set, replaces the built-in test: its answer decides whether button B means
  // back and whether navigation keys are handled.
  if (auto tracker = InputModeKeyHook.Get()) gamepadClass = tracker(e);
  else gamepadClass = IsGamepadClassKey(e);

  if (auto bridge = GamepadKeyHook.Get(); bridge && bridge(e)) return true;
  if (auto filter = KeyFilter.Get(); filter && filter(e)) return true;

  const bool isBack = e.keyCode == Back || (gamepadClass && e.keyCode == ButtonB);
  if (isBack) {
    if (auto back = BackHandler.Get()) {
      if (e.action == KeyEvent::ActionDown && e.repeatCount == 0) {
        // The answer to the first press is kept for the whole press. If the handler took it,
        // repeats and the release are swallowed too, so the platform never sees a release without
        // its press. If not, the key goes on down the chain.
        backHandled_ = back();
        if (backHandled_) return true;
      } else if (e.action == KeyEvent::ActionDown && e.repeatCount > 0) {
        if (backHandled_) return true;
      } else if (e.action == KeyEvent::ActionUp && backHandled_) {
        backHandled_ = false;
        return true;
      }
    }
  }

  // With subscribers the menu key is taken entirely, the press silently and the release as the
  // event. The button handler therefore gets this key only when nobody subscribes.
  if (e.keyCode == Menu && MenuKeyPressed.HasSubscribers()) {
    if (e.action == KeyEvent::ActionUp) MenuKeyPressed.Raise();
    return true;
  }

  if (auto handler = ButtonHandler.Get(); handler && HandleButtonKey(e, *handler)) return true;
  if (gamepadClass && HandleNavigationKey(e)) return true;
  return platform_->BaseDispatchKeyEvent(e);
}

// Separates short from long presses. Pressing a confirm key only records it; release gives
// Confirm, while the first repeat gives Menu. Down and up gives Confirm; down, two repeats and up
// gives one Menu and no Confirm.
bool MainActivity::HandleButtonKey(const KeyEvent& e, IGamepadButtonHandler& handler) {
  const int keyCode = e.keyCode;
  const bool confirm = IsConfirmKey(keyCode);
  const int direct = DirectKind(keyCode);
  if (!confirm && direct < 0) return false;

  if (e.action == KeyEvent::ActionDown && e.repeatCount == 0) {
    const int kind = direct >= 0 ? direct : ButtonKind::Confirm;
    if (!handler.CanHandle(kind)) {
      // Forgetting the key lets its repeats and release pass through as well, so a refused press
      // is left whole to the later stages.
      heldButtonKey_.reset();
      return false;
    }
    heldButtonKey_ = keyCode;
    longPressFired_ = false;
    if (direct >= 0) handler.Handle(kind);
    return true;
  }
  if (e.action == KeyEvent::ActionDown) {
    if (heldButtonKey_ != keyCode) return false;
    // If the handler has no menu action, longPressFired_ stays false and releasing the key after a
    // long hold still confirms.
    if (confirm && !longPressFired_ && handler.CanHandle(ButtonKind::Menu)) {
      longPressFired_ = true;
      handler.Handle(ButtonKind::Menu);
    }
    return true;
  }
  if (e.action == KeyEvent::ActionUp) {
    if (heldButtonKey_ != keyCode) return false;
    heldButtonKey_.reset();
    // A canceled release clears the held key but triggers nothing.
    if (confirm && !longPressFired_ && !e.IsCanceled()) handler.Handle(ButtonKind::Confirm);
    return true;
  }
  return false;
}

bool MainActivity::HandleNavigationKey(const KeyEvent& e) {
  const int keyCode = e.keyCode;
  if (e.action == KeyEvent::ActionUp) {
    // Only the release of a key whose press was handled here is swallowed; others go on, so press
    // and release end up in the same place.
    if (heldNavigationKey_ == keyCode) {
      heldNavigationKey_.reset();
      return true;
    }
  } else if (e.action == KeyEvent::ActionDown && e.repeatCount == 0) {
    bool handled = false;
    // Android numbers the d-pad codes in sequence, so the range covers up, down, left, right and
    // center.
    if ((keyCode >= DpadUp && keyCode <= DpadCenter) || keyCode == ButtonA) {
      if (auto hook = DpadNavigationHandler.Get()) handled = hook();
    } else if (keyCode == ButtonL1 || keyCode == ButtonR1) {
      // The hook gets a direction, -1 for the left shoulder button and +1 for the right one.
      if (auto hook = ShoulderButtonHandler.Get()) handled = hook(keyCode == ButtonL1 ? -1 : +1);
    }
    if (handled) {
      heldNavigationKey_ = keyCode;
      return true;
    }
  }
  // A press of A that no hook took is passed on as the d-pad center key, which standard views
  // treat as a click. The result is true whatever the platform returned, so the original A is not
  // dispatched as well.
  if (keyCode == ButtonA && (e.action == KeyEvent::ActionDown || e.action == KeyEvent::ActionUp)) {
    const KeyEvent center = e.WithKeyCode(DpadCenter);
    try {
      platform_->BaseDispatchKeyEvent(center);
    } catch (...) {
    }
    return true;
  }
  return false;
}

bool MainActivity::DispatchTouchEvent(const MotionEvent* event) {
  // The hook hears of the start of a gesture only, not of each move, and cannot consume the event.
  if (event && event->ActionMasked() == MotionEvent::ActionDown) {
    if (auto hook = InputModeTouchHook.Get()) hook();
  }
  // The very event, not a copy: the platform passes the original on only for it.
  if (!event) return platform_->BaseDispatchTouchEvent(MotionEvent{});
  return platform_->BaseDispatchTouchEvent(*event);
}

bool MainActivity::DispatchGenericMotionEvent(const MotionEvent* event) {
  if (event) {
    // This hook only observes and runs before the bridge, so input mode tracking also sees motion
    // that the bridge then consumes.
    if (auto hook = InputModeMotionHook.Get()) hook(*event);
    if (auto bridge = GamepadMotionHook.Get(); bridge && bridge(*event)) return true;
  }
  return platform_->BaseDispatchGenericMotionEvent(event ? *event : MotionEvent{});
}

// ---------------------------------------------------------------- window operations

void MainActivity::Post(std::function<void(MainActivity&)> work) {
  MainActivity* activity = Current();
  if (!activity) return;
  // The activity may be destroyed before the UI thread gets to the work; the QPointer is then null
  // and the work is skipped.
  QPointer<MainActivity> guard(activity);
  activity->platform_->RunOnUiThread([guard, work = std::move(work)] {
    if (!guard) return;
    try {
      work(*guard);
    } catch (const std::exception& e) {
      AppLog::Failure("window operation failed", e);
    } catch (...) {
      AppLog::Info("window operation failed");
    }
  });
}

void MainActivity::SetImmersive(bool on) {
  Post([on](MainActivity& activity) {
    // The wish is stored in the activity so that OnResume and a regained focus can apply it again.
    // IsImmersive() shows the new value only once this work has run.
    activity.immersive_ = on;
    activity.ApplyImmersiveMode();
  });
}

bool MainActivity::IsImmersive() {
  MainActivity* activity = Current();
  return activity && activity->immersive_;
}

void MainActivity::ApplyImmersiveMode() {
  auto& window = *platform_;
  if (!window.HasWindow()) return;
  try {
    const int api = android::Device::ApiLevel();
    // Each platform level has its own means. Turned on at API 29, the cutout mode is ShortEdges
    // and the bars go through SetSystemUiVisibility; at API 33 it is Always and the bars are
    // hidden directly.
    if (api >= 28) {
      int wanted = immersive_ ? (api >= 30 ? android::CutoutMode::Always : android::CutoutMode::ShortEdges)
                              : android::CutoutMode::Default;
      // Written only when it differs, as this method runs again on each resume and focus gain
      // while immersive.
      if (window.CutoutMode() != wanted) window.SetCutoutMode(wanted);
    }
    if (api >= 30) {
      if (immersive_) {
        window.SetSystemBarsBehavior(2);
        window.HideSystemBars();
      } else {
        window.ShowSystemBars();
      }
    } else {
      window.SetSystemUiVisibility(immersive_ ? 0x1706 : 0);
    }
  } catch (...) {
  }
}

void MainActivity::SetPreferredDisplayMode(bool useHighest) {
  Post([useHighest](MainActivity& activity) {
    try {
      if (!activity.platform_->HasWindow() || android::Device::ApiLevel() < 23) return;
      std::optional<android::DisplayMode> mode;
      if (useHighest) mode = AppBootstrap::FindHighestRefreshMode();
      // Mode id 0 means no preference in Android. It is used when the highest rate is not wanted
      // and also when no such mode was found.
      activity.platform_->SetPreferredDisplayModeId(mode ? mode->modeId : 0);
      if (mode) {
        AppLog::Info("display mode ", mode->modeId, " physical ", mode->physicalWidth, "x", mode->physicalHeight, " @ ",
                     QString::number(mode->refreshRate, 'f', 1), " Hz.");
      } else {
        AppLog::Info("display mode: system default.");
      }
    } catch (const std::exception& e) {
      AppLog::Failure("display mode change failed.", e);
    }
  });
}

void MainActivity::SetLandscapeLock(bool on) {
  Post([on](MainActivity& activity) {
    try {
      // The platform may refuse an orientation request with an exception; the lock is then only
      // logged as refused.
      activity.platform_->SetRequestedOrientation(on ? android::Orientation::SensorLandscape
                                                     : android::Orientation::Unspecified);
    } catch (const std::exception& e) {
      AppLog::Failure("landscape lock refused by platform", e);
    }
  });
}

void MainActivity::SetKeepScreenOn(bool on) {
  Post([on](MainActivity& activity) {
    if (!activity.platform_->HasWindow()) return;
    if (on) activity.platform_->AddFlags(android::WindowFlag::KeepScreenOn);
    else activity.platform_->ClearFlags(android::WindowFlag::KeepScreenOn);
  });
}

void MainActivity::ShowToast(const QString& text) {
  Post([text](MainActivity& activity) {
    try {
      activity.platform_->ShowToast(text);
    } catch (...) {
    }
  });
}

void MainActivity::ShowSoftKeyboard(bool forced) {
  Post([forced](MainActivity& activity) {
    activity.platform_->ShowSoftInput(forced ? android::SoftInput::ShowForced : android::SoftInput::ShowImplicit);
  });
}

void MainActivity::HideSoftKeyboard() {
  Post([](MainActivity& activity) { activity.platform_->HideSoftInput(); });
}

bool MainActivity::OpenUri(const QUrl& uri) {
  AssertUiThread();  // the intent starts on the caller's thread
  MainActivity* activity = Current();
  if (!activity) return false;
  // Only web links leave the application: no file, intent or custom schemes.
  const QString scheme = uri.scheme().toLower();
  if (!uri.isValid() || uri.isRelative() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      uri.host().isEmpty())
    return false;
  return activity->platform_->StartViewIntent(uri) == android::StartResult::Started;
}

QStringList MainActivity::GetConnectedGamepadNames() {
  QStringList names;
  try {
    for (int id : android::InputDevices::GetDeviceIds()) {
      auto device = android::InputDevices::GetDevice(id);
      if (!device || device->isVirtual) continue;
      // Both sources are required, so a remote control with only a d-pad is not listed as a
      // gamepad.
      if (!android::HasSource(device->sources, android::Source::Gamepad) ||
          !android::HasSource(device->sources, android::Source::Joystick))
        continue;
      names << (device->name.isEmpty() ? QStringLiteral("Gamepad") : device->name);
    }
  } catch (...) {
  }
  // If a device query throws, the names collected up to then are still returned.
  return names;
}

void MainActivity::ResetStaticsForTests() {
  Resumed.Clear();
  MenuKeyPressed.Clear();
  WindowInsetsChanged.Clear();
  SoftKeyboardChanged.Clear();
  ShoulderButtonHandler.Reset();
  DpadNavigationHandler.Reset();
  ButtonHandler.Reset();
  KeyFilter.Reset();
  BackHandler.Reset();
  InputModeKeyHook.Reset();
  InputModeMotionHook.Reset();
  InputModeTouchHook.Reset();
  GamepadKeyHook.Reset();
  GamepadMotionHook.Reset();
  auto& state = Permissions();
  std::lock_guard lock(state.mutex);
  // Waiting requests are dropped without an answer here, unlike in OnDestroy, which ends them as
  // refused.
  state.pending.clear();
  state.nextCode = FirstPermissionRequestCode;
}

}  // namespace brennix::app::startup
