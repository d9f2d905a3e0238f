#pragma once
// The client's side of the handshake done by hand over a blocking socket, for tests
// of the host that the real client cannot stage (one that stops reading, one that
// speaks another version).
#include <cstdint>
#include <memory>
#include <optional>

#include <QTcpSocket>

#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionWire.h"

namespace brennix::client::testing {

class RawSessionClient {
 public:
  // Connects; a receive buffer of `receiveBuffer` bytes (0: the system's).
  bool Connect(std::uint16_t port, int receiveBuffer = 0);
  // Runs the whole handshake up to the host's welcome; false on anything else.
  bool Handshake(const char* secret, const char* code);
  // Sends the hello only, with this version; returns the host's answer in clear.
  std::optional<wire::Message> HelloWithVersion(std::uint16_t version, const char* code);
  QTcpSocket& Socket() { return socket_; }

 private:
  std::optional<QByteArray> ReadFrame(int limitMs);
  QTcpSocket socket_;
  std::unique_ptr<wire::FrameSealer> sealer_;
  std::unique_ptr<wire::FrameOpener> opener_;
};

}  // namespace brennix::client::testing
