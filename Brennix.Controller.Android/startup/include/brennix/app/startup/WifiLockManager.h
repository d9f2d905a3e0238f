#pragma once
// Holds the application's one Wi-Fi lock while a session runs, so the radio
// does not drop into power saving. A system property can switch it off.
#include <QString>

#include "brennix/android/Context.h"

namespace brennix::app::startup {

class WifiLockManager {
 public:
  static inline const char* const DisableProperty = "debug.brennix.wifi";
  static inline const QString LockTag = QStringLiteral("brennix-session");

  // Takes the lock unless it is held already or switched off. Any thread.
  static void Acquire(const android::Context* context);
  // Gives it back; always ends without a lock. Any thread.
  static void Release();
  static bool IsHeld();
};

}  // namespace brennix::app::startup
