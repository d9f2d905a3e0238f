#pragma once
// Turns the selected gamepad into remote input for the running session: gamepad
// reports through the core library's tracker, and in the mouse modes an emulated
// pointer on the right stick, mouse buttons, wheel steps and Escape. Rumble from
// the host drives the pad's motors. A process-wide service on the UI thread: the
// activity hands it every key and motion event (Install fills its slots), the
// session page attaches it to its client and sets Mode, Enabled and LocalUiActive.
//
//   GamepadBridge::Attach(client);          // session start
//   GamepadBridge::SetMode(GamepadBridgeMode::GamepadAndMouse);
//   GamepadBridge::SetEnabled(client.GamepadInputAllowed());
//   ...
//   GamepadBridge::Detach();                // teardown, before disposing the client
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "brennix/android/KeyEvent.h"
#include "brennix/android/MotionEvent.h"
#include "brennix/app/gamepad/GamepadClient.h"
#include "brennix/app/startup/StaticHooks.h"
#include "brennix/core/GamepadReport.h"
#include "brennix/runtime/Clock.h"

namespace brennix::client {
class SessionClient;
}

namespace brennix::app::gamepad {

class GamepadDeviceManager;

enum class GamepadBridgeMode : std::int32_t {
  Gamepad = 0,          // gamepad reports only
  Mouse = 1,            // pointer emulation and button remapping only; Escape on START release
  GamepadAndMouse = 2,  // both
};

// Android key codes of the remapped buttons and the host codes they produce.
namespace GamepadMouse {
inline constexpr int LeftButton = 0;
inline constexpr int MiddleButton = 1;
inline constexpr int RightButton = 2;
inline constexpr int WheelStep = 120;
inline constexpr int EscapeKey = 0x1B;
inline constexpr std::int64_t ClickMs = 25;        // X: middle up after this
inline constexpr std::int64_t SecondClickMs = 30;  // Y: second click after this
inline constexpr std::int64_t EscapeUpMs = 40;
inline constexpr std::int64_t WheelRepeatMs = 180;
inline constexpr double DeadZone = 0.02;
inline constexpr double StartSpeed = 90;     // host px/s when the stick leaves the dead zone
inline constexpr double Acceleration = 900;  // px/s per second held
inline constexpr double MaxSpeed = 1500;
// Host pointer speed (px/s) at full deflection after the stick has been out of
// the dead zone for `heldMs`.
double PointerSpeed(std::int64_t heldMs);
}  // namespace GamepadMouse

class GamepadBridge {
 public:
  static constexpr int TickMs = 16;
  static constexpr std::int64_t MotionSendIntervalMs = 4;
  static constexpr std::int64_t StatisticsWindowMs = 2000;
  static constexpr std::int64_t RescanMs = 1000;
  // Each vibration is a 500 ms one-shot: re-issued this often, the motors run
  // until the host sends zero or the bridge is detached.
  static constexpr std::int64_t RumbleRefreshMs = 150;

  // Raised on the UI thread when the mode, the selected pad, its name or its
  // vibration note changes.
  static inline startup::StaticEvent<> StatusChanged;
  // Raised when the pad's menu gesture completes.
  static inline startup::StaticEvent<> MenuRequested;

  static GamepadBridgeMode Mode();
  static void SetMode(GamepadBridgeMode mode);
  static void SetMode(std::int32_t mode);  // values outside 0..2 read as 0
  static bool Enabled();
  static void SetEnabled(bool enabled);
  static bool LocalUiActive();
  static void SetLocalUiActive(bool active);

  static bool HasActiveDevice();
  static QString ActiveDeviceName();
  static std::optional<QString> VibrationNote();
  static QString BuildStatusReport();

  // Without a current activity the bridge logs and stays detached.
  static void Attach(client::SessionClient& client);
  static void Attach(std::shared_ptr<IGamepadClient> client);
  // Sends every release the host still needs (gamepad state, held mouse buttons,
  // pending follow-ups) before letting go of the client.
  static void Detach();
  static bool IsAttached();

  // The activity's dispatch; true consumes the event.
  static bool OnKeyEvent(const android::KeyEvent* event);
  static bool OnGenericMotionEvent(const android::MotionEvent* event);

  // Puts the two entry points into MainActivity's gamepad slots.
  static void Install();
  static void Uninstall();

  // The one-line statistics of the last window, as logged ("" before the first).
  static QString LastStatisticsLine();

  // ---- tests and the benchmark ----
  // The clock every time of the bridge reads (null: the steady clock).
  static void SetClockForTests(const Clock* clock);
  // Manual: Attach makes no running timer; the test calls OnTick itself.
  static void SetManualTicksForTests(bool manual);
  static void OnTick();
  static GamepadDeviceManager* DeviceManagerForTests();
  // Back to the state of a new process (detaches first).
  static void ResetForTests();
};

}  // namespace brennix::app::gamepad
