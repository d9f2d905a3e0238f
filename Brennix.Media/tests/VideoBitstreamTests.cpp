// Key frames, rewrites and descriptions on real encoder output and on small
// hand-made packets.
#include <brennix/media/IVideoDecoder.h>
#include <brennix/media/VideoBitstream.h>

#include <QtTest>

#include "StreamGenerator.h"

using brennix::media::CodecKindAv1;
using brennix::media::CodecKindH264;
using brennix::media::CodecKindHevc;
using brennix::media::VideoBitstream;
using brennix::zorv::Packet;
using brennix::zorv::StreamSettings;
using Bytes = std::vector<uint8_t>;

Q_DECLARE_METATYPE(Bytes)

namespace {

std::vector<Packet> Stream(const std::string& encoder, int frames, int keyInterval, int bFrames = 0) {
  StreamSettings settings;
  settings.encoder = encoder;
  settings.width = 320;
  settings.height = 180;
  settings.frames = frames;
  settings.keyInterval = keyInterval;
  settings.bFrames = bFrames;
  return brennix::zorv::GenerateStream(settings);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

class VideoBitstreamTests : public QObject {
  Q_OBJECT

 private slots:
  void keyFramesOfRealStreams_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("kind");
    QTest::newRow("h264") << "libx264" << int(CodecKindH264);
    QTest::newRow("hevc") << "libx265" << int(CodecKindHevc);
    QTest::newRow("av1") << "libaom-av1" << int(CodecKindAv1);
  }
  void keyFramesOfRealStreams() {
    QFETCH(QString, encoder);
    QFETCH(int, kind);
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    std::vector<Packet> packets = Stream(encoder.toStdString(), 25, 10);
    QCOMPARE(int(packets.size()), 25);
    QList<int> keys;
    for (int i = 0; i < int(packets.size()); ++i) {
      if (VideoBitstream::IsKeyFrame(kind, packets[size_t(i)])) keys << i;
    }
    QCOMPARE(keys, (QList<int>{0, 10, 20}));
    // Another codec's reading of the same key frame does not claim it.
    int other = kind == CodecKindH264 ? CodecKindAv1 : CodecKindH264;
    QVERIFY(!VideoBitstream::IsKeyFrame(other, packets[0]));
  }

  void keyFramesOfOddPackets_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<bool>("key");
    QTest::newRow("h264 empty") << int(CodecKindH264) << Bytes{} << false;
    QTest::newRow("h264 no start code") << int(CodecKindH264) << Bytes{0x65, 0x88, 0x84} << false;
    QTest::newRow("h264 start code only") << int(CodecKindH264) << Bytes{0, 0, 1} << false;
    QTest::newRow("h264 idr, 3-byte start") << int(CodecKindH264) << Bytes{0, 0, 1, 0x65, 0x88} << true;
    QTest::newRow("h264 idr after sps") << int(CodecKindH264) << Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65} << true;
    QTest::newRow("h264 non-idr slice") << int(CodecKindH264) << Bytes{0, 0, 0, 1, 0x41, 0x9a} << false;
    QTest::newRow("hevc cra") << int(CodecKindHevc) << Bytes{0, 0, 1, 21 << 1, 1, 0xaf} << true;
    QTest::newRow("hevc trail") << int(CodecKindHevc) << Bytes{0, 0, 1, 1 << 1, 1, 0xaf} << false;
    QTest::newRow("hevc header cut") << int(CodecKindHevc) << Bytes{0, 0, 1, 19 << 1} << false;
    QTest::newRow("av1 size past end") << int(CodecKindAv1) << Bytes{0x0a, 0x7f, 0} << false;
    QTest::newRow("av1 endless leb128") << int(CodecKindAv1) << Bytes{0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff} << false;
    QTest::newRow("av1 frame without sequence header") << int(CodecKindAv1) << Bytes{0x32, 0x01, 0x10} << false;
    QTest::newRow("unknown kind, bytes") << 9 << Bytes{1} << true;
    QTest::newRow("unknown kind, empty") << 9 << Bytes{} << false;
  }
  void keyFramesOfOddPackets() {
    QFETCH(int, kind);
    QFETCH(Bytes, packet);
    QFETCH(bool, key);
    QCOMPARE(VideoBitstream::IsKeyFrame(kind, packet), key);
  }

  void rewriteRemovesPaddingUnits() {
    std::vector<Packet> packets = Stream("libx264", 2, 10);
    const Bytes filler{0, 0, 0, 1, 0x0c, 0xff, 0xff, 0xff, 0x80};
    const Bytes endOfSequence{0, 0, 0, 1, 0x0a};
    const Bytes endOfStream{0, 0, 1, 0x0b};
    QVERIFY(!VideoBitstream::RewritePacket(packets[0]).has_value());
    QVERIFY(!VideoBitstream::RewritePacket(Bytes{}).has_value());
    std::optional<Bytes> rewritten = VideoBitstream::RewritePacket(Concat({packets[1], filler, endOfSequence, endOfStream}));
    QVERIFY(rewritten.has_value());
    QCOMPARE(*rewritten, packets[1]);
    std::optional<Bytes> fillerFirst = VideoBitstream::RewritePacket(Concat({filler, packets[0]}));
    QVERIFY(fillerFirst.has_value());
    QCOMPARE(*fillerFirst, packets[0]);
    QVERIFY(VideoBitstream::IsKeyFrame(CodecKindH264, *fillerFirst));
  }

  void describeReadsTheParameterSet() {
    std::vector<Packet> lowDelay = Stream("libx264", 2, 10);
    std::optional<brennix::media::VideoPacketInfo> info = VideoBitstream::Describe(lowDelay[0]);
    QVERIFY(info.has_value());
    QCOMPARE(info->Width, 320);
    QCOMPARE(info->Height, 180);
    QCOMPARE(info->MayReorder, 0);
    QVERIFY(info->NalUnitCount >= 3);  // SPS, PPS, slice (and SEI)
    QVERIFY(QString::fromStdString(info->ToString()).contains("320x180"));
    QVERIFY(!VideoBitstream::Describe(lowDelay[1]).has_value());  // no parameter set

    std::vector<Packet> reordering = Stream("libx264", 12, 10, 2);
    info = VideoBitstream::Describe(reordering[0]);
    QVERIFY(info.has_value());
    QCOMPARE(info->ProfileIdc, 100);  // High: the scaling and chroma fields are parsed
    QCOMPARE(info->Width, 320);
    QCOMPARE(info->Height, 180);
    QCOMPARE(info->MayReorder, 1);
    QVERIFY(info->MaxRefFrames > 1);
  }

  void declaredSizeOfRealStreams_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("kind");
    QTest::newRow("h264") << "libx264" << int(CodecKindH264);
    QTest::newRow("hevc") << "libx265" << int(CodecKindHevc);  // 180 rows: a conformance window
    QTest::newRow("av1") << "libaom-av1" << int(CodecKindAv1);
  }
  void declaredSizeOfRealStreams() {
    QFETCH(QString, encoder);
    QFETCH(int, kind);
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    std::vector<Packet> packets = Stream(encoder.toStdString(), 3, 10);
    const auto size = VideoBitstream::DeclaredSize(kind, packets[0]);
    QVERIFY(size.has_value());
    QCOMPARE(size->Width, 320);
    QCOMPARE(size->Height, 180);
    // A packet without a parameter set declares nothing; nor does a cut one, read
    // without running past its end.
    if (kind != CodecKindAv1) QVERIFY(!VideoBitstream::DeclaredSize(kind, packets[1]).has_value());
    for (size_t cut = 0; cut < 60 && cut < packets[0].size(); ++cut) {
      const Bytes head(packets[0].begin(), packets[0].begin() + static_cast<std::ptrdiff_t>(cut));
      VideoBitstream::DeclaredSize(kind, head);
    }
    QVERIFY(!VideoBitstream::DeclaredSize(9, packets[0]).has_value());
  }

  void describeSurvivesCutParameterSets() {
    std::vector<Packet> packets = Stream("libx264", 1, 10);
    const Packet& key = packets[0];
    for (size_t cut = 0; cut < 40 && cut < key.size(); ++cut) {
      Bytes head(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(cut));
      VideoBitstream::Describe(head);  // any answer, but no read past the end
      VideoBitstream::RewritePacket(head);
      VideoBitstream::IsKeyFrame(CodecKindH264, head);
    }
  }

  void describeSurvivesAScalingDeltaOutOfRange() {
    // A High-profile parameter set whose scaling list says "2^31 - 1", as the fuzzer
    // found it: read without overflow (the sanitizer runs would stop on one).
    const QByteArray found = QByteArray::fromHex(
        "0008ff04608f00000001677a848440faffffffffffffff08ffff0700ffa200000000ffffff00ffffffff00007400ff000074"
        "000001000000010a0001dddf00000001677a0b00306000ffff00ff01");
    const Bytes packet(found.begin(), found.end());
    VideoBitstream::Describe(packet);  // any answer
  }

  void nullDecoderKeepsTheDefaults() {
    brennix::media::NullVideoDecoder decoder;
    const Bytes packet{0, 0, 1, 0x65};
    QCOMPARE(decoder.Feed(packet), 0);
    QVERIFY(!decoder.RendersToSurface());
    Bytes destination(64, 0xab);
    decoder.CopyLatestFrame(destination, 16);
    QCOMPARE(destination, Bytes(64, 0xab));
    decoder.OptionalHook();
    decoder.Dispose();
    decoder.Dispose();
    QVERIFY_THROWS_EXCEPTION(brennix::media::ObjectDisposedError, decoder.Feed(packet));
  }
};

QTEST_GUILESS_MAIN(VideoBitstreamTests)
#include "VideoBitstreamTests.moc"
