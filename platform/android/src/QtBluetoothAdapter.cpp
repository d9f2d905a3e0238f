// The desktop's Bluetooth: Qt Bluetooth (over BlueZ) for the adapter and the Low
// Energy link, BlueZ's object tree on the system bus for the bonded devices, which
// Qt does not list.
#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLowEnergyConnectionParameters>
#include <QLowEnergyController>
#include <QPointer>

#include "brennix/android/Bluetooth.h"

namespace brennix::android {
namespace {
// Guards the two test settings below, which Adapter reads and the setters change together.
std::mutex g_mutex;
std::shared_ptr<BluetoothAdapter> g_override;
bool g_noAdapter = false;  // tests: a machine without an adapter

// Connection parameters that stand for the platform's three priorities.
QLowEnergyConnectionParameters ParametersFor(int priority) {
  QLowEnergyConnectionParameters p;
  switch (priority) {
    case GattPriority::High:
      // Intervals and timeouts are in milliseconds. High priority keeps the interval short and
      // lets the peripheral skip no connection event.
      p.setIntervalRange(11.25, 15.0);
      p.setLatency(0);
      p.setSupervisionTimeout(5000);
      break;
    case GattPriority::LowPower:
      p.setIntervalRange(100.0, 125.0);
      // The peripheral may skip two events, so at 125 ms it can stay silent for 375 ms, far inside
      // the 20-second timeout.
      p.setLatency(2);
      p.setSupervisionTimeout(20000);
      break;
    // Any other value gets the middle range.
    default:
      p.setIntervalRange(30.0, 50.0);
      p.setLatency(0);
      p.setSupervisionTimeout(20000);
      break;
  }
  return p;
}

// One Low Energy link. It owns a Qt controller and turns its signals into state changes on the
// callback. After Close the object stays usable, but its methods do nothing.
class QtGattConnection final : public GattConnection {
 public:
  QtGattConnection(const BluetoothDeviceInfo& device, std::shared_ptr<GattCallback> callback)
      : callback_(std::move(callback)) {
    QBluetoothDeviceInfo info(QBluetoothAddress(device.address), device.name, 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    // Created without a parent, so this object must delete it, either in Close or in the
    // destructor.
    controller_ = QLowEnergyController::createCentral(info);
    QLowEnergyController* c = controller_;
    // The lambdas capture this. Using the controller as their context ties them to its lifetime,
    // and Close cuts them off before its delayed deletion.
    QObject::connect(c, &QLowEnergyController::connected, c, [this] { Report(0, GattState::Connected); });
    QObject::connect(c, &QLowEnergyController::disconnected, c, [this] { Report(0, GattState::Disconnected); });
    QObject::connect(c, &QLowEnergyController::errorOccurred, c, [this](QLowEnergyController::Error error) {
      // An error reaches the callback as a disconnection whose status is Qt's error number, where
      // an ordinary disconnection has status 0.
      Report(static_cast<int>(error), GattState::Disconnected);
    });
    // Comes last, so the signals are already wired when the connection attempt starts.
    c->connectToDevice();
  }
  ~QtGattConnection() override { delete controller_.data(); }

  // Works only on an established link. True means the update was requested, not that the other
  // side agreed to it.
  bool RequestConnectionPriority(int priority) override {
    if (!controller_) return false;
    const auto state = controller_->state();
    if (state != QLowEnergyController::ConnectedState && state != QLowEnergyController::DiscoveredState) return false;
    controller_->requestConnectionUpdate(ParametersFor(priority));
    return true;
  }
  void Disconnect() override {
    if (controller_) controller_->disconnectFromDevice();
  }
  void Close() override {
    if (!controller_) return;
    QLowEnergyController* c = controller_;
    // Cleared first, so later calls on this object find no controller. The signals are cut next,
    // and deleteLater leaves the deletion to the event loop, which lets Close be called from
    // inside one of the controller's own signals.
    controller_.clear();
    QObject::disconnect(c, nullptr, nullptr, nullptr);
    c->deleteLater();
  }

 private:
  void Report(int status, int state) {
    if (callback_) callback_->OnConnectionStateChange(this, status, state);
  }
  std::shared_ptr<GattCallback> callback_;
  QPointer<QLowEnergyController> controller_;
};

class QtBluetoothAdapter final : public BluetoothAdapter {
 public:
  bool IsEnabled() const override {
    QBluetoothLocalDevice local;
    return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
  }

  // Asks BlueZ for all its objects and keeps the bonded or paired devices. An empty list means
  // there are none, while nullopt means the bus call failed; the caller may be blocked for up to 2
  // seconds.
  std::optional<std::vector<BluetoothDeviceInfo>> BondedDevices() const override {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Nested maps: object path to interfaces, interface name to properties. Every begin needs its
    // matching end, or the reading position is lost.
    const QDBusArgument tree = reply.arguments().at(0).value<QDBusArgument>();
    std::vector<BluetoothDeviceInfo> devices;
    tree.beginMap();
    while (!tree.atEnd()) {
      QDBusObjectPath path;
      tree.beginMapEntry();
      tree >> path;
      tree.beginMap();
      while (!tree.atEnd()) {
        QString interface;
        QVariantMap properties;
        tree.beginMapEntry();
        tree >> interface >> properties;
        // Closed before the filters below, because their continue would otherwise leave the entry
        // open.
        tree.endMapEntry();
        if (interface != QLatin1String("org.bluez.Device1")) continue;
        if (!properties.value(QStringLiteral("Bonded")).toBool() &&
            !properties.value(QStringLiteral("Paired")).toBool())
          continue;
        // BlueZ names no device type: an LE address or appearance means Low Energy,
        // a class of device means classic; both mean dual mode.
        const bool le = properties.contains(QStringLiteral("Appearance")) ||
                        properties.value(QStringLiteral("AddressType")).toString() == QLatin1String("random");
        const bool classic = properties.contains(QStringLiteral("Class"));
        BluetoothDeviceInfo device;
        device.name = properties.value(QStringLiteral("Name")).toString();
        device.address = properties.value(QStringLiteral("Address")).toString();
        // A random address together with a Class gives Dual; a public address with neither
        // Appearance nor Class gives Unknown.
        device.type = le && classic ? BluetoothDeviceType::Dual
                      : le          ? BluetoothDeviceType::Le
                      : classic     ? BluetoothDeviceType::Classic
                                    : BluetoothDeviceType::Unknown;
        devices.push_back(device);
      }
      tree.endMap();
      tree.endMapEntry();
    }
    tree.endMap();
    return devices;
  }

  // The connection attempt starts in the constructor, whatever the two unnamed arguments say.
  std::shared_ptr<GattConnection> ConnectGatt(const BluetoothDeviceInfo& device, bool,
                                              std::shared_ptr<GattCallback> callback, int) override {
    return std::make_shared<QtGattConnection>(device, std::move(callback));
  }
};
}  // namespace

// A test adapter wins, then the simulated absence, then the real hardware. The lock is released
// before Qt is asked, and each call builds a new adapter, which holds no state of its own.
std::shared_ptr<BluetoothAdapter> BluetoothManager::Adapter() {
  {
    std::lock_guard lock(g_mutex);
    if (g_override) return g_override;
    if (g_noAdapter) return nullptr;
  }
  if (QBluetoothLocalDevice::allDevices().isEmpty()) return nullptr;  // no adapter
  return std::make_shared<QtBluetoothAdapter>();
}

// Passing null clears both test settings, so Adapter goes back to the real hardware.
void BluetoothManager::SetAdapterForTests(std::shared_ptr<BluetoothAdapter> adapter) {
  std::lock_guard lock(g_mutex);
  g_override = std::move(adapter);
  g_noAdapter = false;
}

void BluetoothManager::SetNoAdapterForTests() {
  std::lock_guard lock(g_mutex);
  g_override = nullptr;
  g_noAdapter = true;
}

}  // namespace brennix::android
