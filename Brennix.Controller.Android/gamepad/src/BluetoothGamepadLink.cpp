/*
 * Holds one GATT connection to the bonded device that has the gamepad's name and repeats the
 * priority request on it when the wish changes. Check either finds a link for that name and goes
 * to ApplyPriority, or passes the retry gate, drops the old link and starts a new connection.
 * GamepadGattCallback later marks that link connected, makes the first priority request, and drops
 * the link on a disconnect. What both sides touch sits in Link under its mutex, which is released
 * before calls on the connection. UiState has no lock because only Check and the test functions
 * use it.
 */
#include "brennix/app/gamepad/BluetoothGamepadLink.h"

#include <memory>
#include <mutex>
#include <typeinfo>

#include "GamepadLog.h"
#include "brennix/android/Bluetooth.h"
#include "brennix/android/Build.h"
#include "brennix/app/media/SystemProperties.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::gamepad {
namespace {
template <class... Parts>
void Log(const Parts&... parts) {
  startup::AppLog::Info("gamepad link: ", parts...);
}

class GamepadGattCallback;

// What the connection callback shares with the UI thread.
struct Link {
  // Guards every other field here. It is not recursive, so a function that locks it must not be
  // called while it is held.
  std::mutex mutex;
  std::shared_ptr<android::GattConnection> gatt;
  // Identifies the current attempt: a callback object acts on the link only while this still
  // points to it.
  std::shared_ptr<GamepadGattCallback> callback;
  QString linkedName;
  bool connected = false;
  // Empty until the connection callback has made its request; a refused priority is stored like an
  // accepted one.
  std::optional<int> lastPriority;
};

struct UiState {
  const Clock* clock = &Clock::Steady();
  bool permissionRequested = false;
  std::int64_t nextAttemptMs = 0;
  QString lastChange;
};

Link& L() {
  static Link link;
  return link;
}

UiState& U() {
  static UiState state;
  return state;
}

// Check can end the same way every ten seconds, so a text equal to the last one logged here is
// dropped.
void LogChange(const QString& text) {
  if (text == U().lastChange) return;
  U().lastChange = text;
  Log(text);
}

// Takes the held connection out under the lock; closes it outside.
void ResetLink() {
  std::shared_ptr<android::GattConnection> old;
  {
    std::lock_guard lock(L().mutex);
    old = std::move(L().gatt);
    L().gatt.reset();
    // From here a late connected callback fails its identity test. This is cleared even when no
    // connection is held, which covers an attempt that failed inside ConnectGatt.
    L().callback.reset();
    L().linkedName.clear();
    L().connected = false;
    L().lastPriority.reset();
  }
  if (!old) return;
  logging::Guarded("link close", [&] {
    old->Disconnect();
    old->Close();
  });
}

class GamepadGattCallback final : public android::GattCallback {
 public:
  void OnConnectionStateChange(android::GattConnection* connection, int status, int newState) override {
    try {
      if (newState == android::GattState::Connected && connection) {
        {
          std::lock_guard lock(L().mutex);
          // A late callback of a connection that is no longer held must not mark
          // the current one connected.
          if (L().callback.get() != this) {
            Log("connected callback of a dropped link ignored");
            return;
          }
        }
        const int priority = BluetoothGamepadLink::ReadPriorityMode();
        const bool accepted = connection->RequestConnectionPriority(priority);
        {
          std::lock_guard lock(L().mutex);
          // Tested again because the lock was free during the request, and a Reset on the UI
          // thread may have dropped this link meanwhile.
          if (L().callback.get() != this) return;
          L().connected = true;
          L().lastPriority = priority;
        }
        Log("connected, priority ", priority, accepted ? " accepted" : " refused", ", status ", status);
      } else if (newState == android::GattState::Disconnected) {
        Log("disconnected, status ", status);
        bool held;
        {
          std::lock_guard lock(L().mutex);
          // Only the held connection may reset the shared state. A disconnect from an older one
          // closes just that connection and leaves the current link alone.
          held = connection && L().gatt.get() == connection;
        }
        if (held) ResetLink();
        else if (connection) connection->Close();
      }
    } catch (const std::exception& error) {
      logging::Failure("link callback", error);
    }
  }
};
}  // namespace

// Reads the property on each call, so a value changed while the link is up takes effect at the
// next check.
int BluetoothGamepadLink::ReadPriorityMode() {
  const QString value = media::SystemProperties::Get(PriorityProperty);
  if (value == QLatin1String("balanced")) return android::GattPriority::Balanced;
  if (value == QLatin1String("low")) return android::GattPriority::LowPower;
  return android::GattPriority::High;
}

void BluetoothGamepadLink::ApplyPriority() {
  std::shared_ptr<android::GattConnection> gatt;
  std::optional<int> last;
  {
    std::lock_guard lock(L().mutex);
    // Before the connection is up there is nothing to ask; the connected callback makes the first
    // request itself.
    if (!L().gatt || !L().connected) return;
    // The copy keeps the connection object alive if the link is reset while the request runs
    // outside the lock.
    gatt = L().gatt;
    last = L().lastPriority;
  }
  const int priority = ReadPriorityMode();
  // With 1 requested last and the property now "balanced", 0 differs and is requested once; the
  // next check finds 0 equal to 0 and stops here.
  if (last && *last == priority) return;
  const bool accepted = gatt->RequestConnectionPriority(priority);
  {
    std::lock_guard lock(L().mutex);
    // Recorded whether accepted or not: a platform that refuses once refuses the
    // same wish again, so it is asked only when the link or the wish changes.
    if (L().gatt == gatt) L().lastPriority = priority;
  }
  Log("priority ", priority, accepted ? " accepted" : " refused");
}

void BluetoothGamepadLink::Check(startup::MainActivity* activity, const QString& gamepadName) {
  if (gamepadName.isEmpty()) return;
  try {
    {
      std::unique_lock lock(L().mutex);
      // A link that is still connecting counts too, so no second attempt starts beside it.
      if (L().gatt && L().linkedName == gamepadName) {
        lock.unlock();
        ApplyPriority();
        return;
      }
    }
    auto& u = U();
    const std::int64_t now = u.clock->NowMs();
    if (now < u.nextAttemptMs) return;
    // Set before the attempt, so every early return and failure below waits as well: a try at 5000
    // allows the next at 15000. A changed gamepad name also waits for this, and the old link stays
    // until then.
    u.nextAttemptMs = now + RetryMs;
    Reset();
    // From API level 31 Android makes the Bluetooth connect permission a runtime permission.
    if (android::Device::ApiLevel() >= 31 && activity &&
        activity->Platform().CheckSelfPermission(android::Permission::BluetoothConnect) !=
            android::Permission::Granted) {
      if (!u.permissionRequested && startup::MainActivity::Current()) {
        u.permissionRequested = true;
        Log("asking for the Bluetooth permission");
        // Not awaited: a later check sees the grant.
        startup::MainActivity::RequestPermissionAsync(android::Permission::BluetoothConnect);
        // The user may answer soon, so the next look comes at 7000 instead of 15000 in the same
        // example. The request is made once, and later refusals keep the long wait.
        u.nextAttemptMs = now + PermissionRetryMs;
        return;
      }
      LogChange(QStringLiteral("no Bluetooth permission: the gamepad link stays at its default priority"));
      return;
    }
    auto adapter = android::BluetoothManager::Adapter();
    if (!adapter || !adapter->IsEnabled()) return;
    const auto bonded = adapter->BondedDevices();
    std::optional<android::BluetoothDeviceInfo> device;
    if (bonded) {
      for (const auto& candidate : *bonded) {
        // GATT runs here over the Low Energy transport, so devices of other types are passed over.
        // With duplicate names the first match wins.
        if (candidate.name == gamepadName && (candidate.type == android::BluetoothDeviceType::Le ||
                                              candidate.type == android::BluetoothDeviceType::Dual)) {
          device = candidate;
          break;
        }
      }
    }
    if (!device) {
      LogChange(QStringLiteral("no bonded Low Energy device named \"%1\"").arg(gamepadName));
      return;
    }
    auto callback = std::make_shared<GamepadGattCallback>();
    {
      // Stored before ConnectGatt, because the connected callback may run on another thread before
      // that call returns and would otherwise be taken for a dropped link.
      std::lock_guard lock(L().mutex);
      L().linkedName = gamepadName;
      L().callback = callback;
    }
    auto gatt = adapter->ConnectGatt(*device, false, callback, android::TransportLe);
    {
      std::lock_guard lock(L().mutex);
      if (L().callback == callback) L().gatt = gatt;
    }
    Log("connecting to ", gamepadName);
  } catch (const std::exception& error) {
    // Clears the name and callback that a throwing ConnectGatt leaves behind.
    ResetLink();
    LogChange(QStringLiteral("link failed: %1: %2")
                  .arg(QString::fromUtf8(typeid(error).name()), QString::fromUtf8(error.what())));
  }
}

void BluetoothGamepadLink::Reset() { ResetLink(); }

void BluetoothGamepadLink::SetClockForTests(const Clock* clock) { U().clock = clock ? clock : &Clock::Steady(); }

bool BluetoothGamepadLink::IsConnected() {
  std::lock_guard lock(L().mutex);
  return L().connected;
}

QString BluetoothGamepadLink::LinkedName() {
  std::lock_guard lock(L().mutex);
  return L().linkedName;
}

std::optional<int> BluetoothGamepadLink::LastPriority() {
  std::lock_guard lock(L().mutex);
  return L().lastPriority;
}

void BluetoothGamepadLink::ResetForTests() {
  Reset();
  // The test clock survives the reset; the retry time, permission flag and last logged text do
  // not.
  const Clock* clock = U().clock;
  U() = UiState{};
  U().clock = clock;
}

}  // namespace brennix::app::gamepad
