// The session over an unlucky link rather than a hostile one: a relay that stalls
// the host's stream for a while, or drops one direction for good; and the rate
// guard's bucket on its own clock.
#include <QtTest>

#include "RelayProxy.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/MediaDelay.h"
#include "brennix/client/RateBucket.h"
#include "brennix/client/SessionClient.h"
#include "brennix/runtime/Async.h"
#include "brennix/runtime/Clock.h"

using namespace brennix;
using namespace brennix::client;
using namespace brennix::client::testing;
using namespace std::chrono_literals;

namespace {
bool Contains(const std::vector<int>& states, int state) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

// A session whose link stalls on the session's clock. The host's last answer comes
// at the first ping; the stream goes on for most of a ping interval; then the link
// stalls with the next ping, whose answer is the first held. So the host owes an
// answer from the stall's start, while its last answer is 900 ms older.
struct StalledSession {
  TestHostProcess host;
  std::unique_ptr<RelayProxy> relay;
  ManualClock clock;
  std::unique_ptr<SessionClient> client;
  std::unique_ptr<SessionRecorder> rec;
  std::int64_t startMs = 0;  // the stall's start on the session's clock

  bool Begin() {
    // Audio only: the stream flows all along, and nothing but pings goes to the host.
    if (!host.Start(kTestHostSecret, {"--no-video", "--inactivity-limit", "60000"})) return false;
    relay = std::make_unique<RelayProxy>(host.Port(), RelayProxy::Attack::None);
    client = std::make_unique<SessionClient>(relay->DirectAddress(), kTestHostCode, SecretHolder{kTestHostSecret},
                                             "Test Device 1", std::nullopt, clock);
    rec = std::make_unique<SessionRecorder>(*client);
    if (!rec->WaitForState(SessionClient::StateWaitingForVideo, 5s)) return false;
    if (!WaitUntil([&] { return client->LinkStats().RoundTripUs >= 0; }, 5s)) return false;  // the first answer
    clock.Advance(900);
    relay->StallFromNextToHost();
    clock.Advance(100);  // the second ping is due
    startMs = clock.NowMs();
    return WaitUntil([&] { return relay->Stalling(); }, 5s);
  }
  // Moves the session's clock to `offsetMs` into the stall (at least a ping interval
  // after the last stop) and waits until the session has looked at that time: it
  // sends a ping then, after it has checked the link, unless it ended.
  bool At(std::int64_t offsetMs) {
    const int sent = relay->FramesToHost();
    clock.Set(startMs + offsetMs);
    return WaitUntil(
        [&] { return relay->FramesToHost() > sent || client->ConnectionState() == SessionClient::StateEnded; }, 5s);
  }
  bool Posted(const QString& text) {
    return rec->Locked<bool>([&] {
      return std::any_of(rec->statuses.begin(), rec->statuses.end(), [&](const auto& s) { return s.Text == text; });
    });
  }
  int Errors() {
    return rec->Locked<int>([&] {
      return int(std::count_if(rec->statuses.begin(), rec->statuses.end(), [](const auto& s) { return s.Level >= 2; }));
    });
  }
};
}  // namespace

class SessionLinkTests : public QObject {
  Q_OBJECT
  InstalledMedia media_;
  std::int64_t savedLimit_ = ClientPlatformHooks::InactivityLimitMs;

 private slots:
  void init() { media_ = InstallTestMedia(); }
  void cleanup() { ClientPlatformHooks::InactivityLimitMs = savedLimit_; }

  void ALinkFaultEndsTheSessionOnlyWhenTheLinkIsDead_data() {
    QTest::addColumn<RelayProxy::Attack>("fault");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("reason");     // 0: the session survives
    QTest::addColumn<QString>("shown");  // how the page hears of it while it lasts
    // A stall short of the limit queues more than four seconds of media (over 200
    // audio packets) that then arrive at once: a backlog, not a flood.
    QTest::newRow("stalls, then recovers")
        << RelayProxy::Attack::StallToClient << 6000 << 4500 << 0 << "The host is not answering.";
    // Too slow for the stream: frames keep coming, ever later, until the link is free.
    QTest::newRow("crawls, then recovers")
        << RelayProxy::Attack::ThrottleToClient << 6000 << 3000 << 0 << "The link is slow: the picture is catching up.";
    // Everything towards the host is lost: media keeps coming, pings go unanswered.
    QTest::newRow("one direction dropped")
        << RelayProxy::Attack::DropToHost << 2000 << 0 << 5 << "The host is not answering.";
  }
  void ALinkFaultEndsTheSessionOnlyWhenTheLinkIsDead() {
    QFETCH(RelayProxy::Attack, fault);
    QFETCH(int, limitMs);
    QFETCH(int, stallMs);
    QFETCH(int, reason);
    QFETCH(QString, shown);
    ClientPlatformHooks::InactivityLimitMs = limitMs;
    TestHostProcess host;
    QVERIFY(host.Start(kTestHostSecret, {"--size", "160x120", "--fps", "30", "--codecs", "h264", "--inactivity-limit",
                                         QString::number(limitMs)}));
    RelayProxy relay(host.Port(), fault, 40, stallMs);
    SessionClient client(relay.DirectAddress(), kTestHostCode, SecretHolder{kTestHostSecret}, "Test Device 1",
                         std::nullopt);
    SessionRecorder rec(client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(WaitUntil([&] { return relay.Attacked(); }, 5s));
    QElapsedTimer clock;
    clock.start();
    if (reason == 0) {
      QVERIFY(WaitUntil([&] { return relay.Released(); }, std::chrono::milliseconds(stallMs + 2000)));
      // Shown as stalled or poor while it lasted, then live again, and the picture goes on.
      QVERIFY(Contains(rec.States(), SessionClient::StateStalled));
      QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 3s));
      QVERIFY(rec.Locked<bool>([&] {
        return std::any_of(rec.statuses.begin(), rec.statuses.end(), [&](const auto& s) { return s.Text == shown; });
      }));
      const int frames = media_.video->frames.load();
      QVERIFY(WaitUntil([&] { return media_.video->frames.load() > frames + 5; }, 3s));
      QCOMPARE(client.ConnectionState(), SessionClient::StateStreaming);
      QVERIFY(!client.StateDetailAvailable());
      // The stale part of the backlog never reached the decoder; the stream went on
      // from a key frame.
      QVERIFY(WaitUntil([&] { return client.LinkExtra().DroppedFrames > 0; }, 2s));
      QVERIFY(host.WaitFor("keyframe_request"));
      QVERIFY(host.Events("disconnected").isEmpty());
    } else {
      QVERIFY(rec.WaitForState(SessionClient::StateEnded, std::chrono::milliseconds(limitMs + 3000)));
      QVERIFY(clock.elapsed() < limitMs + 2000);
      QCOMPARE(client.StateDetailNumber(), reason);
      QVERIFY(Contains(rec.States(), SessionClient::StateStalled));
      // The host, which heard nothing more, ends its side as well.
      QVERIFY(host.WaitFor("client_silent", {}, std::chrono::milliseconds(limitMs + 3000)));
      QVERIFY(host.WaitFor("disconnected"));
    }
    QVERIFY(WaitFor(client.DisposeAsync(), 3s));
  }

  void AStallIsTimedFromItsStart_data() {
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("reason");  // 0: the session survives
    QTest::newRow("half a second short of the limit") << 9500 << 0;
    QTest::newRow("half a second over the limit") << 10500 << 5;
  }
  void AStallIsTimedFromItsStart() {
    QFETCH(int, stallMs);
    QFETCH(int, reason);
    ClientPlatformHooks::InactivityLimitMs = 10'000;
    StalledSession s;
    QVERIFY(s.Begin());
    // Shown as stalled at half the limit after the stall's start, not before.
    QVERIFY(s.At(4500));
    QVERIFY(!Contains(s.rec->States(), SessionClient::StateStalled));
    QVERIFY(s.At(5500));
    QCOMPARE(s.client->ConnectionState(), SessionClient::StateStalled);
    QVERIFY(s.Posted("The host is not answering."));
    QVERIFY(s.At(stallMs));
    if (reason == 0) {
      QCOMPARE(s.client->ConnectionState(), SessionClient::StateStalled);
      s.relay->Release();
      QVERIFY(s.rec->WaitForState(SessionClient::StateWaitingForVideo, 5s));
      QVERIFY(s.Posted("The host is answering again."));
      QCOMPARE(s.Errors(), 0);
      QVERIFY(s.host.Events("disconnected").isEmpty());
    } else {
      QVERIFY(s.rec->WaitForState(SessionClient::StateEnded, 5s));
      QCOMPARE(s.client->StateDetailNumber(), reason);
    }
    QVERIFY(WaitFor(s.client->DisposeAsync(), 3s));
  }

  void ADisconnectDuringAStallEndsAsTheUserAsked() {
    ClientPlatformHooks::InactivityLimitMs = 10'000;
    StalledSession s;
    QVERIFY(s.Begin());
    QVERIFY(s.At(5500));
    QCOMPARE(s.client->ConnectionState(), SessionClient::StateStalled);
    const auto before = s.rec->States().size();
    s.client->DisconnectAsync();  // not awaited, as the page does
    // The host takes the Close and hangs up; its frames stay held.
    QVERIFY(s.host.WaitFor("client_close"));
    QVERIFY(s.rec->WaitForState(SessionClient::StateEnded, 5s));
    const auto states = s.rec->States();
    QCOMPARE(std::vector<int>(states.begin() + static_cast<std::ptrdiff_t>(before), states.end()),
             (std::vector<int>{SessionClient::StateDisconnecting, SessionClient::StateEnded}));
    QVERIFY(!s.Posted("The host is answering again."));
    QVERIFY(!s.client->StateDetailAvailable());
    QCOMPARE(s.Errors(), 0);
    QCOMPARE(s.rec->closed.load(), 0);
    QVERIFY(WaitFor(s.client->DisposeAsync(), 3s));
  }

  void TheRateBucketLetsABacklogPassButNotAFlood() {
    ManualClock clock;
    RateBucket bucket;
    bucket.Reset(200, 1000, clock.NowMs());
    // A stall's backlog at once: five seconds of 50 packets a second.
    for (int i = 0; i < 250; ++i) QVERIFY(bucket.Take(clock.NowMs()));
    // Then the normal rate for a minute.
    for (int s = 0; s < 60; ++s) {
      for (int i = 0; i < 50; ++i) {
        clock.Advance(20);
        QVERIFY(bucket.Take(clock.NowMs()));
      }
    }
    // A host that keeps sending 250 a second runs dry within 20 s.
    int taken = 0;
    bool dry = false;
    for (int i = 0; i < 250 * 20 && !dry; ++i) {
      clock.Advance(4);
      dry = !bucket.Take(clock.NowMs());
      taken += dry ? 0 : 1;
    }
    QVERIFY(dry);
    QVERIFY(taken > 1000);
  }

  void TheMediaDelayMeasuresHowFarBehindAStreamIs() {
    MediaDelay delay;
    const std::uint64_t offset = 7'000'000'000;  // the two clocks differ
    std::uint64_t media = 0, arrival = offset;
    for (int i = 0; i < 100; ++i, media += 20'000, arrival += 20'000) QCOMPARE(delay.Observe(media, arrival), 0);
    // Four seconds without arrivals; the backlog then arrives at once.
    const std::uint64_t back = arrival + 4'000'000;
    QCOMPARE(delay.Observe(media, back), 4'000'000);
    QCOMPARE(delay.Observe(media + 3'000'000, back), 1'000'000);
    // A link that keeps adding 10 ms per frame shows a growing delay.
    std::uint64_t slow = back;
    std::int64_t last = 0;
    for (int i = 0; i < 50; ++i) {
      media += 20'000;
      slow += 30'000;
      const auto d = delay.Observe(media, slow);
      QVERIFY(d > last || i == 0);
      last = d;
    }
    // Stamps no sender would use overflow nothing (the sanitizer build tells).
    delay.Observe(~std::uint64_t{0}, 0);
    delay.Observe(0, ~std::uint64_t{0});
  }
};

QTEST_GUILESS_MAIN(SessionLinkTests)
#include "SessionLinkTests.moc"
