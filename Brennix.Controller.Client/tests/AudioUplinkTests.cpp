// The microphone uplink: start and stop rules, mono-to-stereo framing, failures.
#include <QtTest>

#include <atomic>

#include "brennix/client/AudioUplink.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/LinkQuality.h"

using namespace brennix::client;

Q_DECLARE_METATYPE(brennix::client::ClientTuning)

namespace {
struct Script {
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> capturesMade{0};
  std::atomic<int> encodersMade{0};
  IAudioCapture::FrameSink frames;
  IAudioCapture::ErrorSink errors;
  std::vector<std::vector<float>> blocks;  // what the encoder saw
  bool failCapture = false;
  int failEncodeFrom = -1;  // the encoder throws from this block on
};

// Delivers nothing by itself: the test pushes samples through the sink it kept.
class ScriptedCapture : public IAudioCapture {
 public:
  explicit ScriptedCapture(Script& s) : s_(s) { s_.capturesMade++; }
  void Start(FrameSink frames, ErrorSink errors) override {
    if (!frames || !errors) throw std::invalid_argument("sinks");
    s_.starts++;
    s_.frames = std::move(frames);
    s_.errors = std::move(errors);
    if (s_.failCapture) s_.errors("no permission to record");
  }
  void Stop() override { s_.stops++; }

 private:
  Script& s_;
};

class RecordingEncoder : public IAudioEncoder {
 public:
  explicit RecordingEncoder(Script& s) : s_(s) { s_.encodersMade++; }
  std::vector<QByteArray> Encode(std::span<const float> samples) override {
    if (samples.size() != 1920) throw std::invalid_argument("not 20 ms of stereo");
    if (s_.failEncodeFrom >= 0 && int(s_.blocks.size()) >= s_.failEncodeFrom) throw std::runtime_error("encoder broke");
    s_.blocks.emplace_back(samples.begin(), samples.end());
    return {QByteArray::number(static_cast<int>(s_.blocks.size()))};
  }

 private:
  Script& s_;
};
}  // namespace

class AudioUplinkTests : public QObject {
  Q_OBJECT
 private slots:
  void StartsOnceStopsHarmlesslyAndFramesMonoAsStereo() {
    Script s;
    QList<QByteArray> sent;
    AudioUplink uplink([&] { return std::make_unique<ScriptedCapture>(s); },
                       [&](const QByteArray& p) { sent.push_back(p); },
                       [&] { return std::make_unique<RecordingEncoder>(s); });
    uplink.SetEnabled(false);  // before any start: nothing happens
    QCOMPARE(s.capturesMade.load(), 0);
    uplink.SetEnabled(true);
    uplink.SetEnabled(true);
    QCOMPARE(s.starts.load(), 1);

    // 3 reads of 700 mono samples = 2100 samples: two whole 20 ms blocks.
    std::vector<float> read(700);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 700; ++k) read[k] = static_cast<float>(i * 700 + k);
      s.frames(read);
    }
    QCOMPARE(int(s.blocks.size()), 2);
    QCOMPARE(sent, (QList<QByteArray>{"1", "2"}));
    // Each mono sample lands on both channels, in order, across read boundaries.
    const auto& second = s.blocks[1];
    for (int i = 0; i < 960; ++i) {
      QCOMPARE(second[2 * i], static_cast<float>(960 + i));
      QCOMPARE(second[2 * i + 1], static_cast<float>(960 + i));
    }
    uplink.SetEnabled(false);
    uplink.SetEnabled(false);
    QCOMPARE(s.stops.load(), 1);
    uplink.SetEnabled(true);  // again: the same capture and encoder
    QCOMPARE(s.starts.load(), 2);
    QCOMPARE(s.capturesMade.load(), 1);
    QCOMPARE(s.encodersMade.load(), 1);
    uplink.Dispose();
    uplink.Dispose();
    uplink.SetEnabled(true);  // disposed: ignored
    QCOMPARE(s.starts.load(), 2);
  }

  void FailuresReachTheHandlerWhicheverWayTheyCome() {
    Script s;
    s.failCapture = true;
    QStringList failures;
    AudioUplink uplink([&] { return std::make_unique<ScriptedCapture>(s); }, [](const QByteArray&) {},
                       [&] { return std::make_unique<RecordingEncoder>(s); });
    // The handler disables the uplink from inside the failure, as the page does.
    uplink.Failed.Add([&](const QString& m) {
      failures << m;
      uplink.SetEnabled(false);
    });
    uplink.SetEnabled(true);
    QCOMPARE(failures, QStringList{"no permission to record"});
    QVERIFY(!uplink.IsEnabled());
    QCOMPARE(s.stops.load(), 1);
    // A late error of the stopped run is not raised again.
    s.errors("device gone");
    QCOMPARE(failures.size(), 1);

    AudioUplink noEncoder([&] { return std::make_unique<ScriptedCapture>(s); }, [](const QByteArray&) {},
                          []() -> std::unique_ptr<IAudioEncoder> { throw std::runtime_error("no Opus encoder"); });
    QStringList other;
    noEncoder.Failed.Add([&](const QString& m) { other << m; });
    noEncoder.SetEnabled(true);
    QCOMPARE(other, QStringList{"no Opus encoder"});
    QVERIFY(!noEncoder.IsEnabled());
  }

  // The page only posts the failure to its own thread: until it disables the
  // uplink, the capture keeps delivering, and nothing more may be sent or raised.
  void TheFirstFailureStopsTheRun() {
    Script s;
    s.failEncodeFrom = 1;
    QList<QByteArray> sent;
    QStringList failures;
    AudioUplink uplink([&] { return std::make_unique<ScriptedCapture>(s); },
                       [&](const QByteArray& p) { sent.push_back(p); },
                       [&] { return std::make_unique<RecordingEncoder>(s); });
    uplink.Failed.Add([&](const QString& m) { failures << m; });
    uplink.SetEnabled(true);
    const std::vector<float> block(960, 0.5f);
    for (int i = 0; i < 5; ++i) s.frames(block);
    s.errors("device gone");
    QCOMPARE(failures, QStringList{"encoder broke"});
    QCOMPARE(sent, QList<QByteArray>{"1"});
    QVERIFY(!uplink.IsEnabled());
    QCOMPARE(s.stops.load(), 0);

    uplink.SetEnabled(false);  // what the page does next: the capture stops
    QCOMPARE(s.stops.load(), 1);
    uplink.SetEnabled(false);
    QCOMPARE(s.stops.load(), 1);

    // A later wish of the user starts a fresh run; enabling straight after a
    // failure ends the failed run first.
    s.failEncodeFrom = -1;
    uplink.SetEnabled(true);
    QVERIFY(uplink.IsEnabled());
    s.frames(block);
    QCOMPARE(sent.size(), 2);
    s.failEncodeFrom = 0;
    s.frames(block);
    QCOMPARE(failures.size(), 2);
    uplink.SetEnabled(true);
    QCOMPARE(s.stops.load(), 2);
    QCOMPARE(s.starts.load(), 3);
    QVERIFY(uplink.IsEnabled());
  }

  void LinkLevelsAndText_data() {
    QTest::addColumn<qint64>("rttUs");
    QTest::addColumn<int>("level");
    QTest::newRow("not measured") << qint64(-1) << 1;
    QTest::newRow("loopback") << qint64(300) << 3;
    QTest::newRow("just under 40 ms") << qint64(39'999) << 3;
    QTest::newRow("40 ms") << qint64(40'000) << 2;
    QTest::newRow("150 ms") << qint64(150'000) << 1;
  }
  void LinkLevelsAndText() {
    QFETCH(qint64, rttUs);
    QFETCH(int, level);
    QCOMPARE(LinkQuality::GetLevel({rttUs, 0}), level);
    const QString text = LinkQuality::Describe("direct 127.0.0.1:26997", {rttUs, 2'500'000}, {3}, true);
    QVERIFY(text.startsWith("direct 127.0.0.1:26997"));
    QVERIFY(text.contains("20.0 Mbit/s"));
    QVERIFY(text.contains("3 dropped"));
    QCOMPARE(LinkQuality::Describe({}, {}, {}, false), QString("via server"));
  }

  void TuningIsBoundedBeforeUse_data() {
    QTest::addColumn<ClientTuning>("installed");
    QTest::addColumn<ClientTuning>("used");
    QTest::newRow("default") << ClientTuning{2, 4, 4} << ClientTuning{2, 4, 4};
    QTest::newRow("all equal") << ClientTuning{1, 1, 1} << ClientTuning{1, 1, 1};
    QTest::newRow("second below first") << ClientTuning{3, 2, 9} << ClientTuning{2, 4, 4};
    QTest::newRow("first below 1") << ClientTuning{0, 1, 1} << ClientTuning{2, 4, 4};
    QTest::newRow("huge values capped") << ClientTuning{2, 1'000'000, 70} << ClientTuning{2, 64, 64};
  }
  void TuningIsBoundedBeforeUse() {
    QFETCH(ClientTuning, installed);
    QFETCH(ClientTuning, used);
    QCOMPARE(installed.Bounded(), used);
  }

  void CodecKinds() {
    QCOMPARE(ClientPlatformHooks::GetVideoCodecKind("h264"), 0);
    QCOMPARE(ClientPlatformHooks::GetVideoCodecKind("hevc"), 1);
    QCOMPARE(ClientPlatformHooks::GetVideoCodecKind("av1"), 2);
    QCOMPARE(ClientPlatformHooks::GetVideoCodecKind("HEVC"), 0);  // exact comparison
    QCOMPARE(ClientPlatformHooks::GetVideoCodecKind(""), 0);
  }
};

QTEST_GUILESS_MAIN(AudioUplinkTests)
#include "AudioUplinkTests.moc"
