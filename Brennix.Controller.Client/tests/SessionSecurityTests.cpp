// The session against an attacker: a relay on the path that tampers with the
// sealed stream or the handshake, clients that guess or hold the host's port.
#include <QFile>
#include <QTcpSocket>
#include <QtTest>

#include <deque>

#include "RawSessionClient.h"
#include "RelayProxy.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/CloseReasonText.h"
#include "brennix/client/SessionClient.h"
#include "brennix/client/SessionWire.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
using namespace brennix::client;
using namespace brennix::client::testing;
using namespace std::chrono_literals;

namespace {
std::unique_ptr<SessionClient> ConnectTo(const QString& address, const QString& secret = kTestHostSecret) {
  return std::make_unique<SessionClient>(address, kTestHostCode, SecretHolder{secret}, "Test Device 1",
                                         QString("saved"));
}
bool Dispose(SessionClient& client) { return WaitFor(client.DisposeAsync(), 3s); }

QHostAddress Source(int n) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(n)); }

// One wrong guess from source 127.0.0.`source`: 0 when the host answered it, else the
// reason the host closed with (-1: no answer at all).
int GuessFrom(const TestHostProcess& host, int source) {
  RawSessionClient guesser;
  std::optional<wire::Close> close;
  if (!guesser.Connect(host.Port(), 0, Source(source))) return -1;
  return guesser.Guess("wrong", kTestHostCode, 3000, &close) ? 0 : close ? int(close->reason) : -1;
}

// The resident memory of a process (or its peak, "VmHWM:"), in KiB.
qint64 RssKiB(qint64 pid, const QByteArray& field = "VmRSS:") {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// A sanitizer's shadow and quarantine grow the resident memory on their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainMemory = false;
#else
constexpr bool kPlainMemory = true;
#endif

// Starts this process's peak resident memory again from what it holds now; false
// where the kernel does not let it.
bool ResetPeakRss() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Many guessers at once, each on its own connection: a hello with a real share,
// then the host's answer: its tag (a guess made), or a Close in clear.
struct GuessFlood {
  struct Attempt {
    QTcpSocket socket;
    wire::FrameReader reader;
    bool done = false;
  };
  std::deque<Attempt> attempts;
  QList<qint64> guessAtMs;  // when each host tag arrived
  QMap<QString, int> guessesBySource;
  QMap<int, int> closes;  // by reason
  QElapsedTimer clock;

  void Start(quint16 port, int count, int sources, bool silentAfterTag) {
    clock.start();
    for (int i = 0; i < count; ++i) {
      Attempt& a = attempts.emplace_back();
      const QString source = Source(10 + i % sources).toString();
      a.socket.bind(QHostAddress(source));
      QObject::connect(&a.socket, &QTcpSocket::connected, [&a] {
        kex::Handshake exchange("not the secret", kTestHostCode, kex::RandomSid());
        a.socket.write(
            wire::Encode(wire::ClientHello{wire::ProtocolVersion, kTestHostCode, kex::RandomSid(), exchange.Share()}));
      });
      QObject::connect(&a.socket, &QTcpSocket::readyRead, [this, &a, source, silentAfterTag] {
        const QByteArray bytes = a.socket.readAll();
        a.reader.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        try {
          while (auto frame = a.reader.Next(true)) {
            if (frame->type == static_cast<std::uint8_t>(wire::Type::HostConfirm)) {
              guessAtMs.push_back(clock.elapsed());
              ++guessesBySource[source];
              a.done = true;
              if (!silentAfterTag) a.socket.abort();  // the tag was all it needed
            } else if (frame->type == static_cast<std::uint8_t>(wire::Type::Close)) {
              const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
              ++closes[static_cast<int>(
                  std::get<wire::Close>(wire::Decode(frame->type, {p, std::size_t(frame->payload.size())})).reason)];
              a.done = true;
            }
          }
        } catch (const wire::ProtocolError&) {
          a.done = true;
        }
      });
      QObject::connect(&a.socket, &QTcpSocket::disconnected, [&a] { a.done = true; });
      QObject::connect(&a.socket, &QTcpSocket::errorOccurred, [&a] { a.done = true; });
      a.socket.connectToHost(QHostAddress::LocalHost, port);
    }
  }
  bool AllDone() const {
    return std::all_of(attempts.begin(), attempts.end(), [](const Attempt& a) { return a.done; });
  }
};

// The most guesses a source may make in `ms`: the free ones, then one per wait
// (first, doubling), each wait counted from the guess before.
int SourceBound(int freeGuesses, int firstPenaltyMs, qint64 ms) {
  int guesses = freeGuesses;
  qint64 spent = 0;
  for (qint64 wait = firstPenaltyMs; spent + wait <= ms; wait *= 2) {
    spent += wait;
    ++guesses;
  }
  return guesses + 1;  // the guess that starts the waits goes at once too
}
// `count` sessions one after another with the right secret; true when each was set up.
bool GoodSessions(const TestHostProcess& host, int count) {
  for (int i = 0; i < count; ++i) {
    auto client = ConnectTo(host.DirectAddress());
    SessionRecorder rec(*client);
    const bool live = rec.WaitForState(SessionClient::StateWaitingForVideo, 5s);
    if (!Dispose(*client) || !live) return false;
  }
  return true;
}

}  // namespace

class SessionSecurityTests : public QObject {
  Q_OBJECT
  InstalledMedia media_;

 private slots:
  void initTestCase() { ClientPlatformHooks::InactivityLimitMs = 2000; }
  void init() { media_ = InstallTestMedia(); }

  // A host with the secret announces 16 x 16 and then sends a key frame whose
  // parameter sets say otherwise: the frame never reaches the decoder, the
  // session ends as malformed, and the client's memory stays where it was.
  void AHostCannotMakeTheClientAllocatePastTheAnnouncedSize_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("decoy, then 8192 x 8192") << "decoy-picture";
    QTest::newRow("8192 x 8192") << "oversize-picture";
    QTest::newRow("a set that cannot be read") << "unreadable-picture";
  }
  void AHostCannotMakeTheClientAllocatePastTheAnnouncedSize() {
    QFETCH(QString, kind);
    TestHostProcess host;
    QVERIFY(host.Start(kTestHostSecret,
                       {"--size", "160x120", "--no-audio", "--malformed-after", "200", "--malformed", kind}));
    const bool peakKnown = kPlainMemory && ResetPeakRss();
    const qint64 before = RssKiB(QCoreApplication::applicationPid());
    auto client = ConnectTo(host.DirectAddress());
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client->StateDetailNumber(), 4);
    QVERIFY(host.WaitFor("fault_malformed", {}, 1s));
    // No decoder set itself up for more than the first stream's 160 x 120 (coded 160 x 128).
    QVERIFY(media_.video->frames.load() >= 1);
    QCOMPARE(media_.video->largestCodedPixels.load(), 160 * 128);
    if (peakKnown) {
      // One 8192 x 8192 picture alone is 96 MiB.
      const qint64 growth = RssKiB(QCoreApplication::applicationPid(), "VmHWM:") - before;
      QVERIFY2(growth < 48 * 1024, qPrintable(QString::number(growth)));
    }
    QVERIFY(Dispose(*client));
  }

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
    QVERIFY(host.Start(kTestHostSecret, {"--size", "160x120"}));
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
    QVERIFY(host.Start(kTestHostSecret, {"--no-video", "--no-audio"}));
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
    QVERIFY(host.Start(kTestHostSecret, {"--size", "160x120", "--no-audio", "--handshake-limit", "1500"}));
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
    QVERIFY(host.Start(kTestHostSecret, {"--no-video", "--no-audio"}));
    RawSessionClient raw;
    QVERIFY(raw.Connect(host.Port()));
    const auto answer = raw.HelloWithVersion(1, kTestHostCode);
    QVERIFY(answer && std::holds_alternative<wire::Close>(*answer));
    QCOMPARE(int(std::get<wire::Close>(*answer).reason), 7);
  }

  void TheHostBoundsItsBacklogAgainstAClientThatStopsReading() {
    TestHostProcess host;
    QVERIFY(host.Start(kTestHostSecret, {"--size", "1280x720", "--fps", "60", "--no-audio", "--codecs", "h264",
                                         "--send-backlog", "262144"}));
    RawSessionClient raw;
    QVERIFY(raw.Connect(host.Port(), 16384));
    QVERIFY(raw.Handshake(kTestHostSecret, kTestHostCode));
    raw.Socket().setReadBufferSize(1);  // and never reads again
    // Video goes first; the session itself (pings, state) is kept.
    QVERIFY(host.WaitFor("video_dropped", {}, 10s));
    QVERIFY(host.Events("disconnected").isEmpty());
  }

  void ParallelGuessesAreChargedOneByOne_data() {
    QTest::addColumn<int>("sources");
    QTest::addColumn<bool>("silentAfterTag");
    QTest::addColumn<int>("codeBurst");
    QTest::addColumn<int>("codeIntervalMs");
    QTest::addColumn<int>("confirmLimitMs");
    // 100 connections at once, leaving as soon as they have the host's tag.
    QTest::newRow("one source") << 1 << false << 5 << 400 << 3000;
    QTest::newRow("twenty sources") << 20 << false << 5 << 400 << 3000;
    // Guessers that keep their guess open: each blocks the code until its limit.
    QTest::newRow("silent after the tag") << 20 << true << 1000 << 1 << 400;
  }
  void ParallelGuessesAreChargedOneByOne() {
    QFETCH(int, sources);
    QFETCH(bool, silentAfterTag);
    QFETCH(int, codeBurst);
    QFETCH(int, codeIntervalMs);
    QFETCH(int, confirmLimitMs);
    constexpr int kFree = 3, kFirstPenaltyMs = 300;
    TestHostProcess host;
    QVERIFY(host.Start(kTestHostSecret,
                       {"--no-video", "--no-audio", "--handshake-limit", "3000", "--free-guesses",
                        QString::number(kFree), "--first-penalty", QString::number(kFirstPenaltyMs), "--code-guesses",
                        QString::number(codeBurst), "--code-guess-interval", QString::number(codeIntervalMs),
                        "--confirm-limit", QString::number(confirmLimitMs)}));
    GuessFlood flood;
    flood.Start(host.Port(), 100, sources, silentAfterTag);
    // Every connection is answered (a guess, or a refusal) within its handshake.
    QVERIFY(WaitUntil([&] { return flood.AllDone(); }, 8s));
    const qint64 ms = flood.clock.elapsed();
    const int guesses = static_cast<int>(flood.guessAtMs.size());
    int bound = codeBurst + static_cast<int>(ms / codeIntervalMs) + 1;
    if (silentAfterTag) bound = std::min(bound, static_cast<int>(ms / confirmLimitMs) + 1);
    for (const QString& source : flood.guessesBySource.keys()) {
      QVERIFY2(flood.guessesBySource[source] <= SourceBound(kFree, kFirstPenaltyMs, ms), qPrintable(source));
    }
    qInfo("%d guesses of 100 in %lld ms (at most %d by design)", guesses, ms, bound);
    QVERIFY2(guesses >= 1 && guesses <= bound,
             qPrintable(QStringLiteral("%1 guesses in %2 ms, at most %3").arg(guesses).arg(ms).arg(bound)));
    // The rest were told why, at once or when their time was up.
    QCOMPARE(flood.closes.value(int(wire::CloseReason::Throttled)), 100 - guesses);
  }

  void ASlowGuesserLocksNobodyOut() {
    TestHostProcess host;
    // After one free guess a source waits 20 s: longer than any handshake.
    QVERIFY(
        host.Start(kTestHostSecret, {"--no-video", "--no-audio", "--free-guesses", "1", "--first-penalty", "20000"}));
    const auto guessFrom = [&](int source) { return GuessFrom(host, source); };
    QCOMPARE(guessFrom(2), 0);
    QCOMPARE(guessFrom(2), 0);   // the free one is used: this one starts the wait
    QCOMPARE(guessFrom(2), 14);  // refused at once, not held past the handshake
    // The real user, on another address, gets in every time, without a wait...
    QVERIFY(GoodSessions(host, 3));
    QVERIFY(host.Events("guess_delayed").isEmpty());
    // ...and its good sessions gave the guesser nothing back.
    QCOMPARE(guessFrom(2), 14);
    // A user who is refused is told why, in words the page can show.
    QVERIFY(guessFrom(1) == 0 && guessFrom(1) == 0);
    auto refused = ConnectTo(host.DirectAddress());
    SessionRecorder rec(*refused);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(refused->StateDetailNumber(), int(wire::CloseReason::Throttled));
    QCOMPARE(rec.closed.load(), 0);
    // The session starts with the client, and a refusal can end it before the recorder
    // subscribes: the page reads the ended state's reason too.
    QVERIFY(CloseReasonText(refused->StateDetailNumber(), true).contains("Too many attempts"));
    {
      std::lock_guard lock(rec.mutex_);
      if (!rec.statuses.empty()) QVERIFY(rec.statuses.back().Text.contains("Too many attempts"));
    }
    QVERIFY(Dispose(*refused));
  }

  // A good session was no guess: it gives the code's bucket its charge back, so a user
  // who knows the secret is never slowed by the code-wide bound; a wrong guess keeps it.
  void AGoodSessionGivesTheCodeItsChargeBack() {
    TestHostProcess host;
    // One guess for the code, then one every ten minutes.
    QVERIFY(host.Start(kTestHostSecret,
                       {"--no-video", "--no-audio", "--code-guesses", "1", "--code-guess-interval", "600000"}));
    QVERIFY(GoodSessions(host, 3));
    QVERIFY(host.Events("guess_delayed").isEmpty());
    QCOMPARE(GuessFrom(host, 2), 0);
    QCOMPARE(GuessFrom(host, 3), int(wire::CloseReason::Throttled));  // the code's one guess is spent
  }

  void JunkBeforeTheKeysIsNotKept_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("while its hello waits") << false;
    QTest::newRow("after a refused secret") << true;
  }
  void JunkBeforeTheKeysIsNotKept() {
    QFETCH(bool, refused);
    TestHostProcess host;
    QVERIFY(host.Start(kTestHostSecret, {"--no-video", "--no-audio", "--confirm-limit", "8000"}));
    RawSessionClient holder, junk;
    if (!refused) {
      // One guess left open keeps the next hello waiting.
      QVERIFY(holder.Connect(host.Port()));
      QVERIFY(holder.Guess(kTestHostSecret, kTestHostCode));
    }
    QVERIFY(junk.Connect(host.Port()));
    if (refused) {
      QVERIFY(junk.Guess("wrong", kTestHostCode));
      junk.SendConfirm(false);
      QVERIFY(host.WaitFor("auth_failed"));
    } else {
      junk.Socket().write(
          wire::Encode(wire::ClientHello{wire::ProtocolVersion, kTestHostCode, kex::RandomSid(),
                                         kex::Handshake(kTestHostSecret, kTestHostCode, kex::RandomSid()).Share()}));
      QVERIFY(host.WaitFor("guess_delayed"));
    }
    const qint64 before = RssKiB(host.ProcessId());
    QVERIFY(before > 0);
    // Up to 64 MiB of noise, for as long as the host takes it.
    const QByteArray chunk(1024 * 1024, 'j');
    qint64 sent = 0;
    QDeadlineTimer deadline(8000);
    while (sent < 64 * 1024 * 1024 && junk.Socket().state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired()) {
      if (junk.Socket().bytesToWrite() < 4 * chunk.size()) {
        junk.Socket().write(chunk);
        sent += chunk.size();
      }
      junk.Socket().waitForBytesWritten(50);
    }
    // The host cut it off long before the noise ended.
    QVERIFY(WaitUntil([&] { return junk.Socket().state() == QAbstractSocket::UnconnectedState; }, 5s));
    QVERIFY2(sent < 64 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes taken").arg(sent)));
    QVERIFY(host.WaitFor("junk_closed"));
    const qint64 after = RssKiB(host.ProcessId());
    QVERIFY2(after - before < 8 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(after - before)));
  }

  void WrongGuessesCostGrowingWaitsBoundToTheirConnection() {
    TestHostProcess host;
    QVERIFY(host.Start(kTestHostSecret, {"--no-video", "--no-audio", "--free-guesses", "1", "--first-penalty", "400"}));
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
