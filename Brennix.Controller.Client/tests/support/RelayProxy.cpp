/*
 * Sits between one client and the test host, cuts the bytes of both directions into
 * length-prefixed frames and passes them on, tampering once. Forward hands the whole frames it cut
 * to Act, which may change, add or remove some, then counts what is left and writes, holds or
 * drops it. attacked_ limits Act to a single intervention; lasting effects are decided in Forward
 * from attacked_, released_ and holding_. Held frames wait in stalled_ for the throttle timer or
 * ReleaseStalled.
 */
#include "RelayProxy.h"

#include <QHostAddress>
#include <QTimer>

#include "brennix/client/SessionWire.h"

namespace brennix::client::testing {

RelayProxy::RelayProxy(std::uint16_t targetPort, Attack attack, int afterFramesToClient, int stallMs)
    : target_(targetPort), attack_(attack), after_(afterFramesToClient), stallMs_(stallMs) {
  server_.listen(QHostAddress::LocalHost);
  connect(&server_, &QTcpServer::newConnection, this, &RelayProxy::OnConnection);
}

QString RelayProxy::DirectAddress() const { return QStringLiteral("http://127.0.0.1:%1/#direct").arg(Port()); }

void RelayProxy::OnConnection() {
  while (QTcpSocket* incoming = server_.nextPendingConnection()) {
    // client_ is not reset when its connection ends, so one relay serves a single connection and
    // aborts later ones.
    if (client_) {
      incoming->abort();
      continue;
    }
    client_ = incoming;
    host_ = new QTcpSocket(this);
    host_->connectToHost(QHostAddress::LocalHost, target_);
    connect(client_, &QTcpSocket::readyRead, this, [this] { Forward(client_, host_, toHost_, false); });
    connect(host_, &QTcpSocket::readyRead, this, [this] { Forward(host_, client_, toClient_, true); });
    connect(client_, &QTcpSocket::disconnected, this, [this] {
      // A dead direction carries the client's goodbye no better than its frames.
      if (host_ && !(attacked_ && attack_ == Attack::DropToHost)) host_->disconnectFromHost();
    });
    connect(host_, &QTcpSocket::disconnected, this, [this] {
      if (client_) client_->disconnectFromHost();
    });
  }
}

void RelayProxy::Forward(QTcpSocket* from, QTcpSocket* to, Direction& direction, bool towardsClient) {
  if (!from || !to) return;
  direction.buffer.append(from->readAll());
  // Cut whole frames by their (readable) length prefix.
  QList<QByteArray> frames;
  while (direction.buffer.size() >= 4) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(direction.buffer.constData());
    const std::uint32_t length =
        (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    // Subtracting on the left avoids the wrap that 4 + length could cause in 32 bits. With 10
    // bytes buffered, a length of 6 is cut and a length of 7 waits for more.
    if (static_cast<std::uint32_t>(direction.buffer.size() - 4) < length) break;
    frames.push_back(direction.buffer.left(4 + static_cast<qsizetype>(length)));
    direction.buffer.remove(0, 4 + static_cast<qsizetype>(length));
  }
  Act(to, frames, towardsClient);
  // Counted after Act, which therefore sees the total before this batch. Held and dropped frames
  // count too.
  direction.frames += static_cast<int>(frames.size());
  if (attacked_ && attack_ == Attack::DropToHost && !towardsClient) return;
  // Tested after Act, so the batch that starts a stall or throttle is itself held.
  if (towardsClient &&
      (holding_ ||
       (attacked_ && (attack_ == Attack::StallToClient || attack_ == Attack::ThrottleToClient) && !released_))) {
    stalled_.append(frames);
    return;
  }
  for (const auto& f : frames) to->write(f);
  if (!towardsClient && cued_ && !frames.isEmpty()) {
    cued_ = false;
    holding_ = true;
  }
}

// Also sets released_, so it ends a StallToClient or ThrottleToClient hold as well as the cued
// one.
void RelayProxy::Release() {
  holding_ = false;
  ReleaseStalled();
}

void RelayProxy::Act(QTcpSocket* to, QList<QByteArray>& frames, bool towardsClient) {
  if (frames.isEmpty()) return;
  if (attack_ == Attack::RewriteHello && !towardsClient && toHost_.frames == 0 && !attacked_) {
    // The byte after magic, version, code length and code: the first byte of the sid.
    QByteArray& hello = frames.front();
    // Offset 22 includes the 4-byte length prefix and a code of 9 bytes; a code of another length
    // would shift the target.
    hello[4 + 1 + 4 + 2 + 2 + 9] = static_cast<char>(hello[4 + 1 + 4 + 2 + 2 + 9] ^ 0x01);
    attacked_ = true;
    return;
  }
  // The threshold counts frames to the client even for attacks on the other direction. With after_
  // at 12, a batch that takes the count from 10 to 15 still passes untouched; the next is
  // eligible.
  if (attacked_ || toClient_.frames < after_) return;
  const auto forged = [] {
    // A frame of the right shape that no key sealed.
    return QByteArray::fromHex("00000020") + QByteArray(32, '\x5a');
  };
  switch (attack_) {
    case Attack::InjectToHost:
      if (!towardsClient && host_) {
        // Written directly, these go out ahead of the batch, which Forward writes after Act
        // returns.
        host_->write(wire::Encode(wire::Key{65, true}));  // as the client would in clear
        host_->write(forged());
        attacked_ = true;
      }
      break;
    case Attack::InjectToClient:
      if (towardsClient) {
        frames.insert(1, forged());
        attacked_ = true;
      }
      break;
    case Attack::ReorderToClient:
      if (towardsClient) {
        // A batch A, B, C leaves as B, A, C. A lone A is kept back and goes out behind the first
        // frame of the next batch.
        if (held_.isEmpty()) {
          held_ = frames.takeFirst();
          if (!frames.isEmpty()) {
            frames.insert(1, held_);
            attacked_ = true;
          }
        } else {
          frames.insert(1, held_);
          attacked_ = true;
        }
      }
      break;
    case Attack::ReplayToClient:
      if (towardsClient) {
        frames.push_back(frames.front());
        attacked_ = true;
      }
      break;
    case Attack::ForgeClose:
      if (towardsClient) {
        to->write(wire::Encode(wire::Close{wire::CloseReason::AuthenticationFailed, "access denied"}));
        attacked_ = true;
        frames.clear();
      }
      break;
    case Attack::StallToClient:
      if (towardsClient) {
        attacked_ = true;
        QTimer::singleShot(stallMs_, this, [this] { ReleaseStalled(); });
      }
      break;
    case Attack::ThrottleToClient:
      if (towardsClient) {
        attacked_ = true;
        StartThrottle();
      }
      break;
    case Attack::DropToHost:
      if (!towardsClient) attacked_ = true;
      break;
    case Attack::None:
    case Attack::RewriteHello: break;
  }
}

// What waits grows older while the budget lets only part of it through.
void RelayProxy::StartThrottle() {
  auto* pace = new QTimer(this);
  pace->start(20);
  connect(pace, &QTimer::timeout, this, [this, budget = 0.0]() mutable {
    // Adds 122.88 bytes per tick. Starting from nothing, a 1000-byte frame goes out on the ninth
    // tick (1105.92 saved up) and 105.92 carries over.
    budget += 6 * 1024 * 0.020;
    while (!stalled_.isEmpty() && budget >= stalled_.front().size()) {
      budget -= stalled_.front().size();
      if (client_) client_->write(stalled_.takeFirst());
    }
  });
  QTimer::singleShot(stallMs_, this, [this, pace] {
    pace->stop();
    ReleaseStalled();
  });
}

void RelayProxy::ReleaseStalled() {
  released_ = true;
  QByteArray all;
  for (const auto& f : stalled_) all.append(f);
  stalled_.clear();
  if (client_) client_->write(all);
}

}  // namespace brennix::client::testing
