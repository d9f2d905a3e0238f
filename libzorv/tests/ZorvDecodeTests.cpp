// libzorv end to end on the FFmpeg-backed codec: real encoders, real decoders.
#include <brennix/ndk_media_control.h>
#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include <QtTest>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "LogCapture.h"
#include "StreamGenerator.h"

using brennix::zorv::GenerateStream;
using brennix::zorv::HasEncoder;
using brennix::zorv::Packet;
using brennix::zorv::StreamSettings;

namespace {

// Shared between the window's callback and the test thread. The -1 values mean that no frame has
// been recorded yet.
struct SinkRecord {
  std::mutex lock;
  int frames = 0;
  int width = 0;
  int height = 0;
  int format = -1;
  int firstLuma = -1;

  // The window's output thread writes the record: read it under the lock.
  int Frames() {
    std::lock_guard guard(lock);
    return frames;
  }
};

// Runs as the window's frame sink, with the record passed back as context. It copies plain values
// out of the frame and keeps no pointer to it.
void RecordFrame(void* context, const brennix_frame* frame) {
  auto* record = static_cast<SinkRecord*>(context);
  std::lock_guard guard(record->lock);
  ++record->frames;
  record->width = frame->width;
  record->height = frame->height;
  record->format = frame->format;
  record->firstLuma = frame->planes[0][0];
}

// Feeds every packet, paced, and waits for the last frame; returns the frames
// the calls reported as shown.
int FeedAll(DecoderSession* session, const std::vector<Packet>& packets, int paceMs) {
  int shown = 0;
  for (const Packet& packet : packets) {
    int32_t r = zorv_nourrir(session, packet.data(), static_cast<int32_t>(packet.size()));
    // Negative results are error codes, not frame counts, so they are left out of the sum and
    // feeding goes on.
    if (r > 0) shown += r;
    if (paceMs) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
  }
  return shown;
}

}  // namespace

class ZorvDecodeTests : public QObject {
  Q_OBJECT

  ANativeWindow* window_ = nullptr;
  DecoderSession* session_ = nullptr;  // closed by cleanup, also after a failed check
  SinkRecord record_;

  DecoderSession* Open(const char* name, const char* mime) {
    session_ = zorv_ouvrir(name, mime, window_);
    return session_;
  }

 private slots:
  void init() {
    brennix_media_reset();
    window_ = brennix_window_create(1280, 720);
    brennix_window_set_frame_sink(window_, RecordFrame, &record_, BRENNIX_FRAME_I420);
    // The record outlives each test, so the count starts again at zero here. The other fields keep
    // their values from the test before until a new frame arrives.
    std::lock_guard guard(record_.lock);
    record_.frames = 0;
  }
  void cleanup() {
    // The session is closed while the window and its sink still exist, since its output thread may
    // be showing a frame. Closing null is allowed, which covers tests that skip before opening.
    zorv_fermer(session_);
    session_ = nullptr;
    brennix_window_set_frame_sink(window_, nullptr, nullptr, 0);
    ANativeWindow_release(window_);
    QCOMPARE(brennix_media_codecs_alive(), 0);
  }

  void decodesGeneratedStream_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    // An empty name makes the library choose a decoder by MIME type; a filled one asks for that
    // decoder.
    QTest::newRow("h264 by type") << "libx264"
                                  << "video/avc"
                                  << "";
    QTest::newRow("h264 by name") << "libx264"
                                  << "video/avc"
                                  << "c2.brennix.avc.decoder";
    QTest::newRow("hevc") << "libx265"
                          << "video/hevc"
                          << "";
    QTest::newRow("av1") << "libaom-av1"
                         << "video/av01"
                         << "";
  }
  void decodesGeneratedStream() {
    QFETCH(QString, encoder);
    QFETCH(QString, mime);
    QFETCH(QString, name);
    if (!HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    StreamSettings settings;
    settings.encoder = encoder.toStdString();
    settings.width = 320;
    settings.height = 180;  // coded 320 x 192: the crop decides the visible size
    settings.frames = 30;
    std::vector<Packet> packets = GenerateStream(settings);
    // With no B-frames, every painted frame gives one packet, and the counts further down build on
    // these 30.
    QCOMPARE(int(packets.size()), 30);

    // The capture must exist before Open, because the line checked below is written while the
    // session opens.
    LogCapture log;
    DecoderSession* s = Open(name.toUtf8().constData(), mime.toUtf8().constData());
    if (!s && mime == "video/av01") QSKIP("no AV1 decoder in this libavcodec");
    QVERIFY(s);
    QCOMPARE(
        log.Lines().value(0),
        QString("vidéo native %1 : basse latence « aucune clé fabricant » + « low-latency » + « priority »").arg(name));
    // A pace of 16 ms is close to 60 frames a second, so the 30 packets take about half a second
    // and the decoder has time to show frames between them.
    int shown = FeedAll(s, packets, 16);
    QTest::qWait(100);  // let the last frames reach the window
    // Feeding the last packet once more collects the frames shown during the wait, since a feed
    // reports what was shown since the one before. It also raises the number of queued packets
    // from 30 to 31.
    shown += zorv_nourrir(s, packets.back().data(), static_cast<int32_t>(packets.back().size()));
    // The statistics are read once, so the output thread must be done with what is
    // in flight: wait until the window has seen no new frame for a while.
    for (int64_t seen = -1, i = 0; i < 40; ++i) {
      QTest::qWait(50);
      std::lock_guard guard(record_.lock);
      if (int64_t(record_.frames) == seen) break;
      seen = int64_t(record_.frames);
    }
    DecoderStats stats;
    zorv_releve_lire(s, &stats);
    int32_t w = 0, h = 0;
    zorv_taille(s, &w, &h);
    QCOMPARE(w, 320);
    QCOMPARE(h, 180);
    QCOMPARE(stats.PacketsQueued, 31);
    QCOMPARE(stats.InputUnavailable, 0);
    // Every packet decodes; a frame overtaken by a newer one before it was shown
    // is dropped, which a loaded machine may cause now and then.
    QVERIFY2(stats.FramesRendered + stats.FramesDropped >= 29 && stats.FramesRendered + stats.FramesDropped <= 31,
             qPrintable(QString("%1 + %2").arg(stats.FramesRendered).arg(stats.FramesDropped)));
    QVERIFY2(stats.FramesRendered >= 20, qPrintable(QString::number(stats.FramesRendered)));
    // Each rendered frame must have given a latency sample. With at least 20 rendered frames
    // checked above, the division below cannot be by zero; it requires a mean under 100 ms.
    QCOMPARE(stats.LatencySamples, stats.FramesRendered);
    QVERIFY(stats.LatencySumMicros / stats.LatencySamples < 100000);
    {
      std::lock_guard guard(record_.lock);
      QCOMPARE(int64_t(record_.frames), stats.FramesRendered);
      QCOMPARE(record_.width, 320);
      QCOMPARE(record_.height, 180);
      QCOMPARE(record_.format, int(BRENNIX_FRAME_I420));
    }
    QVERIFY(shown <= record_.Frames());
    // Frames shown after the final feed are in the window's count but in no return value, so the
    // sum may trail by up to two. It may never be ahead.
    QVERIFY(shown >= record_.Frames() - 2);
  }

  void annexBStreamSplitsIntoAccessUnits_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("codec");
    QTest::newRow("h264") << "libx264"
                          << "h264";
    QTest::newRow("hevc") << "libx265"
                          << "hevc";
  }
  void annexBStreamSplitsIntoAccessUnits() {
    QFETCH(QString, encoder);
    QFETCH(QString, codec);
    if (!HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    StreamSettings settings;
    settings.encoder = encoder.toStdString();
    settings.frames = 12;
    std::vector<Packet> packets = GenerateStream(settings);
    std::vector<uint8_t> file;
    for (const Packet& p : packets) file.insert(file.end(), p.begin(), p.end());
    std::vector<Packet> units = brennix::zorv::SplitAnnexB(file, codec.toStdString());
    QCOMPARE(units.size(), packets.size());
    size_t total = 0;
    // Each unit may gain or lose one byte against its packet: one of 100 bytes may come back as
    // 99, 100 or 101. The total is compared afterwards, so a shifted byte is accepted but a lost
    // one is not.
    for (size_t i = 0; i < units.size(); ++i) {  // a start code's leading zero may change sides
      QVERIFY(units[i].size() + 1 >= packets[i].size() && units[i].size() <= packets[i].size() + 1);
      total += units[i].size();
    }
    QCOMPARE(total, file.size());
  }

  void badPacketsNeverBreakTheSession() {
    StreamSettings settings;
    settings.frames = 20;
    settings.keyInterval = 10;
    std::vector<Packet> packets = GenerateStream(settings);
    DecoderSession* s = Open("", "video/avc");
    QVERIFY(s);
    // The fixed seed makes every run feed the same noise.
    std::mt19937 random(7);
    std::vector<Packet> bad;
    for (int i = 0; i < 10; ++i) {
      // Sizes run from 1 to 4000. Zero is avoided because an empty packet is ignored by the feed
      // and would test nothing.
      Packet noise(1 + random() % 4000);
      for (auto& b : noise) b = static_cast<uint8_t>(random());
      bad.push_back(noise);
    }
    Packet truncated(packets[0].begin(), packets[0].begin() + packets[0].size() / 3);
    bad.push_back(truncated);
    Packet corrupt = packets[1];
    // The first 8 bytes stay intact and every seventh byte after them is changed, so the packet
    // still begins like a real one but carries damaged data.
    for (size_t i = 8; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5a;
    bad.push_back(corrupt);
    for (const Packet& packet : bad) {
      int32_t r = zorv_nourrir(s, packet.data(), static_cast<int32_t>(packet.size()));
      QVERIFY2(r >= 0, qPrintable(QString::number(r)));
    }
    // A later key frame decodes again.
    std::vector<Packet> tail(packets.begin() + 10, packets.end());
    FeedAll(s, tail, 3);
    QTRY_VERIFY(record_.Frames() >= 5);
    int32_t w = 0, h = 0;
    zorv_taille(s, &w, &h);
    QCOMPARE(w, 320);
    QCOMPARE(h, 180);
  }

  void windowDestroyedMidStream() {
    StreamSettings settings;
    settings.frames = 40;
    std::vector<Packet> packets = GenerateStream(settings);
    LogCapture log;
    DecoderSession* s = Open("", "video/avc");
    QVERIFY(s);
    FeedAll(s, std::vector<Packet>(packets.begin(), packets.begin() + 10), 2);
    brennix_window_destroy(window_);
    int32_t last = 0;
    // The refusal happens on the output side, so a feed learns of it some packets later. The loop
    // goes on until -2 appears or the remaining 30 packets are used up.
    for (size_t i = 10; i < packets.size() && last != -2; ++i) {
      last = zorv_nourrir(s, packets[i].data(), static_cast<int32_t>(packets[i].size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCOMPARE(last, -2);
    // The refusal is logged once, however many packets follow it.
    QCOMPARE(log.Count("affichage refusé (surface détruite ?)"), 1);
  }
};

QTEST_GUILESS_MAIN(ZorvDecodeTests)
#include "ZorvDecodeTests.moc"
