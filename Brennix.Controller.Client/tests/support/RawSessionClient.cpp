/*
 * Speaks the session protocol over a blocking socket, one step at a time, so that tests can stop
 * or go wrong at a chosen point. After Connect, a test either runs the whole Handshake, which
 * leaves a sealer and opener for the sealed frames, or sends a hello with any version, or uses
 * Guess followed by SendConfirm. The last two share the key exchange kept in exchange_. ReadFrame
 * sits under all of them and returns frames with their length prefix, because the key exchange
 * absorbs whole frames.
 */
#include "RawSessionClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include "brennix/client/SessionKeyExchange.h"

namespace brennix::client::testing {

namespace {
// Gives nothing both for a malformed frame and for a valid one of another type, so callers need a
// single check.
template <class T>
std::optional<T> As(const QByteArray& frame) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData()) + 5;
  try {
    auto m = wire::Decode(static_cast<std::uint8_t>(frame[4]), {p, static_cast<std::size_t>(frame.size() - 5)});
    if (auto* t = std::get_if<T>(&m)) return *t;
  } catch (const wire::ProtocolError&) {
  }
  return std::nullopt;
}
}  // namespace

bool RawSessionClient::Connect(std::uint16_t port, int receiveBuffer, const QHostAddress& source) {
  // The source address has to be bound before connecting; a null one leaves the choice to the
  // system.
  if (!source.isNull() && !socket_.bind(source)) return false;
  if (receiveBuffer > 0) socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
  socket_.connectToHost(QHostAddress::LocalHost, port);
  return socket_.waitForConnected(3000);
}

std::optional<QByteArray> RawSessionClient::ReadFrame(int limitMs) {
  // One deadline covers header and body together, so a slow sender cannot stretch the limit.
  QDeadlineTimer deadline(limitMs);
  while (socket_.bytesAvailable() < 4) {
    if (deadline.hasExpired() || !socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return std::nullopt;
  }
  // Peeking leaves the header in the socket: if the body times out, the next call still starts at
  // a frame boundary.
  const QByteArray header = socket_.peek(4);
  const auto* h = reinterpret_cast<const std::uint8_t*>(header.constData());
  const qint64 length = (qint64(h[0]) << 24) | (qint64(h[1]) << 16) | (qint64(h[2]) << 8) | h[3];
  while (socket_.bytesAvailable() < 4 + length) {
    if (deadline.hasExpired() || !socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return std::nullopt;
  }
  return socket_.read(4 + length);
}

// Both sides must absorb the same frames in the same order: client hello, host hello, host
// confirm, client confirm. Each tag is taken before its own confirm is absorbed, and the keys only
// after the last one.
bool RawSessionClient::Handshake(const char* secret, const char* code) {
  const kex::Sid sid = kex::RandomSid();
  kex::Handshake exchange(secret, code, sid);
  const QByteArray hello = wire::Encode(wire::ClientHello{wire::ProtocolVersion, code, sid, exchange.Share()});
  exchange.Absorb(hello);
  socket_.write(hello);
  auto hostHello = ReadFrame(3000);
  auto hostConfirm = ReadFrame(3000);
  if (!hostHello || !hostConfirm) return false;
  auto hh = As<wire::HostHello>(*hostHello);
  auto hc = As<wire::HostConfirm>(*hostConfirm);
  if (!hh || !hc) return false;
  exchange.Absorb(*hostHello);
  // The host has to prove the secret first; on a mismatch the client's own tag is not sent.
  if (!exchange.Complete(hh->share, true) || !kex::TagsEqual(exchange.HostTag(), hc->tag)) return false;
  exchange.Absorb(*hostConfirm);
  const QByteArray confirm = wire::Encode(wire::ClientConfirm{exchange.ClientTag()});
  exchange.Absorb(confirm);
  socket_.write(confirm);
  const kex::TrafficKeys keys = exchange.Keys();
  sealer_ = std::make_unique<wire::FrameSealer>(keys.clientToHost);
  opener_ = std::make_unique<wire::FrameOpener>(keys.hostToClient);
  wire::Setup setup;
  setup.deviceName = "raw";
  setup.codecs = {"h264"};
  socket_.write(sealer_->Seal(wire::Encode(setup)));
  auto welcome = ReadFrame(3000);
  if (!welcome) return false;
  try {
    // Open gets the whole frame, length prefix included. A frame that opens but is not a Welcome
    // also counts as failure.
    const auto frame = opener_->Open(
        {reinterpret_cast<const std::uint8_t*>(welcome->constData()), static_cast<std::size_t>(welcome->size())});
    return frame.type == static_cast<std::uint8_t>(wire::Type::Welcome);
  } catch (const wire::ProtocolError&) {
    return false;
  }
}

std::optional<wire::Message> RawSessionClient::HelloWithVersion(std::uint16_t version, const char* code) {
  // The share is left zeroed, as only the host's answer to the version matters and no keys come of
  // this.
  socket_.write(wire::Encode(wire::ClientHello{version, code, kex::RandomSid(), {}}));
  auto answer = ReadFrame(3000);
  if (!answer) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(answer->constData()) + 5;
  try {
    return wire::Decode(static_cast<std::uint8_t>((*answer)[4]), {p, static_cast<std::size_t>(answer->size() - 5)});
  } catch (const wire::ProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace brennix::client::testing

namespace brennix::client::testing {

// Returns true once the host has sent its hello and confirm, without comparing the host's tag, so
// a wrong secret gets this far too. *close is written only when the first answer is a Close, and
// limitMs applies to each read separately.
bool RawSessionClient::Guess(const char* secret, const char* code, int limitMs, std::optional<wire::Close>* close) {
  const kex::Sid sid = kex::RandomSid();
  exchange_.emplace(secret, code, sid);
  const QByteArray hello = wire::Encode(wire::ClientHello{wire::ProtocolVersion, code, sid, exchange_->Share()});
  exchange_->Absorb(hello);
  socket_.write(hello);
  auto first = ReadFrame(limitMs);
  if (!first) return false;
  if (auto c = As<wire::Close>(*first)) {
    if (close) *close = *c;
    return false;
  }
  auto second = ReadFrame(limitMs);
  auto hh = As<wire::HostHello>(*first);
  if (!second || !hh || !As<wire::HostConfirm>(*second)) return false;
  exchange_->Absorb(*first);
  if (!exchange_->Complete(hh->share, true)) return false;
  exchange_->Absorb(*second);
  return true;
}

// With right set, Guess must have returned true before, since the tag comes from its exchange;
// otherwise an all-zero tag goes out.
void RawSessionClient::SendConfirm(bool right) {
  wire::ConfirmTag tag{};
  if (right) std::copy(exchange_->ClientTag().begin(), exchange_->ClientTag().end(), tag.begin());
  socket_.write(wire::Encode(wire::ClientConfirm{tag}));
  // Pushes the bytes out now, since write() only buffers and no read follows here to drive the
  // socket.
  socket_.flush();
}

}  // namespace brennix::client::testing
