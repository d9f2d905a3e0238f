#include <QTest>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "brennix/core/AudioPlaybackBuffer.h"

using namespace brennix::core;

namespace {
constexpr int Frame = AudioPlaybackBuffer::SamplesPerFrame;

// Samples numbered from `first` so order and loss are visible.
std::vector<float> Ramp(int count, int first) {
  std::vector<float> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), static_cast<float>(first));
  return v;
}
}  // namespace

class AudioPlaybackBufferTests : public QObject {
  Q_OBJECT

 private slots:
  void readFillsTheWholeDestination_data() {
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("fromQueue");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("half a frame") << 960 << 960;
    QTest::newRow("exactly a frame") << Frame << Frame;
    QTest::newRow("a frame and a half") << Frame + 960 << Frame;
  }
  void readFillsTheWholeDestination() {
    QFETCH(int, queued);
    QFETCH(int, fromQueue);
    AudioPlaybackBuffer buffer;
    buffer.Write(Ramp(queued, 1));
    std::vector<float> out(Frame, -7.0f);  // stale content must not survive
    QCOMPARE(buffer.Read(out), fromQueue);
    for (int i = 0; i < Frame; ++i) QCOMPARE(out[static_cast<std::size_t>(i)], i < fromQueue ? float(i + 1) : 0.0f);
    QCOMPARE(buffer.QueuedSamples(), queued - fromQueue);
  }

  void queuedFramesCountDown() {
    AudioPlaybackBuffer buffer;
    for (int i = 0; i < 3; ++i) buffer.Write(Ramp(Frame, i * Frame));
    QCOMPARE(buffer.QueuedFrames(), 3);
    std::vector<float> out(Frame);
    buffer.Read(out);
    QCOMPARE(buffer.QueuedFrames(), 2);
    QCOMPARE(out.front(), 0.0f);
    // Reads continue in arrival order across writes of any size.
    buffer.Write(Ramp(10, 100000));
    QCOMPARE(buffer.QueuedFrames(), 3);  // a partial frame counts as waiting
    buffer.Read(out);
    buffer.Read(out);
    QCOMPARE(out.back(), float(3 * Frame - 1));
    QCOMPARE(buffer.Read(out), 10);
    QCOMPARE(out[9], 100009.0f);
    QCOMPARE(buffer.QueuedFrames(), 0);
  }

  void overflowDropsOldestWholeFrames() {
    AudioPlaybackBuffer buffer(3);
    for (int i = 0; i < 5; ++i) buffer.Write(Ramp(Frame, i * Frame));
    QCOMPARE(buffer.QueuedFrames(), 3);
    AudioBufferStatistics stats = buffer.Statistics();
    QCOMPARE(stats.DroppedFrames, std::int64_t{2});
    QCOMPARE(stats.WrittenFrames, std::int64_t{5});
    std::vector<float> out(Frame);
    buffer.Read(out);
    QCOMPARE(out.front(), float(2 * Frame));  // the newest three survive, in order

    // One write larger than the whole capacity keeps its newest part only.
    buffer.Write(Ramp(4 * Frame, 0));
    QCOMPARE(buffer.QueuedFrames(), 3);
    buffer.Read(out);
    QCOMPARE(out.front(), float(Frame));
    QCOMPARE(buffer.Statistics().DroppedFrames, std::int64_t{2 + 3});  // two queued, one written
  }

  void oddSampleNeverSwapsChannels() {
    AudioPlaybackBuffer buffer;
    buffer.Write(Ramp(3, 1));  // the unpaired third sample is ignored
    buffer.Write(Ramp(2, 10));
    std::vector<float> out(4);
    QCOMPARE(buffer.Read(out), 4);
    QCOMPARE(out, (std::vector<float>{1, 2, 10, 11}));
  }

  void underrunsAreCounted() {
    AudioPlaybackBuffer buffer;
    std::vector<float> out(Frame);
    buffer.Read(out);
    buffer.Write(Ramp(Frame, 0));
    buffer.Read(out);
    QCOMPARE(buffer.Statistics().UnderrunReads, std::int64_t{1});
    buffer.Write(Ramp(8, 0));
    buffer.Clear();
    QCOMPARE(buffer.QueuedFrames(), 0);
  }

  // Writer and reader on their own threads: every sample arrives once, in order,
  // or is counted as dropped; a read never blocks for data.
  void concurrentWriterAndReader() {
    AudioPlaybackBuffer buffer(4);
    constexpr int Frames = 400;
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < Frames; ++i) {
        buffer.Write(Ramp(Frame, i * Frame));
        if (i % 8 == 0) std::this_thread::yield();
      }
      done = true;
    });
    std::vector<float> out(Frame);
    float last = -1;
    bool ordered = true;
    std::int64_t received = 0;
    for (;;) {
      const bool finished = done.load();
      const int got = buffer.Read(out);
      for (int i = 0; i < got; ++i) {
        ordered = ordered && out[static_cast<std::size_t>(i)] > last;
        last = out[static_cast<std::size_t>(i)];
      }
      received += got;
      (void)buffer.QueuedFrames();
      (void)buffer.Statistics();
      if (finished && got == 0) break;
    }
    writer.join();
    QVERIFY(ordered);
    QCOMPARE(last, float(Frames * Frame - 1));  // the newest audio is never the one dropped
    const std::int64_t dropped = buffer.Statistics().DroppedFrames * Frame;
    QCOMPARE(received + dropped, std::int64_t{Frames} * Frame);
  }
};

QTEST_GUILESS_MAIN(AudioPlaybackBufferTests)
#include "AudioPlaybackBufferTests.moc"
