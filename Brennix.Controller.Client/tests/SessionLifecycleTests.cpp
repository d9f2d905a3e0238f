// The session client's life: disconnecting, disposing and ending, against the test
// host and against peers that never answer.
#include <QTcpServer>
#include <QtTest>

#include "ClientTestHelpers.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
using namespace brennix::client;
using namespace brennix::client::testing;
using namespace std::chrono_literals;

namespace {
constexpr const char* kSecret = kTestHostSecret;
constexpr const char* kCode = kTestHostCode;
}  // namespace

class SessionLifecycleTests : public QObject {
  Q_OBJECT
  InstalledMedia media_;

 private slots:
  void initTestCase() { ClientPlatformHooks::InactivityLimitMs = 2000; }
  void init() { media_ = InstallTestMedia(); }

  void DisconnectThenDisposeIsBoundedAndSilent() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    client->DisconnectAsync();  // not awaited
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Dispose(*client, 2s));
    QVERIFY(clock.elapsed() < 1500);
    QVERIFY(host.WaitFor("disconnected"));
    const int raised = rec.eventsRaised.load();
    QTest::qWait(300);
    QCOMPARE(rec.eventsRaised.load(), raised);
    // Calls after disposal are harmless.
    client->SendMouseMove(1, 1);
    client->NotifyVideoSurfaceChanged();
    QCOMPARE(client->SessionCode(), QString(kCode));
  }

  void EveryDisposalRightAfterADisconnectDeliversTheClose() {
    // The page's order: the disconnect not awaited, the disposal at once. The host
    // logs the end of the connection either way; only its log of the client's Close
    // tells that the Close left before the socket closed.
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120"}));
    for (int i = 1; i <= 50; ++i) {
      auto client = Connect(host);
      SessionRecorder rec(*client);
      QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
      client->DisconnectAsync();
      QVERIFY(Dispose(*client, 2s));
      QVERIFY2(host.WaitForCount("client_close", i), qPrintable(QString("session %1").arg(i)));
      QVERIFY(host.WaitForCount("disconnected", i));
    }
  }

  void TheConfigurationAfterTheConstructorAppliesHoweverLateItComes() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--host-value", "from-the-host"}));
    std::unique_ptr<SessionClient> client;
    std::mutex mutex;
    QStringList received;
    // As the connect flow does it: inside the event loop, one call after the other
    // without yielding, here with a pause as long as a busy device might take.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      client = Connect(host);
      QThread::msleep(50);
      client->SetConnectionOption(true);
      client->SetInitialHostMode(core::HostMode("normal", 0, 0, 255));
      client->SetDisplayRefreshRate(90);
      (void)client->SetOptionCode("h264");
      client->EntryValueReceived.Add([&](const QString& value) {
        std::lock_guard lock(mutex);
        received << value;
      });
      loop.quit();
    });
    loop.exec();
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(host.WaitFor("auth_ok"));
    const auto setup = host.Events("auth_ok").front();
    QCOMPARE(setup["refresh_rate"].toInt(), 90);
    QCOMPARE(setup["connection_option"].toBool(), true);
    QCOMPARE(setup["mode"].toString(), QString("normal"));
    QCOMPARE(setup["option_code"].toString(), QString("h264"));
    QCOMPARE(client->DisplayRefreshRate(), std::uint8_t{90});
    QVERIFY(WaitUntil(
        [&] {
          std::lock_guard lock(mutex);
          return received == QStringList{"from-the-host"};
        },
        3s));
    QVERIFY(Dispose(*client));
  }

  void AClientDisposedBeforeItsQueuedStartNeverStarts() {
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    std::unique_ptr<SessionClient> client;
    std::optional<Task<void>> disconnect, dispose;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      client = std::make_unique<SessionClient>(QStringLiteral("http://127.0.0.1:%1/#direct").arg(listener.serverPort()),
                                               kCode, SecretHolder{kSecret}, "dev", std::nullopt);
      // The page leaves before the loop runs again.
      disconnect = client->DisconnectAsync();
      dispose = client->DisposeAsync();
      loop.quit();
    });
    loop.exec();
    QVERIFY(WaitFor(*disconnect, 2s));
    QVERIFY(WaitFor(*dispose, 2s));
    QCoreApplication::processEvents();  // the queued start, were it still due
    QVERIFY(!WaitUntil([&] { return listener.hasPendingConnections(); }, 300ms));
    QCOMPARE(client->SessionCode(), QString(kCode));
  }

  void AClientDestroyedWhileItsEndCallsRunIsSafe() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    auto disconnect = client->DisconnectAsync();
    auto dispose = client->DisposeAsync();
    client.reset();  // the destructor waits for the disposal under way
    QVERIFY(WaitFor(dispose, 2s));
    QVERIFY(WaitFor(disconnect, 2s));
  }

  void DisposeIsBoundedWhenTheHostNeverAnswers() {
    // A listener that accepts and says nothing: the handshake waits, the disposal does not.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SessionClient client(QStringLiteral("http://127.0.0.1:%1/#direct").arg(silent.serverPort()), kCode,
                         SecretHolder{kSecret}, "dev", std::nullopt);
    QVERIFY(WaitUntil([&] { return client.ConnectionState() == SessionClient::StateAuthenticating; }, 3s));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(WaitFor(client.DisconnectAsync(), 2s));
    QVERIFY(Dispose(client, 2s));
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(client.ConnectionState(), SessionClient::StateEnded);
  }

  void AHostSilentInTheHandshakeEndsTheSessionAfterTheLimit() {
    // A limit the wall clock cannot reach while the test runs: only the session's clock ends it.
    const ScopedInactivityLimit limit(8'000);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    ManualClock sessionClock;
    SessionClient client(QStringLiteral("http://127.0.0.1:%1/#direct").arg(silent.serverPort()), kCode,
                         SecretHolder{kSecret}, "dev", std::nullopt, sessionClock);
    SessionRecorder rec(client);
    // The hello is written after the handshake's deadline is set.
    QVERIFY(WaitUntil([&] { return silent.hasPendingConnections(); }, 3s));
    QTcpSocket* peer = silent.nextPendingConnection();
    QVERIFY(WaitUntil([&] { return peer->bytesAvailable() > 0; }, 3s));
    sessionClock.Advance(ClientPlatformHooks::InactivityLimitMs - 1);
    QVERIFY(!rec.WaitForState(SessionClient::StateEnded, 300ms));  // not before the limit
    sessionClock.Advance(2);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 3s));
    QCOMPARE(client.StateDetailNumber(), 5);
    QVERIFY(Dispose(client));
  }
};

QTEST_GUILESS_MAIN(SessionLifecycleTests)
#include "SessionLifecycleTests.moc"
