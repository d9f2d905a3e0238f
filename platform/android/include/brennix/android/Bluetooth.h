#pragma once
// Bluetooth as the gamepad link uses it: the adapter, its bonded devices, a Low
// Energy GATT connection and its connection-priority request. The desktop's
// adapter is Qt Bluetooth over BlueZ (bonded devices from BlueZ's object tree);
// a machine without one answers "no adapter" (null). FakeBluetoothAdapter
// scripts every answer for tests.
//
// Callbacks may arrive on any thread (on a phone: a Bluetooth binder thread).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

namespace brennix::android {

namespace BluetoothDeviceType {
inline constexpr int Unknown = 0;
inline constexpr int Classic = 1;
inline constexpr int Le = 2;
inline constexpr int Dual = 3;
}  // namespace BluetoothDeviceType

namespace GattPriority {
inline constexpr int Balanced = 0;
inline constexpr int High = 1;
inline constexpr int LowPower = 2;
}  // namespace GattPriority

namespace GattState {
inline constexpr int Disconnected = 0;
inline constexpr int Connecting = 1;
inline constexpr int Connected = 2;
}  // namespace GattState

inline constexpr int TransportLe = 2;

struct BluetoothDeviceInfo {
  QString name;
  QString address;
  int type = BluetoothDeviceType::Unknown;
};

// BluetoothGatt.
class GattConnection {
 public:
  virtual ~GattConnection() = default;
  // Whether the request was accepted (sent to the controller).
  virtual bool RequestConnectionPriority(int priority) = 0;
  virtual void Disconnect() = 0;
  virtual void Close() = 0;
};

// BluetoothGattCallback, connection state only.
class GattCallback {
 public:
  virtual ~GattCallback() = default;
  virtual void OnConnectionStateChange(GattConnection* connection, int status, int newState) = 0;
};

class BluetoothAdapter {
 public:
  virtual ~BluetoothAdapter() = default;
  virtual bool IsEnabled() const = 0;
  // Null when the adapter gives no set.
  virtual std::optional<std::vector<BluetoothDeviceInfo>> BondedDevices() const = 0;
  // connectGatt(context, autoConnect, callback, transport).
  virtual std::shared_ptr<GattConnection> ConnectGatt(const BluetoothDeviceInfo& device, bool autoConnect,
                                                      std::shared_ptr<GattCallback> callback, int transport) = 0;
};

// BluetoothManager.getAdapter.
class BluetoothManager {
 public:
  // The adapter, or null when the machine has none.
  static std::shared_ptr<BluetoothAdapter> Adapter();
  // Tests install a fake; null goes back to the system's.
  static void SetAdapterForTests(std::shared_ptr<BluetoothAdapter> adapter);
  // Tests play a machine without an adapter, whatever this one has, until the
  // next SetAdapterForTests.
  static void SetNoAdapterForTests();
};

class FakeGattConnection final : public GattConnection {
 public:
  bool acceptPriority = true;
  std::vector<int> priorityRequests;
  int disconnects = 0;
  int closes = 0;
  std::shared_ptr<GattCallback> callback;

  bool RequestConnectionPriority(int priority) override;
  void Disconnect() override;
  void Close() override;
  // What the platform calls when the link comes up or goes down.
  void ReportState(int status, int newState);

  std::vector<int> Requests() const;

 private:
  mutable std::mutex mutex_;
};

class FakeBluetoothAdapter final : public BluetoothAdapter {
 public:
  bool enabled = true;
  std::optional<std::vector<BluetoothDeviceInfo>> bonded = std::vector<BluetoothDeviceInfo>{};
  bool failConnect = false;    // ConnectGatt throws std::runtime_error
  bool acceptPriority = true;  // for connections made from now on
  struct Attempt {
    BluetoothDeviceInfo device;
    bool autoConnect;
    int transport;
  };
  std::vector<Attempt> attempts;
  std::vector<std::shared_ptr<FakeGattConnection>> connections;

  bool IsEnabled() const override { return enabled; }
  std::optional<std::vector<BluetoothDeviceInfo>> BondedDevices() const override { return bonded; }
  std::shared_ptr<GattConnection> ConnectGatt(const BluetoothDeviceInfo& device, bool autoConnect,
                                              std::shared_ptr<GattCallback> callback, int transport) override;
};

}  // namespace brennix::android
