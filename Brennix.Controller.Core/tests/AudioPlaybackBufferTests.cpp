#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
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

  // A writer and a reader at one pace with one frame in flight; a reader stall of
  // `burst` frames piles audio up. Bounded, the queue comes back to one frame within
  // a window and a frame per read, what went is counted, and what plays stays in
  // order with the newest audio kept; a queue that never had a frame to spare loses
  // nothing.
  void latencyComesBackAfterABurst_data() {
    QTest::addColumn<int>("burst");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("dropped");
    QTest::newRow("steady") << 0 << true << 0;
    QTest::newRow("one frame of cushion") << 1 << true << 1;
    QTest::newRow("a burst of six") << 6 << true << 6;
    QTest::newRow("a burst of six, only the capacity") << 6 << false << 0;
  }
  void latencyComesBackAfterABurst() {
    QFETCH(int, burst);
    QFETCH(bool, bound);
    QFETCH(int, dropped);
    AudioPlaybackBuffer buffer(10);
    buffer.SetLatencyBound(bound);
    int next = 0;
    const auto write = [&] {
      buffer.Write(Ramp(Frame, next));
      next += Frame;
    };
    std::vector<float> out(Frame);
    float last = -1;
    bool ordered = true;
    const auto read = [&] {
      QCOMPARE(buffer.Read(out), Frame);
      for (float v : out) {
        ordered = ordered && v > last;
        last = v;
      }
    };
    for (int i = 0; i < 20; ++i) {
      write();
      read();
    }
    for (int i = 0; i < burst; ++i) write();
    int readsUntilBack = -1;
    for (int i = 0; i < 40; ++i) {
      write();
      read();
      if (readsUntilBack < 0 && buffer.QueuedFrames() == 0) readsUntilBack = i + 1;
    }
    QVERIFY(ordered);
    QCOMPARE(last, float(next - 1 - (bound ? 0 : burst * Frame)));  // unbounded, the burst is still queued
    QCOMPARE(buffer.Statistics().DroppedFrames, std::int64_t{dropped});
    QCOMPARE(buffer.Statistics().UnderrunReads, std::int64_t{0});
    if (bound) {
      QVERIFY2(readsUntilBack >= 1 && readsUntilBack <= AudioPlaybackBuffer::TrimWindowReads + burst,
               qPrintable(QString::number(readsUntilBack)));
    } else {
      QCOMPARE(buffer.QueuedFrames(), burst);
    }
  }

  // The cut fades from the audio that was due into the audio after it: a slow ramp
  // (the same in both channels) shows no step where a frame went.
  void aDroppedFrameIsCrossfaded() {
    constexpr float Slope = 1e-5f;  // per stereo pair: a cut without a fade steps by 960 of these
    AudioPlaybackBuffer buffer(20);
    std::vector<float> frame(Frame);
    int pair = 0;
    for (int f = 0; f < AudioPlaybackBuffer::TrimWindowReads + 2; ++f) {
      for (int i = 0; i < Frame; i += 2, ++pair)
        frame[std::size_t(i)] = frame[std::size_t(i) + 1] = float(pair) * Slope;
      buffer.Write(frame);
    }
    std::vector<float> out(Frame);
    std::vector<float> played;
    while (buffer.QueuedFrames() > 0) {
      buffer.Read(out);
      played.insert(played.end(), out.begin(), out.end());
    }
    QVERIFY(buffer.Statistics().DroppedFrames >= 1);
    float largestStep = 0;
    for (std::size_t i = 2; i < played.size(); ++i)
      largestStep = std::max(largestStep, std::abs(played[i] - played[i - 2]));
    QVERIFY2(largestStep < 20 * Slope, qPrintable(QString::number(double(largestStep / Slope))));
  }

  // Packets every 20 ms, reads every 20 ms on the test's clock, `offset` ms after
  // each arrival. Audio that waits most of a frame asks for a lead that brings
  // the wait under the margin; once the player has played it (its reads come
  // later), the frame left to spare goes and nothing more is asked.
  void leadPutsTheReadsJustAfterTheArrivals_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("leadMs");
    QTest::newRow("reads just before the packets")
        << 19 << AudioPlaybackBuffer::FrameMs + AudioPlaybackBuffer::LeadMarginMs - 19;
    QTest::newRow("reads half a frame after")
        << 10 << AudioPlaybackBuffer::FrameMs + AudioPlaybackBuffer::LeadMarginMs - 10;
    QTest::newRow("reads just after the packets") << 2 << 0;
  }
  void leadPutsTheReadsJustAfterTheArrivals() {
    QFETCH(int, offset);
    QFETCH(int, leadMs);
    constexpr std::int64_t Ms = 1'000'000;
    AudioPlaybackBuffer buffer(10);
    std::vector<float> out(Frame);
    std::int64_t writeAt = 1000 * Ms, readAt = writeAt + offset * Ms;
    int lead = 0, n = 0, reads = 0;
    // Whichever comes first on the clock; a write and a read at one time: the write.
    const auto runReads = [&](int count) {
      for (const int end = reads + count; reads < end;) {
        if (writeAt <= readAt) {
          buffer.Write(Ramp(Frame, n++ * Frame), writeAt);
          writeAt += 20 * Ms;
        } else {
          buffer.Read(out, readAt);
          readAt += 20 * Ms;
          ++reads;
          lead += buffer.TakeLeadFrames();
        }
      }
    };
    runReads(AudioPlaybackBuffer::LeadWindowReads);
    QCOMPARE(lead, leadMs * 48);
    // The player plays the lead: every later read comes that much later.
    readAt += static_cast<std::int64_t>(lead) * Ms / 48;
    lead = 0;
    runReads(4 * AudioPlaybackBuffer::LeadWindowReads);
    QCOMPARE(lead, 0);
    QCOMPARE(buffer.Statistics().DroppedFrames, std::int64_t{leadMs > 0 ? 1 : 0});
    QCOMPARE(buffer.Statistics().UnderrunReads, std::int64_t{0});
    QCOMPARE(buffer.QueuedFrames(), 0);
    QCOMPARE(out.back(), float(n * Frame - 1));  // the newest audio is the one playing
  }

  // On a busy machine some packets land late: just before a read (a short wait) or
  // after it (the read finds too little). Reads 10 ms after the usual arrivals still
  // ask for the lead while those are a few of the window; when many are, nothing is.
  void leadHoldsThroughLatePackets_data() {
    QTest::addColumn<QList<int>>("late");  // packets that land lateMs late
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("leadMs");
    const int lead = AudioPlaybackBuffer::FrameMs + AudioPlaybackBuffer::LeadMarginMs - 10;
    QTest::newRow("steady") << QList<int>{} << 0 << lead;
    QTest::newRow("three just before their reads") << QList<int>{3, 11, 19} << 7 << lead;
    QTest::newRow("one after its read") << QList<int>{5} << 14 << lead;
    QTest::newRow("nine just before their reads") << QList<int>{1, 4, 7, 10, 13, 16, 19, 22, 24} << 7 << 0;
  }
  void leadHoldsThroughLatePackets() {
    QFETCH(QList<int>, late);
    QFETCH(int, lateMs);
    QFETCH(int, leadMs);
    constexpr std::int64_t Ms = 1'000'000;
    AudioPlaybackBuffer buffer(10);
    std::vector<float> out(Frame);
    const std::int64_t start = 1000 * Ms;
    int packet = 0, reads = 0, lead = 0;
    const auto arrival = [&](int p) { return start + p * 20 * Ms + (late.contains(p) ? lateMs * Ms : 0); };
    // The first packet is on time, so the first read finds audio.
    while (reads < AudioPlaybackBuffer::LeadWindowReads) {
      const std::int64_t readAt = start + (10 + reads * 20) * Ms;
      if (arrival(packet) <= readAt) {
        buffer.Write(Ramp(Frame, packet * Frame), arrival(packet));
        ++packet;
      } else {
        buffer.Read(out, readAt);
        ++reads;
        lead += buffer.TakeLeadFrames();
      }
    }
    QCOMPARE(lead, leadMs * 48);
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
