#include "brennix/app/session/SessionWindowState.h"

#include <exception>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/WifiLockManager.h"

namespace brennix::app {

void SessionWindowState::Acquire() {
  if (held_) return;
  held_ = true;
  MainActivity::SetKeepScreenOn(true);
  MainActivity::SetPreferredDisplayMode(true);
  MainActivity::SetLandscapeLock(true);
  WifiLockManager::Acquire(MainActivity::Current());
  MainActivity::SetImmersive(true);
}

void SessionWindowState::Release() {
  if (!held_) return;
  held_ = false;
  try {
    MainActivity::HideSoftKeyboard();
    MainActivity::SetKeepScreenOn(false);
    MainActivity::SetPreferredDisplayMode(false);
    MainActivity::SetLandscapeLock(false);
    WifiLockManager::Release();
    if (!television_) MainActivity::SetImmersive(false);
  } catch (const std::exception& e) {
    AppLog::Failure("releasing the session's window state failed", e);
  }
}

}  // namespace brennix::app
