// The session against an attacker: a relay on the path that tampers with the
// sealed stream or the handshake, clients that guess or hold the host's port.
#include <QtTest>
#include <QTcpSocket>

#include "RawSessionClient.h"
#include "RelayProxy.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"
#include "brennix/client/SessionWire.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
using namespace brennix::client;
using namespace brennix::client::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(brennix::client::testing::RelayProxy::Attack)

namespace {
constexpr const char* kSecret = "open sesame 42";
constexpr const char* kCode = "123456789";

std::unique_ptr<SessionClient> ConnectTo(const QString& address, const QString& secret = kSecret) {
  return std::make_unique<SessionClient>(address, kCode, SecretHolder{secret}, "Test Device 1", QString("saved"));
}
bool Dispose(SessionClient& client) { return WaitFor(client.DisposeAsync(), 3s); }
}  // namespace

class SessionSecurityTests : public QObject {
  Q_OBJECT
  InstalledMedia media_;

 private slots:
  void initTestCase() { ClientPlatformHooks::InactivityLimitMs = 2000; }
  void init() { media_ = InstallTestMedia(); }

  void ARelayCannotTamperWithTheSession_data() {
    QTest::addColumn<RelayProxy::Attack>("attack");
    QTest::newRow("inject towards the host") << RelayProxy::Attack::InjectToHost;
    QTest::newRow("inject towards the client") << RelayProxy::Attack::InjectToClient;
    QTest::newRow("reorder") << RelayProxy::Attack::ReorderToClient;
    QTest::newRow("replay") << RelayProxy::Attack::ReplayToClient;
    QTest::newRow("forge a close") << RelayProxy::Attack::ForgeClose;
  }
  void ARelayCannotTamperWithTheSession() {
    QFETCH(RelayProxy::Attack, attack);
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120"}));
    RelayProxy relay(host.Port(), attack);
    auto client = ConnectTo(relay.DirectAddress());
    SessionRecorder rec(*client);
    // The relay strikes a dozen frames into the live session.
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QVERIFY(relay.Attacked());
    QVERIFY(host.WaitFor("auth_ok"));
    // Each ends as a protocol error, on whichever side saw it first; neither a
    // secret prompt nor an input the relay made up.
    QCOMPARE(client->StateDetailNumber(), 4);
    QCOMPARE(rec.closed.load(), 0);
    QVERIFY(host.WaitFor("disconnected"));
    QVERIFY(host.Events("key").isEmpty());
    if (attack == RelayProxy::Attack::InjectToHost) QVERIFY(!host.Events("protocol_error").isEmpty());
    QVERIFY(Dispose(*client));
  }

  void ARelayThatRewritesTheHelloFailsTheConfirmation() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--no-audio"}));
    RelayProxy relay(host.Port(), RelayProxy::Attack::RewriteHello);
    auto client = ConnectTo(relay.DirectAddress());
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QVERIFY(relay.Attacked());
    QCOMPARE(client->StateDetailNumber(), 3);
    // The host's tag did not match: nothing about the device went out.
    QVERIFY(host.WaitFor("guess_failed"));
    QVERIFY(host.Events("auth_ok").isEmpty());
    QVERIFY(Dispose(*client));
  }

  void ACloseInClearCannotAskForTheSecret_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("expected");
    QTest::newRow("authentication failed") << 3 << 12;
    QTest::newRow("host closed") << 2 << 12;
    QTest::newRow("busy") << 13 << 13;
    QTest::newRow("version") << 7 << 7;
    QTest::newRow("too many attempts") << 14 << 14;
  }
  void ACloseInClearCannotAskForTheSecret() {
    QFETCH(int, reason);
    QFETCH(int, expected);
    // An impostor at the host's address answers the hello with a Close of its choice.
    QTcpServer impostor;
    QVERIFY(impostor.listen(QHostAddress::LocalHost));
    connect(&impostor, &QTcpServer::newConnection, this, [&] {
      QTcpSocket* s = impostor.nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, s, [s, reason] {
        s->readAll();
        s->write(wire::Encode(wire::Close{static_cast<wire::CloseReason>(reason), "go away"}));
      });
    });
    auto client = ConnectTo(QStringLiteral("http://127.0.0.1:%1/#direct").arg(impostor.serverPort()));
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client->StateDetailNumber(), expected);
    QCOMPARE(rec.closed.load(), 0);
    QVERIFY(Dispose(*client));
  }

  void AnIdleConnectionLocksNobodyOutAndTimesOut() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio", "--handshake-limit", "1500"}));
    // Two connections that say nothing (or only half a hello)...
    QTcpSocket idle, half;
    idle.connectToHost(QHostAddress::LocalHost, host.Port());
    half.connectToHost(QHostAddress::LocalHost, host.Port());
    QVERIFY(idle.waitForConnected(2000) && half.waitForConnected(2000));
    half.write(QByteArray::fromHex("0000004001"));
    half.flush();
    QVERIFY(host.WaitForCount("connected", 2));
    // ...do not keep a real client from its session.
    auto client = ConnectTo(host.DirectAddress());
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    // Their deadline ends them; the session goes on.
    QVERIFY(host.WaitForCount("handshake_timeout", 2, 4s));
    QVERIFY(WaitUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 2s));
    QCOMPARE(client->ConnectionState(), SessionClient::StateStreaming);
    QVERIFY(Dispose(*client));
  }

  void AHelloOfAnotherVersionGetsAVersionMismatch() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--no-audio"}));
    RawSessionClient raw;
    QVERIFY(raw.Connect(host.Port()));
    const auto answer = raw.HelloWithVersion(1, kCode);
    QVERIFY(answer && std::holds_alternative<wire::Close>(*answer));
    QCOMPARE(int(std::get<wire::Close>(*answer).reason), 7);
  }

  void TheHostBoundsItsBacklogAgainstAClientThatStopsReading() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "1280x720", "--fps", "60", "--no-audio", "--codecs", "h264",
                                 "--send-backlog", "262144"}));
    RawSessionClient raw;
    QVERIFY(raw.Connect(host.Port(), 16384));
    QVERIFY(raw.Handshake(kSecret, kCode));
    raw.Socket().setReadBufferSize(1);  // and never reads again
    // Video goes first; the session itself (pings, state) is kept.
    QVERIFY(host.WaitFor("video_dropped", {}, 10s));
    QVERIFY(host.Events("disconnected").isEmpty());
  }

  void WrongGuessesCostGrowingWaitsBoundToTheirConnection() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--no-audio", "--free-guesses", "1", "--first-penalty", "400"}));
    const auto guess = [&](const QString& secret) {
      auto client = ConnectTo(host.DirectAddress(), secret);
      SessionRecorder rec(*client);
      const bool ended = rec.WaitForState(SessionClient::StateEnded, 5s);
      const int reason = client->StateDetailNumber();
      Dispose(*client);
      return ended ? reason : -1;
    };
    QCOMPARE(guess("wrong 1"), 3);
    QVERIFY(host.WaitForCount("guess_failed", 1));
    QCOMPARE(guess("wrong 2"), 3);  // the one free guess is used up: this one counts
    QVERIFY(host.WaitForCount("guess_failed", 2));
    QCOMPARE(host.Events("guess_failed").last()["penalty_ms"].toInt(), 400);
    // A client that leaves while its answer is held back leaves nothing behind.
    {
      auto leaving = ConnectTo(host.DirectAddress(), "wrong 3");
      QVERIFY(host.WaitFor("guess_delayed"));
      Dispose(*leaving);
    }
    QVERIFY(host.WaitForCount("disconnected", 3));
    QCOMPARE(guess("wrong 4"), 3);
    QVERIFY(host.WaitForCount("guess_failed", 3));
    QCOMPARE(host.Events("guess_failed").last()["penalty_ms"].toInt(), 800);  // doubled
    // The right secret still gets in after its wait, and resets the count.
    QElapsedTimer clock;
    clock.start();
    auto good = ConnectTo(host.DirectAddress());
    SessionRecorder rec(*good);
    QVERIFY(rec.WaitForState(SessionClient::StateWaitingForVideo, 5s));
    QVERIFY(clock.elapsed() >= 500);
    QVERIFY(host.WaitFor("auth_ok"));
    QVERIFY(Dispose(*good));
  }
};

QTEST_GUILESS_MAIN(SessionSecurityTests)
#include "SessionSecurityTests.moc"
