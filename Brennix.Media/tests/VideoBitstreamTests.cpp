// Key frames, rewrites and descriptions on real encoder output and on small
// hand-made packets.
#include <brennix/media/IVideoDecoder.h>
#include <brennix/media/VideoBitstream.h>

#include <QtTest>

#include "ParameterSets.h"
#include "StreamGenerator.h"

using brennix::media::CodecKindAv1;
using brennix::media::CodecKindH264;
using brennix::media::CodecKindHevc;
using brennix::media::DeclaredSizes;
using brennix::media::PictureSize;
using brennix::media::VideoBitstream;
using brennix::zorv::H264Sps;
using brennix::zorv::H264SpsFields;
using brennix::zorv::Packet;
using brennix::zorv::StreamSettings;
using Bytes = std::vector<uint8_t>;

// The data tables hold these types in QVariant, which needs them declared as metatypes before the
// first column or fetch.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(DeclaredSizes)
Q_DECLARE_METATYPE(PictureSize)

namespace brennix::media {
// QCOMPARE finds this by argument-dependent lookup, so it has to live in the namespace of the
// type. QTest frees the text with delete[], which is why it is copied with qstrdup.
char* toString(const DeclaredSizes& d) {
  QByteArray text = d.Unreadable ? "unreadable" : "readable";
  for (const auto& s : d.Sizes) text += " " + QByteArray::number(s.Width) + "x" + QByteArray::number(s.Height);
  return qstrdup(text.constData());
}
char* toString(const PictureSize& s) {
  return qstrdup((QByteArray::number(s.Width) + "x" + QByteArray::number(s.Height)).constData());
}
}  // namespace brennix::media

namespace {

// The defaults give a 320 x 180 stream without B-frames. Its height is not a multiple of 16, so
// H.264 has to crop: 192 coded rows less 12.
std::vector<Packet> Stream(const std::string& encoder, int frames, int keyInterval, int bFrames = 0, int width = 320,
                           int height = 180) {
  StreamSettings settings;
  settings.encoder = encoder;
  settings.width = width;
  settings.height = height;
  settings.frames = frames;
  settings.keyInterval = keyInterval;
  settings.bFrames = bFrames;
  return brennix::zorv::GenerateStream(settings);
}

// The encoder of each kind; AddEncoderRows makes them the columns "encoder" and
// "kind", one row each.
struct Encoder {
  // The row label shown in test results; the next field is the name libavcodec knows the encoder
  // by.
  const char* row;
  const char* encoder;
  int kind;
};
constexpr Encoder kEncoders[] = {
    {"h264", "libx264", CodecKindH264}, {"hevc", "libx265", CodecKindHevc}, {"av1", "libaom-av1", CodecKindAv1}};
void AddEncoderRows() {
  QTest::addColumn<QString>("encoder");
  QTest::addColumn<int>("kind");
  for (const Encoder& e : kEncoders) QTest::newRow(e.row) << e.encoder << e.kind;
}

// Joins packets by their bytes alone, which works because units carry their own start codes and
// AV1 units their sizes.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

class VideoBitstreamTests : public QObject {
  Q_OBJECT

 private slots:
  void keyFramesOfRealStreams_data() { AddEncoderRows(); }
  void keyFramesOfRealStreams() {
    QFETCH(QString, encoder);
    QFETCH(int, kind);
    // Which encoders exist depends on how libavcodec was built, so a missing one skips the row and
    // does not fail it.
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    // 25 frames with a key interval of 10 must give key frames at 0, 10 and 20.
    std::vector<Packet> packets = Stream(encoder.toStdString(), 25, 10);
    QCOMPARE(int(packets.size()), 25);
    QList<int> keys;
    for (int i = 0; i < int(packets.size()); ++i) {
      if (VideoBitstream::IsKeyFrame(kind, packets[size_t(i)])) keys << i;
    }
    QCOMPARE(keys, (QList<int>{0, 10, 20}));
    // Another codec's reading of the same key frame does not claim it.
    int other = kind == CodecKindH264 ? CodecKindAv1 : CodecKindH264;
    // H.264 bytes are read here as AV1. The leading zero of a start code parses as an OBU of type
    // 0 without a size, which swallows the rest of the packet, so no frame is found.
    QVERIFY(!VideoBitstream::IsKeyFrame(other, packets[0]));
  }

  void keyFramesOfOddPackets_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<bool>("key");
    QTest::newRow("h264 empty") << int(CodecKindH264) << Bytes{} << false;
    // 0x65 would be an IDR unit, but without a start code the bytes do not form a unit.
    QTest::newRow("h264 no start code") << int(CodecKindH264) << Bytes{0x65, 0x88, 0x84} << false;
    QTest::newRow("h264 start code only") << int(CodecKindH264) << Bytes{0, 0, 1} << false;
    QTest::newRow("h264 idr, 3-byte start") << int(CodecKindH264) << Bytes{0, 0, 1, 0x65, 0x88} << true;
    // The search must go on past the first unit: 0x67 is type 7, and the 0x65 after the second
    // start code is type 5.
    QTest::newRow("h264 idr after sps") << int(CodecKindH264) << Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65} << true;
    QTest::newRow("h264 non-idr slice") << int(CodecKindH264) << Bytes{0, 0, 0, 1, 0x41, 0x9a} << false;
    // The type sits one bit up in the first header byte, hence the shift: 21 << 1 is 0x2a, which
    // reads back as 21.
    QTest::newRow("hevc cra") << int(CodecKindHevc) << Bytes{0, 0, 1, 21 << 1, 1, 0xaf} << true;
    QTest::newRow("hevc trail") << int(CodecKindHevc) << Bytes{0, 0, 1, 1 << 1, 1, 0xaf} << false;
    // Type 19 would count as a random access picture, but the second header byte is not there.
    QTest::newRow("hevc header cut") << int(CodecKindHevc) << Bytes{0, 0, 1, 19 << 1} << false;
    // 0x0a is a sequence header with a size field; the size says 127 bytes and one is left.
    QTest::newRow("av1 size past end") << int(CodecKindAv1) << Bytes{0x0a, 0x7f, 0} << false;
    // Eight bytes in a row ask for another, so the size is given up although bytes remain.
    QTest::newRow("av1 endless leb128") << int(CodecKindAv1)
                                        << Bytes{0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff} << false;
    // 0x32 is a frame OBU and the top bits of 0x10 say key frame. It still does not count, as no
    // sequence header came first.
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
    // The three extra units have types 12, 10 and 11, and mix four-byte and three-byte start
    // codes.
    const Bytes filler{0, 0, 0, 1, 0x0c, 0xff, 0xff, 0xff, 0x80};
    const Bytes endOfSequence{0, 0, 0, 1, 0x0a};
    const Bytes endOfStream{0, 0, 1, 0x0b};
    // Nothing to remove must give no value, not a copy of the packet.
    QVERIFY(!VideoBitstream::RewritePacket(packets[0]).has_value());
    QVERIFY(!VideoBitstream::RewritePacket(Bytes{}).has_value());
    std::optional<Bytes> rewritten =
        VideoBitstream::RewritePacket(Concat({packets[1], filler, endOfSequence, endOfStream}));
    QVERIFY(rewritten.has_value());
    // Comparing all the bytes shows that the start code and the end of the kept unit survive the
    // cut.
    QCOMPARE(*rewritten, packets[1]);
    // A removed unit at the front takes another path: the output must begin with the start code of
    // the second unit.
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
    // Without B-frames libx264 writes picture order type 2, which the parser reports as no
    // reordering.
    QCOMPARE(info->MayReorder, 0);
    QVERIFY(info->NalUnitCount >= 3);  // SPS, PPS, slice (and SEI)
    QVERIFY(QString::fromStdString(info->ToString()).contains("320x180"));
    QVERIFY(!VideoBitstream::Describe(lowDelay[1]).has_value());  // no parameter set

    // Two B-frames allow reordering, so the order type is no longer 2 and more than one reference
    // frame is announced.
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
    AddEncoderRows();  // hevc at 180 rows: a conformance window
  }
  void declaredSizeOfRealStreams() {
    QFETCH(QString, encoder);
    QFETCH(int, kind);
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    std::vector<Packet> packets = Stream(encoder.toStdString(), 3, 10);
    QCOMPARE(VideoBitstream::Declared(kind, packets[0]), (DeclaredSizes{{{320, 180}}, false}));
    // A packet without a parameter set declares nothing; nor does a cut one, read
    // without running past its end.
    if (kind != CodecKindAv1) QCOMPARE(VideoBitstream::Declared(kind, packets[1]), DeclaredSizes{});
    // A cut set is unreadable, never read as another size.
    for (size_t cut = 0; cut < 120 && cut < packets[0].size(); ++cut) {
      // Cuts the first packet after 0 to 119 bytes. A cut may yield no size or the true one, but
      // no other.
      const Bytes head(packets[0].begin(), packets[0].begin() + static_cast<std::ptrdiff_t>(cut));
      for (const PictureSize& size : VideoBitstream::Declared(kind, head).Sizes)
        QCOMPARE(size, (PictureSize{320, 180}));
    }
    // 9 is not a known kind, so a packet full of parameter sets still declares nothing.
    QCOMPARE(VideoBitstream::Declared(9, packets[0]), DeclaredSizes{});
  }

  // What our own encoders write is read whole, at the sizes the tests and benches
  // use: none of it may look unreadable (that ends a session).
  void declaredSizesOfWholeRealStreams_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const Encoder& e : kEncoders) {
      // Width 1366 does not divide by 16, so H.264 has to crop 1376 coded columns by 10; the 1080
      // rows come from 1088 in the same way.
      for (const auto& [w, h] : {std::pair{16, 16}, std::pair{160, 120}, std::pair{1366, 768}, std::pair{1920, 1080}}) {
        QTest::addRow("%s %dx%d", e.row, w, h) << e.encoder << e.kind << w << h;
      }
    }
  }
  void declaredSizesOfWholeRealStreams() {
    QFETCH(QString, encoder);
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    // Six frames with a key interval of 3 put key frames at 0 and 3, which is why at least two
    // sets are expected below.
    const std::vector<Packet> packets = Stream(encoder.toStdString(), 6, 3, 0, width, height);
    int sets = 0;
    for (const Packet& packet : packets) {
      const DeclaredSizes declared = VideoBitstream::Declared(kind, packet);
      QVERIFY(!declared.Unreadable);
      for (const PictureSize& size : declared.Sizes) QCOMPARE(size, (PictureSize{width, height}));
      sets += int(declared.Sizes.size());
    }
    QVERIFY(sets >= 2);  // both key frames carry their parameter sets
  }

  // A decoder keeps the last parameter set of an id: a decoy of the announced size
  // ahead of another must not hide it.
  void everyParameterSetOfAPacketIsRead_data() { AddEncoderRows(); }
  void everyParameterSetOfAPacketIsRead() {
    QFETCH(QString, encoder);
    QFETCH(int, kind);
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("encoder not in this libavcodec");
    const Packet decoy = Stream(encoder.toStdString(), 1, 10, 0, 320, 180)[0];
    const Packet real = Stream(encoder.toStdString(), 1, 10, 0, 640, 360)[0];
    // Both sizes must come back in stream order; a reader that stopped at the first set would
    // report 320 x 180 alone.
    QCOMPARE(VideoBitstream::Declared(kind, Concat({decoy, real})), (DeclaredSizes{{{320, 180}, {640, 360}}, false}));
  }

  void declaredSizesOfHandMadeSets_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<DeclaredSizes>("declared");
    const auto sps = [](H264SpsFields f) { return Bytes(H264Sps(f)); };
    // The fields left at their defaults describe a 16 x 16 picture, and the sets copied from it
    // change one thing each.
    const H264SpsFields tiny;  // one macroblock
    QTest::newRow("one set") << sps(tiny) << DeclaredSizes{{{16, 16}}, false};
    H264SpsFields huge;
    huge.widthMbs = huge.heightMbs = 512;
    QTest::newRow("decoy, then 8192 x 8192")
        << Concat({sps(tiny), sps(huge)}) << DeclaredSizes{{{16, 16}, {8192, 8192}}, false};
    H264SpsFields wide;
    wide.widthMbs = 1025;
    wide.heightMbs = 1000;
    QTest::newRow("1025 x 1000 macroblocks") << sps(wide) << DeclaredSizes{{{16400, 16000}}, false};
    H264SpsFields widest;
    // 4096 * 16 = 65536, one more than the largest side accepted, so the set counts as unreadable.
    widest.widthMbs = 4096;
    QTest::newRow("wider than any picture") << sps(widest) << DeclaredSizes{{}, true};
    H264SpsFields farSizes = tiny;
    // 255 is the longest cycle the parser accepts; 256 below is the first it turns down.
    farSizes.pocCycle = 255;  // over a kilobyte before the size fields
    // Makes sure the set really is that long, since a shorter one would let the row pass without
    // testing the prefix limit.
    QVERIFY(H264Sps(farSizes).size() > 1024);
    QTest::newRow("sizes past the first 512 bytes") << sps(farSizes) << DeclaredSizes{{{16, 16}}, false};
    H264SpsFields overCycle = tiny;
    overCycle.pocCycle = 256;
    QTest::newRow("a picture order cycle past 255") << sps(overCycle) << DeclaredSizes{{}, true};
    H264SpsFields longVui = tiny;
    longVui.trailingBytes = 900;
    QTest::newRow("a long VUI") << sps(longVui) << DeclaredSizes{{{16, 16}}, false};
    H264SpsFields high444;
    high444.profile = 244;
    high444.chromaFormat = 3;
    high444.bitDepth = 10;
    high444.widthMbs = 120;
    high444.heightMbs = 68;
    // 68 * 16 = 1088 rows, less 8 single rows, gives 1080.
    high444.cropBottom = 8;  // 4:4:4 crops in single rows
    QTest::newRow("High 4:4:4 10-bit 1080p") << sps(high444) << DeclaredSizes{{{1920, 1080}}, false};
    H264SpsFields high422 = high444;
    high422.profile = 122;
    high422.chromaFormat = 2;
    // 1920 - 2 * 4 = 1912 columns; the bottom crop of 8 is inherited from the set above and still
    // counts single rows.
    high422.cropRight = 4;  // 4:2:2 crops two columns a unit, single rows
    QTest::newRow("High 4:2:2 10-bit") << sps(high422) << DeclaredSizes{{{1912, 1080}}, false};
    H264SpsFields main420 = tiny;
    main420.widthMbs = 120;
    main420.heightMbs = 68;
    main420.cropBottom = 4;  // 4:2:0: two rows a unit
    QTest::newRow("1080p, 1088 coded") << sps(main420) << DeclaredSizes{{{1920, 1080}}, false};
    H264SpsFields badChroma = high444;
    // Formats go from 0 to 3. A larger value ends the parse at once, as the fields after it cannot
    // be placed.
    badChroma.chromaFormat = 4;
    QTest::newRow("chroma format 4") << sps(badChroma) << DeclaredSizes{{}, true};
    H264SpsFields croppedAway = tiny;
    // Eight units of two rows take away all 16 rows, and a side of 0 is not a size.
    croppedAway.cropBottom = 8;
    QTest::newRow("cropped to nothing") << sps(croppedAway) << DeclaredSizes{{}, true};
    const Bytes whole = sps(tiny);
    const Bytes cut(whole.begin(), whole.begin() + 8);
    QTest::newRow("cut") << cut << DeclaredSizes{{}, true};
    // The size found before the cut set stays in the list while the flag is raised, so a caller
    // sees both.
    QTest::newRow("sound set, then a cut one") << Concat({sps(tiny), cut}) << DeclaredSizes{{{16, 16}}, true};
  }
  void declaredSizesOfHandMadeSets() {
    QFETCH(Bytes, packet);
    QFETCH(DeclaredSizes, declared);
    QCOMPARE(VideoBitstream::Declared(CodecKindH264, packet), declared);
  }

  void oddAv1FramingIsUnreadable_data() {
    QTest::addColumn<Bytes>("packet");
    QTest::addColumn<DeclaredSizes>("declared");
    QTest::newRow("size past end") << Bytes{0x0a, 0x7f, 0} << DeclaredSizes{{}, true};
    // The top bit of 0x92 is set, which breaks the framing before the type is looked at.
    QTest::newRow("forbidden bit") << Bytes{0x92, 0x00} << DeclaredSizes{{}, true};
    // The framing holds, but an empty payload runs out of bits, so the set itself is unreadable.
    QTest::newRow("empty sequence header") << Bytes{0x0a, 0x00} << DeclaredSizes{{}, true};
    // Type 2 with size 0 is sound framing without a sequence header: no sizes, and nothing
    // unreadable.
    QTest::newRow("temporal delimiter only") << Bytes{0x12, 0x00} << DeclaredSizes{};
  }
  void oddAv1FramingIsUnreadable() {
    QFETCH(Bytes, packet);
    QFETCH(DeclaredSizes, declared);
    QCOMPARE(VideoBitstream::Declared(CodecKindAv1, packet), declared);
  }

  void allocationBoundLeavesRoomForAlignment_data() {
    QTest::addColumn<PictureSize>("announced");
    QTest::addColumn<PictureSize>("bound");
    QTest::newRow("16x16") << PictureSize{16, 16} << PictureSize{128, 128};
    // 1920 is 15 * 128 and stays as it is, while 1080 goes up to 1152.
    QTest::newRow("1080p") << PictureSize{1920, 1080} << PictureSize{1920, 1152};
    QTest::newRow("none") << PictureSize{0, 0} << PictureSize{0, 0};
    // One unknown side makes the whole bound zero, and the known 640 is not rounded by itself.
    QTest::newRow("half unknown") << PictureSize{640, 0} << PictureSize{0, 0};
  }
  void allocationBoundLeavesRoomForAlignment() {
    QFETCH(PictureSize, announced);
    QFETCH(PictureSize, bound);
    QCOMPARE(VideoBitstream::AllocationBound(announced), bound);
  }

  void describeSurvivesCutParameterSets() {
    std::vector<Packet> packets = Stream("libx264", 1, 10);
    const Packet& key = packets[0];
    // Goes through each length from 0 to 39 bytes, so the cut falls in start codes, headers and
    // fields alike. The answers are dropped because what matters is that the calls return.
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
    // Copied into the vector type that converts to the span Describe takes.
    const Bytes packet(found.begin(), found.end());
    VideoBitstream::Describe(packet);  // any answer
  }

  void nullDecoderKeepsTheDefaults() {
    brennix::media::NullVideoDecoder decoder;
    const Bytes packet{0, 0, 1, 0x65};
    QCOMPARE(decoder.Feed(packet), 0);
    QVERIFY(!decoder.RendersToSurface());
    // A fill value other than 0 would reveal a copy that blanks the buffer as well as one that
    // draws into it.
    Bytes destination(64, 0xab);
    decoder.CopyLatestFrame(destination, 16);
    QCOMPARE(destination, Bytes(64, 0xab));
    decoder.OptionalHook();
    decoder.Dispose();
    // The second call must do no harm, since disposal may be asked for twice.
    decoder.Dispose();
    // After disposal the same packet that gave 0 above must throw.
    QVERIFY_THROWS_EXCEPTION(brennix::media::ObjectDisposedError, decoder.Feed(packet));
  }
};

// The tests need no display, so the application object is created without a GUI.
QTEST_GUILESS_MAIN(VideoBitstreamTests)
#include "VideoBitstreamTests.moc"
