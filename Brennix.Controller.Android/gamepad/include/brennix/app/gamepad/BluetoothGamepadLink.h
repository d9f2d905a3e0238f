#pragma once
// Holds a Bluetooth Low Energy link open to the bonded device that carries the
// selected gamepad's name and asks for a connection priority on it (high unless
// the system property says otherwise), so a Bluetooth pad's input arrives with
// less delay. The bridge's tick calls Check once a second; Detach calls Reset.
// Check, ApplyPriority and Reset run on the UI thread; the connection callback may
// run on any thread, so the link state is kept under a lock.
#include <cstdint>
#include <optional>

#include <QString>

#include "brennix/runtime/Clock.h"

namespace brennix::app::startup {
class MainActivity;
}

namespace brennix::app::gamepad {

class BluetoothGamepadLink {
 public:
  static constexpr std::int64_t RetryMs = 10000;
  static constexpr std::int64_t PermissionRetryMs = 2000;
  // Property: "balanced" selects balanced (0), "low" low power (2), anything else high (1).
  static inline const QString PriorityProperty = QStringLiteral("debug.brennix.gamepad.btpriority");

  static void Check(startup::MainActivity* activity, const QString& gamepadName);
  static void Reset();
  static int ReadPriorityMode();
  // Requests the priority when the wish differs from the last request on this
  // link, accepted or not.
  static void ApplyPriority();

  // ---- tests ----
  static void SetClockForTests(const Clock* clock);
  static bool IsConnected();
  static QString LinkedName();
  static std::optional<int> LastPriority();
  static void ResetForTests();  // also forgets the permission request and the retry time
};

}  // namespace brennix::app::gamepad
