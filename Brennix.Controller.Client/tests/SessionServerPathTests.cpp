// Reaching a host by its code through the server: the host registers with the test
// account server, the client asks the server for the host's endpoint.
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "TestServerProcess.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"

using namespace brennix;
using namespace brennix::client;
using namespace brennix::client::testing;
using namespace std::chrono_literals;

namespace {
constexpr const char* kSecret = "through the server";
constexpr const char* kToken = "host-registration-token";
}  // namespace

// One server process serves the whole class: media_ and server_ are set up in initTestCase and
// shared, so the tests that use the server stay apart by their codes. The last two tests put local
// sockets in the server's place.
class SessionServerPathTests : public QObject {
  Q_OBJECT
  InstalledMedia media_;
  core::testing::TestServerProcess server_;

 private slots:
  void initTestCase() {
    // The limit is a process-wide static, so 1500 ms holds for every test in this class.
    ClientPlatformHooks::InactivityLimitMs = 1500;
    media_ = InstallTestMedia({"h264"});
    QVERIFY(server_.Start({"--host-token", kToken}));
  }

  void AHostRegisteredWithTheServerIsReachedByItsCode() {
    TestHostProcess host;
    // The token matches the one the server was started with, and the code is the one the client
    // asks for below; the two processes meet only through these values.
    QVERIFY(host.Start(
        kSecret, {"--code", "987654321", "--size", "160x120", "--server", server_.BaseUrl(), "--host-token", kToken}));
    SessionClient client(server_.BaseUrl(), "987654321", SecretHolder{kSecret}, "dev", QString("v"));
    SessionRecorder rec(client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    // Reaching the streaming state does not show that pictures arrive, so the test also waits for
    // three frames.
    QVERIFY(WaitUntil([&] { return media_.video->frames.load() >= 3; }, 3s));
    QVERIFY(!client.LinkFlag());
    QVERIFY(client.LinkInfo()->startsWith("via server 127.0.0.1:"));
    QVERIFY(WaitFor(client.DisposeAsync(), 3s));
  }

  void WhatTheServerAnswersEndsTheSessionWithItsReason_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("reason");
    QTest::newRow("unknown code") << "111111111" << false << 9;
    QTest::newRow("host offline") << "222222222" << true << 10;
  }
  void WhatTheServerAnswersEndsTheSessionWithItsReason() {
    QFETCH(QString, code);
    QFETCH(bool, offline);
    QFETCH(int, reason);
    if (offline) {
      // Puts an offline record into the server without starting a host process, so the code is
      // known but not online. The first row skips this step, which leaves its code unknown and
      // gives 9 instead of 10.
      QCOMPARE(server_.Control("host", {{"code", code}, {"address", "127.0.0.1"}, {"port", 9}, {"online", false}}),
               204);
    }
    SessionClient client(server_.BaseUrl(), code, SecretHolder{kSecret}, "dev", std::nullopt);
    SessionRecorder rec(client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client.StateDetailNumber(), reason);
    QCOMPARE(rec.closed.load(), 0);
    QVERIFY(WaitFor(client.DisposeAsync(), 3s));
  }

  void TheEndpointLookupFollowsNoRedirect() {
    // A server that sends the lookup elsewhere; the elsewhere must never be asked.
    QTcpServer elsewhere;
    QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
    int asked = 0;
    connect(&elsewhere, &QTcpServer::newConnection, this, [&] {
      ++asked;
      // The connection is counted and then dropped at once, so a followed redirect shows in asked
      // without needing an answer.
      elsewhere.nextPendingConnection()->abort();
    });
    QTcpServer redirecting;
    QVERIFY(redirecting.listen(QHostAddress::LocalHost));
    connect(&redirecting, &QTcpServer::newConnection, this, [&] {
      QTcpSocket* s = redirecting.nextPendingConnection();
      // The port is copied because the handler runs later, and s as the context object ends the
      // connection together with the socket.
      connect(s, &QTcpSocket::readyRead, s, [s, port = elsewhere.serverPort()] {
        s->readAll();
        s->write("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + QByteArray::number(port) +
                 "/api/hosts/123456789/endpoint\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // Closes only after the pending response has been written; abort() here would throw it
        // away.
        s->disconnectFromHost();
      });
    });
    SessionClient client(QStringLiteral("http://127.0.0.1:%1/").arg(redirecting.serverPort()), "123456789",
                         SecretHolder{kSecret}, "dev", std::nullopt);
    SessionRecorder rec(client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client.StateDetailNumber(), 11);
    // A followed redirect could connect just after the state changes, and newConnection needs a
    // running event loop, so events are processed for another 100 ms before the count is read.
    QTest::qWait(100);
    QCOMPARE(asked, 0);
    QVERIFY(WaitFor(client.DisposeAsync(), 3s));
  }

  void AServerThatCannotBeReachedEndsTheSession() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Read while the server still listens, because serverPort() gives 0 once it is closed.
    const auto port = closed.serverPort();
    closed.close();
    SessionClient client(QStringLiteral("http://127.0.0.1:%1/").arg(port), "123456789", SecretHolder{kSecret}, "dev",
                         std::nullopt);
    SessionRecorder rec(client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client.StateDetailNumber(), 11);
    QVERIFY(WaitFor(client.DisposeAsync(), 3s));
  }
};

QTEST_GUILESS_MAIN(SessionServerPathTests)
#include "SessionServerPathTests.moc"
