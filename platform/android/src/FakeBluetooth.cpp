/*
 * Imitates GATT connections in memory. ConnectGatt hands back a connection that shares ownership
 * of the caller's callback; connecting and disconnecting report nothing by themselves, so a state
 * change reaches the callback when ReportState is called.
 */
#include <stdexcept>

#include "brennix/android/Bluetooth.h"

namespace brennix::android {

bool FakeGattConnection::RequestConnectionPriority(int priority) {
  std::lock_guard lock(mutex_);
  priorityRequests.push_back(priority);
  return acceptPriority;
}

void FakeGattConnection::Disconnect() {
  std::lock_guard lock(mutex_);
  ++disconnects;
}

void FakeGattConnection::Close() {
  std::lock_guard lock(mutex_);
  ++closes;
}

void FakeGattConnection::ReportState(int status, int newState) {
  // Called without mutex_ held, so the callback may use Close or Requests on this connection
  // without deadlock.
  if (callback) callback->OnConnectionStateChange(this, status, newState);
}

std::vector<int> FakeGattConnection::Requests() const {
  std::lock_guard lock(mutex_);
  return priorityRequests;
}

std::shared_ptr<GattConnection> FakeBluetoothAdapter::ConnectGatt(const BluetoothDeviceInfo& device, bool autoConnect,
                                                                  std::shared_ptr<GattCallback> callback,
                                                                  int transport) {
  // Throws before the record is made, so a refused connect does not show up in attempts.
  if (failConnect) throw std::runtime_error("connect refused");
  attempts.push_back({device, autoConnect, transport});
  auto connection = std::make_shared<FakeGattConnection>();
  // Copied once: a later change on the adapter does not reach this connection.
  connection->acceptPriority = acceptPriority;
  connection->callback = std::move(callback);
  connections.push_back(connection);
  return connection;
}

}  // namespace brennix::android
