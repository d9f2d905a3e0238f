// The session client end to end, over real sockets, against the test host
// (brennix-test-host), with real decoders on the host's real bitstreams.
#include <QTcpServer>
#include <QtTest>

#include "ClientTestHelpers.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/AudioUplink.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/LogThrottle.h"
#include "brennix/client/NameResolver.h"
#include "brennix/client/SessionClient.h"
#include "brennix/runtime/Async.h"

#include <brennix/ndk_log_sink.h>

#include <cstring>
#include <future>

using namespace brennix;
using namespace brennix::client;
using namespace brennix::client::testing;
using namespace std::chrono_literals;

namespace {
constexpr const char* kSecret = kTestHostSecret;
constexpr const char* kCode = kTestHostCode;

// A real decoder that copies pictures only at their own size (as a platform decoder
// that does not sample), reporting that size `scale` times larger than it is: a
// scale above 1 stands for a bitstream whose size no parameter set told.
class FullSizeDecoder final : public media::IVideoDecoder {
 public:
  explicit FullSizeDecoder(std::unique_ptr<media::IVideoDecoder> inner, int scale = 1)
      : inner_(std::move(inner)), scale_(scale) {}
  int Feed(std::span<const std::uint8_t> packet) override { return inner_->Feed(packet); }
  int Width() const override { return inner_->Width() * scale_; }
  int Height() const override { return inner_->Height() * scale_; }
  void CopyLatestFrame(std::span<std::uint8_t> destination, int stride) override {
    inner_->CopyLatestFrame(destination, stride);
  }
  bool IsHardwareAccelerated() const override { return false; }
  void Dispose() override { inner_->Dispose(); }

 private:
  std::unique_ptr<media::IVideoDecoder> inner_;
  int scale_;
};

// Waits for a presented frame whose bitmap has `size`; the frame, or none.
std::optional<VideoFrame> FrameOfSize(SessionRecorder& rec, QSize size) {
  std::optional<VideoFrame> found;
  WaitUntil(
      [&] {
        return rec.Locked<bool>([&] {
          if (rec.frames.empty()) return false;
          const auto& frame = rec.frames.back();
          if (frame.Image && QSize(frame.Image->Width(), frame.Image->Height()) == size) found = frame;
          return found.has_value();
        });
      },
      3s);
  return found;
}
}  // namespace

class SessionClientTests : public QObject {
  Q_OBJECT
  InstalledMedia media_;

 private slots:
  void initTestCase() { ClientPlatformHooks::InactivityLimitMs = 2000; }
  void init() { media_ = InstallTestMedia(); }

  void StreamsFromTheHostWithTheRightSecret() {
    // The states must come in order: a host slowed past half the suite's short limit
    // (a busy machine, a sanitizer) would read as a stall and back, so this test's
    // limit is beyond any run of it.
    const ScopedInactivityLimit limit(600'000);
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "320x240", "--fps", "30"}));
    auto client = Connect(host);
    // Configuration right after the constructor applies to this session.
    client->SetConnectionOption(true);
    client->SetInitialHostMode(core::HostMode("normal", 0, 0, 255));
    client->SetDisplayRefreshRate(60);
    QVERIFY(client->SetOptionCode("h264"));
    SessionRecorder rec(*client);
    client->SendMouseMove(5, 5);  // before the host is reached: harmless, not delivered

    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(WaitUntil([&] { return media_.video->frames.load() >= 5; }, 5s));
    QVERIFY(media_.video->firstPacketWasKey.load());
    QCOMPARE(media_.video->lastWidth.load(), 320);
    QCOMPARE(media_.video->codecs.front(), std::string("h264"));  // the code asked for, though hevc is offered first

    // States in order (the recorder subscribed after the first change: the member shows it).
    const auto states = rec.States();
    QVERIFY(!states.empty());
    QCOMPARE(states.back(), SessionClient::StateStreaming);
    const auto statusTexts = rec.Locked<QStringList>([&] {
      QStringList texts;
      for (const auto& status : rec.statuses) texts << status.Text;
      return texts;
    });
    QVERIFY2(std::is_sorted(states.begin(), states.end()), qPrintable(statusTexts.join(" | ")));

    QVERIFY(host.WaitFor("auth_ok"));
    const auto setup = host.Events("auth_ok").front();
    QCOMPARE(setup["device"].toString(), QString("Test Device 1"));
    QCOMPARE(setup["host_value"].toString(), QString("saved-value"));
    QCOMPARE(setup["option_code"].toString(), QString("h264"));
    QCOMPARE(setup["refresh_rate"].toInt(), 60);
    QCOMPARE(setup["mode"].toString(), QString("normal"));
    QCOMPARE(setup["connection_option"].toBool(), true);
    QCOMPARE(setup["codecs"].toArray().first().toString(), QString("hevc"));
    QVERIFY(host.Events("mouse_move").isEmpty());

    QVERIFY(WaitUntil(
        [&] { return rec.Locked<bool>([&] { return !rec.entryValues.empty() && !rec.displays.isEmpty(); }); }, 3s));
    QCOMPARE(rec.entryValues.front(), QString("host-value-1"));
    QCOMPARE(rec.displays.size(), 2);
    QCOMPARE(client->SelectedHostDisplay()->Id, 1);
    QCOMPARE(client->HostScreenWidth(), 320);
    QCOMPARE(client->HostScreenHeight(), 240);
    QVERIFY(client->HostAcceptsGamepad());
    QVERIFY(client->HostAcceptsMicrophone());
    QVERIFY(client->HostHasCapability("gamepad"));
    QVERIFY(!client->HostHasCapability("nothing"));
    QVERIFY(client->OptionCodeSet().contains("h264"));
    QVERIFY(client->HostState().has_value());
    QCOMPARE(client->HostState()->Rate, std::optional<std::int32_t>(8000));  // kbit/s: the host's 8 Mbit/s
    QVERIFY(client->LinkFlag());

    // Pictures reach the UI one at a time, in a bitmap of the picture's size.
    QVERIFY(WaitUntil([&] { return rec.Locked<bool>([&] { return rec.frames.size() >= 3; }); }, 3s));
    QCOMPARE(rec.framesRaisedWhilePending.load(), 0);
    const auto frame = rec.Locked<VideoFrame>([&] { return rec.frames.back(); });
    QVERIFY(frame.Image);
    QCOMPARE(frame.Image->Width(), 320);
    QCOMPARE(frame.Width, 240 * 4 / 3);
    // The test pattern is not black: the decoded picture carries it.
    int bright = 0;
    for (std::size_t i = 0; i < frame.Image->SizeBytes(); i += 4) bright += frame.Image->Data()[i] > 100;
    QVERIFY(bright > 1000);

    // Host audio is decoded and played.
    QVERIFY(WaitUntil([&] { return media_.audio->audibleReads.load() >= 3; }, 3s));
    QVERIFY(WaitUntil([&] { return client->LinkStats().RoundTripUs >= 0; }, 3s));
    QVERIFY(Dispose(*client));
    QCOMPARE(client->SessionCode(), QString(kCode));
  }

  void OneFrameInFlightUntilTheUiResetsTheFlag() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--fps", "60", "--no-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client, /*presentFrames=*/false);
    QVERIFY(WaitUntil([&] { return media_.video->frames.load() >= 10; }, 5s));
    QCOMPARE(rec.Locked<int>([&] { return int(rec.frames.size()); }), 1);
    QCOMPARE(client->FramePending.load(), 1);
    const auto first = rec.Locked<VideoFrame>([&] { return rec.frames[0]; });
    client->FramePending.exchange(0);
    QVERIFY(WaitUntil([&] { return rec.Locked<bool>([&] { return rec.frames.size() == 2; }); }, 2s));
    // The same bitmap comes again, refilled; once the UI disposes it, a new one comes.
    QCOMPARE(rec.Locked<VideoBitmap*>([&] { return rec.frames[1].Image.get(); }), first.Image.get());
    first.Image->Dispose();
    client->FramePending.exchange(0);
    QVERIFY(WaitUntil([&] { return rec.Locked<bool>([&] { return rec.frames.size() == 3; }); }, 2s));
    QVERIFY(rec.Locked<VideoBitmap*>([&] { return rec.frames[2].Image.get(); }) != first.Image.get());
    QVERIFY(Dispose(*client));
  }

  void AWrongSecretLearnsNothingAndAsksAgain() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--no-audio"}));
    auto client = Connect(host, "open sesame 43");
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QVERIFY(WaitUntil([&] { return rec.closed.load() == 1; }, 1s));
    QVERIFY(client->StateDetailAvailable());
    QCOMPARE(client->StateDetailNumber(), 3);
    // The host's proof failed on the client, so the device's set-up never went out.
    QVERIFY(host.WaitFor("hello"));
    QVERIFY(!host.WaitFor("auth_ok", {}, 300ms));
    QVERIFY(host.Events("auth_failed").isEmpty());
    QVERIFY(Dispose(*client));
  }

  void AHostThatRefusesTheSecretEndsWithTheSecretPrompt() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--refuse-secret", "--no-video", "--no-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client->StateDetailNumber(), 3);
    QVERIFY(WaitUntil([&] { return rec.closed.load() == 1; }, 1s));
    QVERIFY(host.WaitFor("auth_failed"));
    QVERIFY(Dispose(*client));
  }

  void EveryInputArrivesWithItsValues() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "320x240", "--no-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(WaitUntil([&] { return client->HostScreenWidth() == 320; }, 2s));
    const int w = client->HostScreenWidth(), h = client->HostScreenHeight();

    client->SendMouseMove(0, 0);
    client->SendMouseMove(w - 1, h - 1);
    client->SendMouseButton(0, true);
    client->SendMouseButton(0, false);
    client->SendMouseButton(2, true);
    client->SendMouseWheel(120);
    client->SendMouseWheel(-120);
    for (int key : {162, 164, 160, 65}) client->SendKey(key, true);  // Ctrl+Alt+Shift+A, released in reverse
    for (int key : {65, 160, 164, 162}) client->SendKey(key, false);
    client->SendText(QStringLiteral("héllo wörld"));
    client->SendText(QString::fromUtf8("tab\there\x01end"));
    core::GamepadMessage pad;
    pad.PadIndex = 1;
    pad.Report = {true, core::GamepadButtons::A | core::GamepadButtons::DpadUp, 200, 10, -32768, 32767, 1500, -1};
    client->SendGamepadMessage(pad);
    core::GamepadMessage release;
    release.PadIndex = 1;
    release.Report.Valid = true;
    client->SendGamepadMessage(release);
    client->InvokeHostAction();

    struct Expected {
      QString event;
      QJsonObject fields;
    };
    const QList<Expected> expected{
        {"mouse_move", {{"x", 0}, {"y", 0}}},
        {"mouse_move", {{"x", w - 1}, {"y", h - 1}}},
        {"mouse_button", {{"button", 0}, {"pressed", true}}},
        {"mouse_button", {{"button", 0}, {"pressed", false}}},
        {"mouse_button", {{"button", 2}, {"pressed", true}}},
        {"mouse_wheel", {{"delta", 120}}},
        {"mouse_wheel", {{"delta", -120}}},
        {"key", {{"code", 162}, {"down", true}}},
        {"key", {{"code", 164}, {"down", true}}},
        {"key", {{"code", 160}, {"down", true}}},
        {"key", {{"code", 65}, {"down", true}}},
        {"key", {{"code", 65}, {"down", false}}},
        {"key", {{"code", 160}, {"down", false}}},
        {"key", {{"code", 164}, {"down", false}}},
        {"key", {{"code", 162}, {"down", false}}},
        {"text", {{"text", QStringLiteral("héllo wörld")}}},
        {"text", {{"text", QString::fromUtf8("tab\there\x01end")}}},
        {"gamepad",
         {{"kind", 0},
          {"index", 1},
          {"buttons", 0x1001},
          {"lt", 200},
          {"rt", 10},
          {"lx", -32768},
          {"ly", 32767},
          {"rx", 1500},
          {"ry", -1}}},
        {"gamepad", {{"kind", 1}, {"index", 1}, {"buttons", 0}, {"lt", 0}, {"rt", 0}}},
        {"host_action", {}},
    };
    const QSet<QString> inputs{"mouse_move", "mouse_button", "mouse_wheel", "key", "text", "gamepad", "host_action"};
    QList<QJsonObject> received;
    QVERIFY(WaitUntil(
        [&] {
          received.clear();
          for (const auto& e : host.Events()) {
            if (inputs.contains(e["event"].toString())) received.push_back(e);
          }
          return received.size() >= expected.size();
        },
        3s));
    QCOMPARE(received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      QCOMPARE(received[i]["event"].toString(), expected[i].event);
      for (auto it = expected[i].fields.begin(); it != expected[i].fields.end(); ++it) {
        if (received[i][it.key()] != it.value()) {
          QFAIL(qPrintable(QString("input %1 (%2): %3 is %4, expected %5")
                               .arg(i)
                               .arg(expected[i].event, it.key(),
                                    QJsonDocument(QJsonArray{received[i][it.key()]}).toJson(QJsonDocument::Compact),
                                    QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact))));
        }
      }
    }
    // The host answers trigger pressure with rumble.
    QVERIFY(WaitUntil([&] { return rec.Locked<bool>([&] { return !rec.feedback.empty(); }); }, 2s));
    std::uint16_t first = 0, second = 0;
    core::RumbleFeedback::Read(rec.feedback.front(), first, second);
    QCOMPARE(int(first), 200 * 257);
    QCOMPARE(int(second), 10 * 257);
    QVERIFY(Dispose(*client));
  }

  void HostModeAndDisplayChangesReachTheDecoder() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "320x240", "--no-audio", "--codecs", "h264"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    client->RequestHostMode(core::HostMode("640x360", 0, 0, 30));
    QVERIFY(host.WaitFor("host_mode",
                         [](const QJsonObject& e) { return e["name"] == "640x360" && e["frame_rate"] == 30; }));
    QVERIFY(WaitUntil([&] { return media_.video->lastWidth.load() == 640; }, 5s));
    QCOMPARE(media_.video->lastHeight.load(), 360);
    QVERIFY(WaitUntil([&] { return client->HostMode().Name() == "640x360"; }, 2s));
    QVERIFY(rec.Locked<bool>([&] { return rec.formats.back().Width == 640; }));

    QVERIFY(WaitUntil([&] { return rec.Locked<bool>([&] { return rec.displays.size() == 2; }); }, 2s));
    client->SelectHostDisplay(rec.Locked<HostDisplayItem>([&] { return rec.displays[1]; }));
    QVERIFY(WaitUntil([&] { return media_.video->lastWidth.load() == 1280; }, 5s));
    QVERIFY(WaitUntil([&] { return client->SelectedHostDisplay() && client->SelectedHostDisplay()->Id == 2; }, 2s));
    // Each new format starts a new decoder, fed from a key frame.
    QVERIFY(media_.video->decodersMade.load() >= 3);

    client->SetNumericOption(450);
    client->SetSwitchOption(true);
    QVERIFY(WaitUntil([&] { return client->NumericOption() == 450 && client->SwitchOption(); }, 2s));
    QVERIFY(host.WaitFor("numeric_option", [](const QJsonObject& e) { return e["value"] == 450; }));
    QVERIFY(Dispose(*client));
  }

  // The set-up overrides the host's own numeric option only when the application set
  // one: 0 ("automatic") is a choice like any other, never setting it is none.
  void TheSetUpLeavesAnUnsetNumericOptionToTheHost_data() {
    QTest::addColumn<int>("chosen");  // -1: never set
    QTest::addColumn<int>("inForce");
    QTest::newRow("never set") << -1 << 300;
    QTest::newRow("set") << 450 << 450;
    QTest::newRow("set to automatic") << 0 << 0;
  }
  void TheSetUpLeavesAnUnsetNumericOptionToTheHost() {
    QFETCH(int, chosen);
    QFETCH(int, inForce);
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--no-audio", "--numeric-option", "300"}));
    auto client = Connect(host);
    if (chosen >= 0) client->SetNumericOption(static_cast<std::uint16_t>(chosen));
    SessionRecorder rec(*client);
    QVERIFY(host.WaitFor("auth_ok"));
    const auto setup = host.Events("auth_ok").front();
    QCOMPARE(setup["numeric_option_asked"].isNull(), chosen < 0);
    if (chosen >= 0) QCOMPARE(setup["numeric_option_asked"].toInt(), chosen);
    QCOMPARE(setup["numeric_option"].toInt(), inForce);
    // The host reports the value it runs with back to the client.
    QVERIFY(rec.WaitForState(SessionClient::StateWaitingForVideo, 5s));
    QVERIFY(WaitUntil([&] { return client->NumericOptionAdjustable(); }, 2s));
    QCOMPARE(int(client->NumericOption()), inForce);
    QVERIFY(host.Events("numeric_option").isEmpty());
    QVERIFY(Dispose(*client));
  }

  // Told one line a packet (as the tests have it) or one line a second (as a person does).
  void MicrophonePacketsDecodeAtTheHost_data() {
    QTest::addColumn<QString>("lines");
    QTest::newRow("a line a packet") << "packets";
    QTest::newRow("a line a second") << "summary";
  }
  void MicrophonePacketsDecodeAtTheHost() {
    QFETCH(QString, lines);
    const bool each = lines == "packets";
    const QString kind = each ? "mic" : "mic_summary";
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--no-audio", "--mic-lines", lines}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateWaitingForVideo, 5s));
    QVERIFY(WaitUntil([&] { return client->HostAcceptsMicrophone(); }, 2s));
    AudioUplink uplink([] { return std::make_unique<ToneCapture>(480); },
                       [&client](const QByteArray& packet) { client->SendMicrophonePacket(packet); },
                       [] { return std::make_unique<OpusTestEncoder>(); });
    uplink.SetEnabled(true);
    const auto decoded = [&] {
      int n = 0;
      for (const auto& e : host.Events(kind)) n += each ? 1 : e["packets"].toInt();
      return n;
    };
    QVERIFY(WaitUntil([&] { return decoded() >= 10; }, 5s));
    uplink.SetEnabled(false);
    const auto packets = host.Events(kind);
    for (const auto& p : packets) QCOMPARE(p["samples"].toInt(), 960 * (each ? 1 : p["packets"].toInt()));
    QVERIFY(host.Events(each ? "mic_summary" : "mic").isEmpty());
    // The tone survives the round trip (0.3 peak: about 0.21 RMS).
    QVERIFY(packets.back()["rms"].toDouble() > 0.1);
    uplink.Dispose();
    QVERIFY(Dispose(*client));
  }

  void AVanishedHostEndsTheSession_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("byHost");  // the reason is the host's own
    QTest::newRow("killed") << "kill" << 12 << false;
    QTest::newRow("link dropped") << "--drop-after" << 12 << false;
    QTest::newRow("goes silent") << "--stall-after" << 5 << false;
    QTest::newRow("closes") << "--close-after" << 2 << true;
  }
  void AVanishedHostEndsTheSession() {
    QFETCH(QString, how);
    QFETCH(int, reason);
    QFETCH(bool, byHost);
    TestHostProcess host;
    QStringList args{"--size", "160x120"};
    if (how != "kill") args << how << "300";
    QVERIFY(host.Start(kSecret, args));
    ManualClock sessionClock;
    auto client = Connect(host, kSecret, QString("saved-value"), sessionClock);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    if (how == "kill") host.Kill();
    if (how == "--stall-after") {
      QVERIFY(host.WaitFor("fault_stall"));
      // The limit is two steps: silent for more than one shows the stall, for more than
      // two ends the session. The first step may still go to frames on their way.
      const int steps = rec.StepUntil(
          sessionClock, [&] { return client->ConnectionState() == SessionClient::StateEnded; }, 6);
      QVERIFY2(steps == 3 || steps == 4, qPrintable(QString::number(steps)));
    } else {
      // A lost or closed connection ends at once: the session's clock never moves here.
      QVERIFY(rec.WaitForState(SessionClient::StateEnded, 4s));
    }
    QCOMPARE(client->StateDetailNumber(), reason);
    QCOMPARE(client->CloseSentByHost(), byHost);
    QCOMPARE(rec.closed.load(), 0);
    if (how == "--stall-after") {
      const auto states = rec.States();
      QVERIFY(std::find(states.begin(), states.end(), SessionClient::StateStalled) != states.end());
    }
    const auto errors = rec.Locked<int>([&] {
      return int(std::count_if(rec.statuses.begin(), rec.statuses.end(), [](const auto& s) { return s.Level >= 2; }));
    });
    QVERIFY(errors >= 1);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Dispose(*client, 2s));
    QVERIFY(clock.elapsed() < 2000);
  }

  void AMalformedMessageEndsTheSessionCleanly_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("reason");
    for (const char* kind :
         {"unknown-type", "oversize", "truncated", "bad-utf8", "zero-size", "foreign-codec", "handshake-again",
          "oversize-picture", "resized-picture", "decoy-picture", "unreadable-picture"}) {
      QTest::newRow(kind) << kind << 4;
    }
    QTest::newRow("flood") << "flood" << 6;
  }
  void AMalformedMessageEndsTheSessionCleanly() {
    QFETCH(QString, kind);
    QFETCH(int, reason);
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--malformed-after", "200", "--malformed", kind}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client->StateDetailNumber(), reason);
    QVERIFY(client->StateDetailAvailable());
    QVERIFY(!client->CloseSentByHost());  // found here, not the host's word
    // The client tells the host why before it closes.
    QVERIFY(host.WaitFor(
                "client_close", [&](const QJsonObject& e) { return e["reason"].toInt() == reason; }, 2s) ||
            host.WaitFor("disconnected", {}, 2s));
    QCOMPARE(rec.closed.load(), 0);
    QVERIFY(Dispose(*client));
  }

  void ADecodedPictureOfAnotherSizeEndsTheSessionBeforeTheUiSeesIt() {
    const auto counters = media_.video;
    ClientPlatformHooks::VideoDecoderFactory = [counters](const std::string& codec, media::PictureSize) {
      // Unbounded, so that the picture of another size is decoded and the check after decoding is what ends.
      return std::make_unique<FullSizeDecoder>(std::make_unique<FfmpegVideoDecoder>(codec, counters), 4);
    };
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateEnded, 5s));
    QCOMPARE(client->StateDetailNumber(), 4);
    QVERIFY(media_.video->frames.load() >= 1);                      // it was decoded...
    QVERIFY(rec.Locked<bool>([&] { return rec.frames.empty(); }));  // ...and never handed on
    QVERIFY(Dispose(*client));
  }

  void RepeatedMediaErrorsAreLoggedSparingly() {
    struct Capture {
      std::mutex mutex;
      QStringList lines;
    } capture;
    brennix_log_set_sink(
        [](void* self, int, const char*, const char* text) {
          auto* c = static_cast<Capture*>(self);
          std::lock_guard lock(c->mutex);
          if (std::strstr(text, "audio packet could not be decoded")) c->lines << QString::fromUtf8(text);
        },
        &capture);
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--no-video", "--malformed-after", "300", "--malformed", "bad-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(host.WaitFor("fault_malformed"));
    QVERIFY(WaitUntil([&] { return media_.audio->started.load() > 0; }, 3s));
    QTest::qWait(300);  // what the host's 150 bad packets would have written by now
    QVERIFY(client->ConnectionState() != SessionClient::StateEnded);  // bad audio is no reason to end
    QVERIFY(Dispose(*client));
    brennix_log_set_sink(nullptr, nullptr);
    std::lock_guard lock(capture.mutex);
    // One line for the burst, not one per packet.
    QCOMPARE(capture.lines.size(), 1);

    // The next line comes after the interval and tells how many were held back.
    ManualClock clock;
    LogThrottle throttle(5000, clock);
    std::int64_t held = -1;
    QVERIFY(throttle.Allow(held));
    QCOMPARE(held, 0);
    for (int i = 0; i < 1089; ++i) {
      clock.Advance(5);
      if (throttle.Allow(held)) QCOMPARE(held, 999);
    }
    clock.Advance(5000);
    QVERIFY(throttle.Allow(held));
    QCOMPARE(held, 89);
  }

  void ALongNonAsciiDeviceNameConnects() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio"}));
    // 43 three-byte characters: 129 bytes, one over the cap, so the cut falls inside one.
    const QString name = QString(43, QChar(0x20AC));
    const QString value = QString(200, QChar(0x00E9));  // 400 bytes, over its 256
    // By name rather than by number: the host's name is resolved off the client's thread.
    SessionClient client(QStringLiteral("http://localhost:%1/#direct").arg(host.Port()), kCode, SecretHolder{kSecret},
                         name, value);
    SessionRecorder rec(client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(host.WaitFor("auth_ok"));
    const auto setup = host.Events("auth_ok").front();
    QCOMPARE(setup["device"].toString(), QString(42, QChar(0x20AC)));
    QCOMPARE(setup["host_value"].toString(), QString(128, QChar(0x00E9)));
    QVERIFY(Dispose(client));
  }

  // The codec the host state reports is the one decoded: asked for at the set-up or
  // during the session, in any spelling, or left to the host ("auto", or a codec it lacks).
  void TheHostEncodesTheCodecItReports_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("switchTo");  // asked during the session (empty: nothing)
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<QString>("reported");
    QTest::newRow("h264 at the set-up") << "h264"
                                        << ""
                                        << "h264"
                                        << "h264";
    QTest::newRow("another spelling") << "H.264"
                                      << ""
                                      << "h264"
                                      << "h264";
    QTest::newRow("auto") << "auto"
                          << ""
                          << "hevc"
                          << "auto";
    QTest::newRow("a codec the host lacks") << "av1"
                                            << ""
                                            << "hevc"
                                            << "hevc";
    QTest::newRow("h264 during the session") << "auto"
                                             << "h264"
                                             << "h264"
                                             << "h264";
    QTest::newRow("back to auto") << "h264"
                                  << "auto"
                                  << "hevc"
                                  << "auto";
  }
  void TheHostEncodesTheCodecItReports() {
    QFETCH(QString, asked);
    QFETCH(QString, switchTo);
    QFETCH(QString, decoded);
    QFETCH(QString, reported);
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio"}));
    auto client = Connect(host);
    QVERIFY(client->SetOptionCode(asked));
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    if (!switchTo.isEmpty()) {
      QVERIFY(client->SetOptionCode(switchTo));
      QVERIFY(host.WaitForCount("video_format", 2));
    }
    const int before = media_.video->frames.load();
    QVERIFY(WaitUntil([&] { return media_.video->frames.load() >= before + 3; }, 5s));
    QVERIFY(WaitUntil([&] { return client->HostState() && client->HostState()->OptionCode == reported; }, 3s));
    {
      std::lock_guard lock(media_.video->mutex);
      QCOMPARE(QString::fromStdString(media_.video->codecs.back()), decoded);
    }
    QCOMPARE(host.Events("video_format").back()["codec"].toString(), decoded);
    QVERIFY(Dispose(*client));
  }

  // A name whose lookup hangs (a DNS server that never answers) holds up neither a
  // literal address, which is never looked up, nor the next session's own lookup.
  void AHungLookupHoldsUpNoOtherSession() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio"}));
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const auto looked = std::make_shared<std::atomic<int>>(0);
    NameResolver::SetResolveForTesting([released, looked](const std::string& name, std::uint16_t port) {
      ++*looked;
      if (name == "hung.invalid") released.wait();
      auto here = NameResolver::Start("127.0.0.1", port);  // every name stands for this machine
      return here->WaitMs(0) ? here->Addresses() : std::vector<ResolvedAddress>{};
    });
    const auto restore = qScopeGuard([&] {
      release.set_value();
      NameResolver::SetResolveForTesting({});
    });
    const auto address = [&](const char* name) {
      return QStringLiteral("http://%1:%2/#direct").arg(name).arg(host.Port());
    };
    SessionClient hung(address("hung.invalid"), kCode, SecretHolder{kSecret}, "dev", std::nullopt);
    QVERIFY(WaitUntil([&] { return looked->load() == 1; }, 5s));
    QVERIFY(Dispose(hung));
    int sessions = 0;
    for (const char* name : {"127.0.0.1", "second.invalid"}) {
      SessionClient client(address(name), kCode, SecretHolder{kSecret}, "dev", std::nullopt);
      SessionRecorder rec(client);
      QVERIFY2(rec.WaitForState(SessionClient::StateStreaming, 5s), name);
      QVERIFY(Dispose(client));
      QVERIFY(host.WaitForCount("disconnected", ++sessions));
    }
    QCOMPARE(looked->load(), 2);  // the two names; the literal address went by
  }

  void AHostThatTricklesBytesStallsAndEnds() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio", "--trickle-after", "300"}));
    ManualClock sessionClock;
    auto client = Connect(host, kSecret, QString("saved-value"), sessionClock);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(host.WaitFor("fault_trickle"));
    // A byte every 200 ms is no frame: the session stalls, then ends as inactive once
    // the session's clock passes the limit (two steps; the first may go to frames on
    // their way).
    const int steps = rec.StepUntil(
        sessionClock, [&] { return client->ConnectionState() == SessionClient::StateEnded; }, 6);
    QVERIFY2(steps == 3 || steps == 4, qPrintable(QString::number(steps)));
    QCOMPARE(client->StateDetailNumber(), 5);
    const auto states = rec.States();
    QVERIFY(std::find(states.begin(), states.end(), SessionClient::StateStalled) != states.end());
    QVERIFY(Dispose(*client));
  }

  void TheSendBacklogIsBoundedAgainstAHostThatStopsReading_data() {
    QTest::addColumn<bool>("slice");
    QTest::newRow("stops reading") << false;
    // Once input stops, the backlog dips below the cap when the host's kernel takes a
    // last slice; the host still reads nothing.
    QTest::newRow("takes a last slice") << true;
  }
  void TheSendBacklogIsBoundedAgainstAHostThatStopsReading() {
    QFETCH(bool, slice);
    TestHostProcess host;
    QStringList args{"--size", "160x120", "--no-audio", "--stop-reading-after", "200"};
    if (slice)
      args << "--read-slice-after"
           << "700";
    QVERIFY(host.Start(kSecret, args));
    ManualClock sessionClock;
    auto client = Connect(host, kSecret, QString("saved-value"), sessionClock);
    SessionRecorder rec(*client);
    QVERIFY(rec.WaitForState(SessionClient::StateStreaming, 5s));
    QVERIFY(host.WaitFor("fault_stop_reading"));
    // Far more than the kernel's buffers and our cap hold together; the host keeps
    // sending, so only the backlog can tell that it stopped reading. With the slice
    // the input stops at the cap, before the host takes it.
    const QString kilobyte(1024, QChar('k'));
    const auto sending = [&] {
      const auto state = client->ConnectionState();
      return state != SessionClient::StateEnded && !(slice && state == SessionClient::StateStalled);
    };
    for (int i = 0; i < 48 * 1024 && sending(); ++i) {
      client->SendText(kilobyte);
      if (i % 1024 == 0) QCoreApplication::processEvents();
    }
    if (slice) QVERIFY(host.WaitFor("fault_read_slice"));
    // The host still sends, so only the backlog (stuck for half the limit) or the
    // unanswered pings (the whole limit) can end it, by the session's clock.
    QVERIFY(rec.StepUntil(
                sessionClock, [&] { return client->ConnectionState() == SessionClient::StateEnded; },
                static_cast<int>(ClientPlatformHooks::InactivityLimitMs * 2 / 1000 + 3)) > 0);
    QCOMPARE(client->StateDetailNumber(), 5);
    QCOMPARE(rec.closed.load(), 0);
    QVERIFY(Dispose(*client));
  }

  void ANotifiedSurfaceRebuildsTheDecoderFromAKeyFrame() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "160x120", "--no-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(WaitUntil([&] { return media_.video->frames.load() >= 3; }, 5s));
    const int made = media_.video->decodersMade.load();
    client->NotifyVideoSurfaceChanged();
    QVERIFY(host.WaitFor("keyframe_request"));
    QVERIFY(WaitUntil([&] { return media_.video->decodersMade.load() == made + 1; }, 2s));
    const int frames = media_.video->frames.load();
    QVERIFY(WaitUntil([&] { return media_.video->frames.load() > frames + 3; }, 3s));
    QVERIFY(Dispose(*client));
  }

  // The page asks for pictures at the size it shows them: the client hands them
  // sampled down to it, each side no larger than the stream's, and the frame keeps
  // the stream's size; asking for nothing brings the stream's size back.
  void PicturesComeAtTheSizeTheApplicationShowsThem() {
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "320x240", "--fps", "60", "--no-audio"}));
    auto client = Connect(host);
    SessionRecorder rec(*client);
    QVERIFY(FrameOfSize(rec, QSize(320, 240)));
    struct Step {
      QSize asked, handed;
    };
    const Step steps[] = {
        {{160, 120}, {160, 120}}, {{200, 100}, {200, 100}},  // stretched: each side its own
        {{640, 480}, {320, 240}},                            // never larger than the stream
        {{400, 180}, {320, 180}}, {{0, 0}, {320, 240}},
    };
    for (const Step& step : steps) {
      client->SetVideoPictureSize(step.asked.width(), step.asked.height());
      const auto frame = FrameOfSize(rec, step.handed);
      QVERIFY2(frame,
               qPrintable(QStringLiteral("no %1 x %2 picture").arg(step.handed.width()).arg(step.handed.height())));
      QCOMPARE(QSize(frame->Width, frame->Height), QSize(320, 240));
      // The test pattern, not a blank: the picture was sampled, every pixel written.
      const VideoBitmap& bitmap = *frame->Image;
      int bright = 0;
      for (std::size_t i = 0; i < bitmap.SizeBytes(); i += 4) bright += bitmap.Data()[i] > 100;
      QVERIFY(bright > bitmap.Width() * bitmap.Height() / 20);
      QCOMPARE(bitmap.Data()[bitmap.SizeBytes() - 1], std::uint8_t(255));
    }
    QVERIFY(Dispose(*client));
  }

  void ADecoderThatCannotSampleHandsTheStreamsSize() {
    auto made = ClientPlatformHooks::VideoDecoderFactory;
    ClientPlatformHooks::VideoDecoderFactory =
        [made](const std::string& codec, media::PictureSize announced) -> std::unique_ptr<media::IVideoDecoder> {
      return std::make_unique<FullSizeDecoder>(made(codec, announced));
    };
    TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "320x240", "--no-audio"}));
    auto client = Connect(host);
    client->SetVideoPictureSize(160, 120);
    SessionRecorder rec(*client);
    QVERIFY(WaitUntil([&] { return rec.Locked<bool>([&] { return rec.frames.size() >= 5; }); }, 5s));
    const auto frames = rec.Locked<std::vector<VideoFrame>>([&] { return rec.frames; });
    for (const VideoFrame& frame : frames)
      QCOMPARE(QSize(frame.Image->Width(), frame.Image->Height()), QSize(320, 240));
    // One bitmap, refilled in place: falling back allocates no bitmap per picture.
    QCOMPARE(frames.back().Image.get(), frames[1].Image.get());
    QVERIFY(Dispose(*client));
  }
};

QTEST_GUILESS_MAIN(SessionClientTests)
#include "SessionClientTests.moc"
