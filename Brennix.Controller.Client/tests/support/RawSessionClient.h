#pragma once
// The client's side of the handshake done by hand over a blocking socket, for tests
// of the host that the real client cannot stage (one that stops reading, one that
// speaks another version).
#include <cstdint>
#include <memory>
#include <optional>

#include <QHostAddress>
#include <QTcpSocket>

#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionKeyExchange.h"
#include "brennix/client/SessionWire.h"

namespace brennix::client::testing {

class RawSessionClient {
 public:
  // Connects; a receive buffer of `receiveBuffer` bytes (0: the system's), from
  // `source` when given (any 127.x.y.z is this machine: a guesser of its own).
  bool Connect(std::uint16_t port, int receiveBuffer = 0, const QHostAddress& source = {});
  // Runs the whole handshake up to the host's welcome; false on anything else.
  bool Handshake(const char* secret, const char* code);
  // Sends the hello only, with this version; returns the host's answer in clear.
  std::optional<wire::Message> HelloWithVersion(std::uint16_t version, const char* code);
  // A guess: sends the hello for `secret`; the host's answer is the host tag (a
  // guess made: true) or a Close in clear (false, `close` filled) or nothing.
  bool Guess(const char* secret, const char* code, int limitMs = 3000, std::optional<wire::Close>* close = nullptr);
  // After Guess: sends the client's tag, the right one or a made-up one.
  void SendConfirm(bool right);
  QTcpSocket& Socket() { return socket_; }

 private:
  std::optional<QByteArray> ReadFrame(int limitMs);
  QTcpSocket socket_;
  std::unique_ptr<wire::FrameSealer> sealer_;
  std::unique_ptr<wire::FrameOpener> opener_;
  std::optional<kex::Handshake> exchange_;
};

}  // namespace brennix::client::testing
