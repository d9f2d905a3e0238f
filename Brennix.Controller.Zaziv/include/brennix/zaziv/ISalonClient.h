#pragma once
// The salon's access to the session client: its salon channel and two of its
// events. The handlers run on the client's threads.
#include <cstdint>
#include <functional>

#include "brennix/client/ClientEvent.h"
#include "brennix/client/SalonChannel.h"

namespace brennix::zaziv {

class ISalonClient {
 public:
  virtual ~ISalonClient() = default;
  virtual client::SalonChannel& SalonChannel() = 0;
  virtual client::EventToken AddClosed(std::function<void()> handler) = 0;
  virtual void RemoveClosed(client::EventToken token) = 0;
  // The handler receives the connection state, 0 to 8.
  virtual client::EventToken AddConnectionStateChanged(std::function<void(std::int32_t)> handler) = 0;
  virtual void RemoveConnectionStateChanged(client::EventToken token) = 0;

  client::SalonChannel& Channel() { return SalonChannel(); }
};

}  // namespace brennix::zaziv
