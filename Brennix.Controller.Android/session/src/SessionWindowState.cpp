/*
 * Switches the activity's window and the Wi-Fi lock into session mode and back. The held_ flag
 * pairs the two directions, so a repeated Acquire or an unmatched Release does nothing. A
 * television stays immersive after release, and a standard exception during release is logged, not
 * passed on.
 */
#include "brennix/app/session/SessionWindowState.h"

#include <exception>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/WifiLockManager.h"

namespace brennix::app::session {

void SessionWindowState::Acquire() {
  if (held_) return;
  held_ = true;
  startup::MainActivity::SetKeepScreenOn(true);
  startup::MainActivity::SetPreferredDisplayMode(true);
  startup::MainActivity::SetLandscapeLock(true);
  startup::WifiLockManager::Acquire(startup::MainActivity::Current());
  startup::MainActivity::SetImmersive(true);
}

void SessionWindowState::Release() {
  if (!held_) return;
  // Cleared before the calls, so a second Release does nothing even when one of them threw.
  held_ = false;
  try {
    startup::MainActivity::HideSoftKeyboard();
    startup::MainActivity::SetKeepScreenOn(false);
    startup::MainActivity::SetPreferredDisplayMode(false);
    startup::MainActivity::SetLandscapeLock(false);
    startup::WifiLockManager::Release();
    if (!television_) startup::MainActivity::SetImmersive(false);
  } catch (const std::exception& e) {
    startup::AppLog::Failure("releasing the session's window state failed", e);
  }
}

}  // namespace brennix::app::session
