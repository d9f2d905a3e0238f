#pragma once
// A relay between the client and the test host, as an attacker on the path would
// run one: it forwards whole frames both ways and, once told to, tampers with the
// stream. Runs on the thread that created it (the tests' event loop).
#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace brennix::client::testing {

class RelayProxy : public QObject {
 public:
  enum class Attack {
    None,
    InjectToHost,     // an extra frame towards the host (the relay "types")
    InjectToClient,   // an extra frame towards the client
    ReorderToClient,  // two frames towards the client swapped
    ReplayToClient,   // a frame towards the client sent twice
    ForgeClose,       // a Close of its own making towards the client
    RewriteHello,     // one byte of the client's hello changed
    // Faults of an unlucky link rather than attacks:
    StallToClient,     // frames towards the client held back for `stallMs`, then delivered at once
    DropToHost,        // every frame towards the host dropped from then on (one direction dead)
    ThrottleToClient,  // towards the client 6 KiB/s (below the audio alone) for `stallMs`, then freely
  };
  // Relays connections on a loopback port to 127.0.0.1:targetPort.
  RelayProxy(std::uint16_t targetPort, Attack attack, int afterFramesToClient = 12, int stallMs = 0);
  std::uint16_t Port() const { return server_.serverPort(); }
  QString DirectAddress() const;
  bool Attacked() const { return attacked_; }
  // StallToClient, ThrottleToClient: the held frames have been delivered.
  bool Released() const { return released_; }

  // A stall on the test's cue, whatever the attack: frames towards the client are held
  // from the moment the next frame towards the host has passed (so that frame's answer
  // is the first one held) until Release.
  void StallFromNextToHost() { cued_ = true; }
  bool Stalling() const { return holding_; }
  void Release();
  int FramesToHost() const { return toHost_.frames; }

 private:
  struct Direction {
    QByteArray buffer;
    int frames = 0;
  };
  void OnConnection();
  void Forward(QTcpSocket* from, QTcpSocket* to, Direction& direction, bool towardsClient);
  void Act(QTcpSocket* to, QList<QByteArray>& frames, bool towardsClient);
  // Whole frames as the budget allows, every 20 ms, until the stall ends.
  void StartThrottle();
  // The backlog arrives in one go, as from a link that comes back.
  void ReleaseStalled();

  std::uint16_t target_;
  Attack attack_;
  int after_;
  int stallMs_;
  bool attacked_ = false;
  bool released_ = false;
  bool cued_ = false;
  bool holding_ = false;
  QList<QByteArray> stalled_;  // frames towards the client held while the link stalls or crawls
  QTcpServer server_;
  QPointer<QTcpSocket> client_;
  QPointer<QTcpSocket> host_;
  Direction toHost_, toClient_;
  QByteArray held_;  // a frame towards the client kept back to swap with the next
};

}  // namespace brennix::client::testing

// The attack is a column of the tests' data tables.
Q_DECLARE_METATYPE(brennix::client::testing::RelayProxy::Attack)
