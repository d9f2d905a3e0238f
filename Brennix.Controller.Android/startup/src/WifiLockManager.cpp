/*
 * Holds at most one platform Wi-Fi lock for the process, behind a mutex that serialises taking,
 * releasing and asking. Taking it goes through the switch-off property, the Wi-Fi service and a
 * mode chosen by API level; each early exit leaves nothing held, so a later call can try again.
 */
#include "brennix/app/startup/WifiLockManager.h"

#include <memory>
#include <mutex>

#include "brennix/android/Build.h"
#include "brennix/app/media/SystemProperties.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"

namespace brennix::app::startup {
namespace {

std::mutex g_gate;
std::unique_ptr<android::WifiLock> g_heldLock;

template <class... Parts>
void Log(const Parts&... parts) {
  AppLog::Info("[WiFi]  ", parts...);
}

void LogGameMode(const android::Context& context) {
  if (android::Device::ApiLevel() < 31) return;
  auto mode = context.GameMode();
  if (!mode) return;
  const char* word;
  switch (*mode) {
    case 1: word = "standard"; break;
    case 2: word = "performance"; break;
    case 3: word = "battery saver"; break;
    default: word = "unsupported"; break;
  }
  Log("platform game mode: ", word);
}

}  // namespace

void WifiLockManager::Acquire(const android::Context* context) {
  std::lock_guard lock(g_gate);
  // Repeated calls do not add up: one Release() ends the hold.
  if (g_heldLock) return;
  try {
    // The off value is the forced-touch preference string, so changing that constant changes this
    // switch too.
    if (media::SystemProperties::Get(QString::fromLatin1(DisableProperty)) == LocalPreferences::ForcedTouchValue) {
      Log("Wi-Fi lock switched off by its system property; no lock taken");
      return;
    }
    android::WifiManager* manager = context ? context->WifiService() : nullptr;
    if (!manager) {
      Log("no Wi-Fi service; session runs without a lock");
      return;
    }
    const bool lowLatency = android::Device::ApiLevel() >= 29;
    const int mode = lowLatency ? android::WifiMode::FullLowLatency : android::WifiMode::FullHighPerf;
    auto wifiLock = manager->CreateWifiLock(mode, LockTag);
    if (!wifiLock) {
      Log("platform gave no Wi-Fi lock");
      return;
    }
    wifiLock->SetReferenceCounted(false);
    wifiLock->Acquire();
    // Kept only once Acquire() has succeeded; if it throws, g_heldLock stays null.
    g_heldLock = std::move(wifiLock);
    Log(lowLatency ? "low-latency lock held" : "high-performance lock held (no low-latency mode)");
    // The context cannot be null here, because a null one gave no manager above.
    LogGameMode(*context);
  } catch (const std::exception& e) {
    AppLog::Failure("Wi-Fi lock failed", e);
  }
}

void WifiLockManager::Release() {
  std::lock_guard lock(g_gate);
  if (!g_heldLock) return;
  try {
    if (g_heldLock->IsHeld()) g_heldLock->Release();
    Log("lock released");
  } catch (const std::exception& e) {
    AppLog::Failure("lock release failed", e);
  }
  // Outside the try block, so a failed release still lets the next Acquire() create a new lock.
  g_heldLock.reset();
}

bool WifiLockManager::IsHeld() {
  std::lock_guard lock(g_gate);
  return g_heldLock != nullptr;
}

}  // namespace brennix::app::startup
