// Both video decoders on real bitstreams onto a surface (and into memory), and
// the scripted branches: surface changes, the 500 ms fallback, the key-frame
// wait after a missing input buffer, oversized packets, vendor-key refusals,
// crop arithmetic and a surface destroyed under the codec.
#include <QtTest>

#include <brennix/ndk_media_control.h>

#include <memory>

#include "BuiltNativeLibrary.h"
#include "ParameterSets.h"
#include "StreamGenerator.h"
#include "brennix/android/Build.h"
#include "brennix/android/MediaCodec.h"
#include "brennix/android/Surface.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"

namespace brennix::app::media {
using brennix::android::MediaCodec;
using brennix::android::MediaCodecList;
using brennix::android::Surface;
using brennix::zorv::GenerateStream;
using brennix::zorv::Packet;
using brennix::zorv::StreamSettings;

namespace {

// A name other than hevc or av1 falls through to the H.264 encoder.
const char* EncoderFor(const QString& codec) {
  return codec == "hevc" ? "libx265" : codec == "av1" ? "libaom-av1" : "libx264";
}

// Key frames fall on every tenth packet, so in the default stream packets 0 and 10 are key frames
// and the rest are deltas. Tests that pick packets by index depend on this.
std::vector<Packet> Stream(const QString& codec, int frames = 20) {
  StreamSettings settings;
  settings.encoder = EncoderFor(codec);
  settings.frames = frames;
  settings.keyInterval = 10;
  return GenerateStream(settings);
}

// Feeds one packet and waits until its picture (or a newer one) reached the
// surface, so that a slow machine never starves the decoder of input buffers.
int FeedAndSettle(brennix::media::IVideoDecoder& decoder, const Packet& packet, Surface& surface) {
  // Read before the feed, because the output may post the picture while Feed is still running; a
  // later reading would miss it and wait out the full time.
  const auto before = surface.FramesPosted();
  const int shown = decoder.Feed(packet);
  // Two seconds without a new picture end the wait without failing, so callers check FramesPosted
  // themselves. The result is Feed's own count and says nothing about the wait.
  QElapsedTimer timer;
  timer.start();
  while (surface.FramesPosted() == before && timer.elapsed() < 2000) QTest::qWait(1);
  return shown;
}

// A surface registered for the test's lifetime.
struct Registered {
  // Only the address counts, as the identity the registry compares; the object must therefore not
  // move while it is registered.
  int owner = 0;
  std::shared_ptr<Surface> surface = Surface::Create(320, 180);
  Registered() { VideoSurfaceRegistry::SetSurface(surface, &owner); }
  // Does nothing when another owner has registered since, so two of these may overlap and end in
  // either order.
  ~Registered() { VideoSurfaceRegistry::ClearSurface(&owner); }
};

brennix_script_counts Counts() {
  brennix_script_counts counts{};
  brennix_script_counts_read(&counts);
  return counts;
}

// One scripted decoder, known to both codec faces under one name.
void UseScriptedDecoder(const char* name = "c2.script.avc.decoder") {
  brennix_media_add_decoder(name, "video/avc", BRENNIX_BACKEND_SCRIPTED);
  MediaCodecList::SetInstalled({{name, false, true, false, true, {"video/avc"}}});
}

// The kind of decoder a test row names, made for a 320 x 180 stream.
std::unique_ptr<brennix::media::IVideoDecoder> MakeDecoder(const QString& decoder, const QString& codec) {
  const brennix::media::PictureSize announced{320, 180};
  if (decoder == "native") return std::make_unique<NativeVideoDecoder>(codec.toStdString(), Clock::Steady(), announced);
  // Only "surface" turns surface mode on; "buffer" gives the same decoder writing to memory.
  return std::make_unique<MediaCodecVideoDecoder>(codec.toStdString(), decoder == "surface", Clock::Steady(),
                                                  announced);
}

}  // namespace

class VideoDecoderTests : public QObject {
  Q_OBJECT
 private slots:
  // Comes before all cases because the library is probed once, and a probe under the default name
  // would settle the answer for the whole run.
  void initTestCase() { testing::UseBuiltNativeLibrary(); }

  // The scripted codec, the installed list and the injected faults are shared by the whole
  // process. Without this reset, a refusal armed by one case would reach the next.
  void init() {
    brennix_media_reset();
    MediaCodecList::ResetInstalled();
    MediaCodec::ResetTestFaults();
  }

  void decodesRealStreams_data() {
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("decoder");
    for (const char* codec : {"h264", "hevc", "av1"})
      for (const char* decoder : {"native", "surface", "buffer"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(codec, decoder))) << QString(codec) << QString(decoder);
  }
  void decodesRealStreams() {
    QFETCH(QString, codec);
    QFETCH(QString, decoder);
    // The stream is made on the spot, so the row needs an encoder as well as a decoder; a machine
    // lacking either skips the row.
    if (!brennix::zorv::HasEncoder(EncoderFor(codec))) QSKIP("no encoder for this codec");
    if (brennix_media_find_decoder(MediaCodecVideoDecoder::MimeForCodec(codec.toStdString()).c_str(), nullptr, 0) < 0)
      QSKIP("no decoder for this codec");
    if (decoder == "native" && !NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    const auto packets = Stream(codec);
    Registered registered;
    // Bounded to the stream's size, as the client makes them: real streams still decode.
    std::unique_ptr<brennix::media::IVideoDecoder> video = MakeDecoder(decoder, codec);
    int shown = 0;
    std::vector<std::uint8_t> rgba(320 * 180 * 4);
    for (const auto& packet : packets) {
      // Buffer mode posts nothing to the surface, so FeedAndSettle would wait two seconds for each
      // of the 20 packets. The picture is copied out after each feed instead.
      if (decoder == "buffer") {
        shown += video->Feed(packet);
        video->CopyLatestFrame(rgba, 320 * 4);
      } else {
        shown += FeedAndSettle(*video, packet, *registered.surface);
      }
    }
    if (decoder == "buffer") {
      // Fifteen of 20 is enough, as no call here drains the pictures a decoder may still hold at
      // the end.
      QVERIFY(shown >= 15);
      QVERIFY(std::any_of(rgba.begin(), rgba.end(), [](std::uint8_t b) { return b > 40; }));
      // A surface is registered all along, yet buffer mode must leave it alone.
      QCOMPARE(registered.surface->FramesPosted(), 0);
    } else {
      // Pictures reach the surface from an output thread, so the last ones may arrive after the
      // final feed has returned.
      QTRY_VERIFY(registered.surface->FramesPosted() >= 15);
      auto frame = registered.surface->TakeLatest();
      QVERIFY(frame);
      QCOMPARE(frame->width, 320);
    }
    QCOMPARE(video->Width(), 320);
    QCOMPARE(video->Height(), 180);
    video->Dispose();
    // Disposing twice is allowed, while feeding afterwards throws instead of returning 0.
    video->Dispose();
    QVERIFY_THROWS_EXCEPTION(brennix::media::ObjectDisposedError, video->Feed(packets[0]));
  }

  // A key frame declaring 8192 x 8192 to a decoder made for 320 x 180: never a
  // picture of that size, and the sound stream after it decodes.
  void aBoundedDecoderAllocatesNoLargerPicture_data() {
    QTest::addColumn<QString>("decoder");
    for (const char* decoder : {"native", "surface", "buffer"}) QTest::newRow(decoder) << QString(decoder);
  }
  void aBoundedDecoderAllocatesNoLargerPicture() {
    QFETCH(QString, decoder);
    if (decoder == "native" && !NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    brennix::zorv::H264SpsFields huge;
    // Sizes are given in macroblocks of 16 pixels: 512 * 16 = 8192 on each side.
    huge.widthMbs = huge.heightMbs = 512;
    const Packet hostile = brennix::zorv::H264KeyFrame({brennix::zorv::H264Sps(huge)}, huge);
    // Twelve packets hold key frames at 0 and 10, so a decoder still recovering from the hostile
    // packet gets a second place to start.
    const auto packets = Stream("h264", 12);
    Registered registered;
    auto video = MakeDecoder(decoder, "h264");
    int widest = 0;
    const auto feed = [&](const Packet& packet) {
      if (decoder == "buffer") video->Feed(packet);
      else FeedAndSettle(*video, packet, *registered.surface);
      // Taken after every feed, because the sound stream would bring the width back to 320 and
      // hide a larger size seen only briefly. The final 320 also proves that the sound stream was
      // decoded.
      widest = std::max(widest, video->Width());
    };
    feed(hostile);
    for (const auto& packet : packets) feed(packet);
    QCOMPARE(widest, 320);
    QCOMPARE(video->Height(), 180);
    if (decoder != "buffer") QVERIFY(registered.surface->FramesPosted() >= 1);
    video->Dispose();
  }

  void nativeFollowsTheSurface() {
    if (!NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    const auto packets = Stream("h264");
    Registered registered;
    NativeVideoDecoder decoder("h264");
    QVERIFY(decoder.HasSession());  // open before the first packet
    QCOMPARE(decoder.Opens(), 1);
    decoder.Feed(packets[0]);
    // Cleared and set again between two feeds: one close and one open.
    VideoSurfaceRegistry::ClearSurface(&registered.owner);
    // The same surface is back before the next feed, so comparing surfaces would show no change;
    // only the registry's generation has moved, by two. That one feed must answer both steps with
    // a single close and open.
    VideoSurfaceRegistry::SetSurface(registered.surface, &registered.owner);
    decoder.Feed(packets[1]);
    QCOMPARE(decoder.Closes(), 1);
    QCOMPARE(decoder.Opens(), 2);
    // The new session has no reference pictures, so deltas 2 to 9 would be of no use to it. Ten
    // packets remain, of which five pictures must show.
    for (std::size_t i = 10; i < packets.size(); ++i)  // from the next key frame
      FeedAndSettle(decoder, packets[i], *registered.surface);
    QTRY_VERIFY(registered.surface->FramesPosted() >= 5);
  }

  void nativeFallsBackAfterHalfASecond() {
    if (!NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    const auto packets = Stream("h264");
    Registered registered;
    brennix::ManualClock clock;
    // Armed before the constructor, which already tries to open the session.
    brennix_media_fail_create_after(0);  // the native open fails
    NativeVideoDecoder decoder("h264", clock);
    QVERIFY(!decoder.HasSession());
    // Lifted again so that the fallback can create its own codec later.
    brennix_media_fail_create_after(-1);
    // The manual clock moves only here, which makes the limit exact: at 499 ms the feed shows
    // nothing and makes no fallback, and one more millisecond makes the same feed create it.
    clock.Advance(499);
    QCOMPARE(decoder.Feed(packets[0]), 0);
    QVERIFY(!decoder.HasFallback());
    clock.Advance(1);
    // The key frame is offered again because the first feed had no decoder to take it, and the
    // fallback cannot start from a delta.
    decoder.Feed(packets[0]);
    QVERIFY(decoder.HasFallback());
    for (std::size_t i = 1; i < packets.size(); ++i) FeedAndSettle(decoder, packets[i], *registered.surface);
    QTRY_VERIFY(registered.surface->FramesPosted() >= 10);
    QCOMPARE(decoder.Width(), 320);
  }

  void invalidSurfaceStillReachesTheFallback() {
    if (!NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    const auto packets = Stream("h264");
    Registered registered;
    // The registry still hands this surface out, so the native open fails although a surface is
    // there; the fallback delay must run in that case too.
    registered.surface->Destroy();  // registered, but already gone
    brennix::ManualClock clock;
    NativeVideoDecoder decoder("h264", clock);
    QVERIFY(!decoder.HasSession());
    clock.Advance(NativeVideoDecoder::FallbackDelayMs);
    decoder.Feed(packets[0]);
    QVERIFY(decoder.HasFallback());
    // The framework decoder takes the next surface.
    Registered next;
    // Starts over from packet 0, so that the codec made for the new surface begins at a key frame.
    for (const auto& packet : packets) FeedAndSettle(decoder, packet, *next.surface);
    QTRY_VERIFY(next.surface->FramesPosted() >= 10);
  }

  void nativeWaitsForAKeyFrameAfterANotQueuedPacket() {
    if (!NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    // Comes before the decoder is made, since the constructor opens its session on whatever codec
    // is installed then.
    UseScriptedDecoder();
    const auto packets = Stream("h264");
    Registered registered;
    NativeVideoDecoder decoder("h264");
    QVERIFY(decoder.HasSession());
    brennix_script_set_input(BRENNIX_INPUT_TRY_AGAIN);
    QCOMPARE(decoder.Feed(packets[0]), 0);  // -1: not queued
    brennix_script_set_input(BRENNIX_INPUT_OK);
    // The dequeue count tells a packet dropped early from one refused by the codec: if it stays
    // the same, the delta was turned away before an input buffer was asked for.
    const auto before = Counts().input_dequeues;
    QCOMPARE(decoder.Feed(packets[1]), 0);  // a delta never reaches the library
    QCOMPARE(Counts().input_dequeues, before);
    decoder.Feed(packets[10]);
    // The total over three feeds: packet 0 found no buffer, packet 1 was dropped, and key frame 10
    // went in.
    QCOMPARE(Counts().packets_queued, 1);
  }

  void nativeReopensAfterTheSessionFailed() {
    if (!NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    UseScriptedDecoder();
    const auto packets = Stream("h264");
    Registered registered;
    NativeVideoDecoder decoder("h264");
    decoder.Feed(packets[0]);
    brennix_script_event error{};
    error.kind = BRENNIX_SCRIPT_ERROR;
    error.error = -10000;
    // The event is only handed to the script here; the output thread meets it some time later,
    // which is why the feeds below are repeated until the session has been opened again.
    brennix_script_push(&error, 1);
    // The library's output thread sees the failure, its next answer is -2, and
    // the feed after that re-opens on the same surface.
    QTRY_VERIFY(((void)decoder.Feed(packets[1]), decoder.Opens() >= 2));
    QVERIFY(decoder.HasSession());
    brennix_media_reset();  // the codec stand-in works again
    UseScriptedDecoder();
    QTRY_VERIFY(((void)decoder.Feed(packets[10]), Counts().packets_queued >= 1));  // from a key frame
  }

  void surfaceBurstRendersTheNewest() {
    UseScriptedDecoder();
    const auto packets = Stream("h264");
    Registered registered;
    brennix::ManualClock clock;  // no statistics line resets the counters
    MediaCodecVideoDecoder decoder("h264", true, clock);
    QVERIFY(decoder.HasCodec());
    // The output thread must be waiting before the burst arrives. Otherwise it could take the
    // first frame alone and render it, and the counts below would differ from run to run.
    QVERIFY(brennix_script_wait_idle(2000));
    brennix_script_event burst[4] = {};
    for (int i = 0; i < 3; ++i) {
      burst[i].kind = BRENNIX_SCRIPT_FRAME;
      burst[i].pts_us = BRENNIX_SCRIPT_PTS_AGED;
      burst[i].age_us = 5000;
    }
    burst[3].kind = BRENNIX_SCRIPT_FRAME;  // one more, a second old: not a latency sample
    burst[3].pts_us = BRENNIX_SCRIPT_PTS_AGED;
    burst[3].age_us = 1'000'000;
    brennix_script_push(burst, 3);
    QVERIFY(brennix_script_wait_idle(2000));
    // Of three frames waiting together the newest is rendered and the two older ones are released
    // unseen. Only the rendered one, 5 ms old, gives a latency sample.
    QCOMPARE(Counts().renders, 1);
    QCOMPARE(Counts().releases_unrendered, 2);
    QCOMPARE(decoder.FramesDroppedTotal(), 2);
    QCOMPARE(decoder.LatencySamples(), 1);
    QCOMPARE(decoder.Feed(packets[0]), 1);  // the frame shown before this feed
    brennix_script_push(&burst[3], 1);
    QVERIFY(brennix_script_wait_idle(2000));
    // The old frame is still shown, taking renders from 1 to 2; its age keeps it out of the
    // latency figures only.
    QCOMPARE(Counts().renders, 2);
    QCOMPARE(decoder.LatencySamples(), 1);
  }

  void bufferModeRearmsTheKeyFrameWait() {
    UseScriptedDecoder();
    const auto packets = Stream("h264");
    // No surface is registered, as buffer mode needs none.
    MediaCodecVideoDecoder decoder("h264", false);
    brennix_script_set_input(BRENNIX_INPUT_TRY_AGAIN);
    QCOMPARE(decoder.Feed(packets[0]), 0);
    brennix_script_set_input(BRENNIX_INPUT_OK);
    decoder.Feed(packets[1]);  // would decode against the missing key frame
    // An input buffer was free this time, so the count of 0 shows that the decoder itself held the
    // delta back.
    QCOMPARE(Counts().packets_queued, 0);
    decoder.Feed(packets[10]);
    QCOMPARE(Counts().packets_queued, 1);
  }

  void oversizedPacketIsNotQueuedCut() {
    UseScriptedDecoder();
    // Set before the decoder is made, so that its codec has the small input buffers from the
    // start.
    brennix_media_set_input_capacity(64);
    const auto packets = Stream("h264");
    QVERIFY(packets[0].size() > 64);
    MediaCodecVideoDecoder decoder("h264", false);
    // Read after the constructor, so the decoder's first codec is already counted and the one
    // added below is its replacement.
    const int created = brennix_media_codecs_created();
    QCOMPARE(decoder.Feed(packets[0]), 0);
    QCOMPARE(Counts().packets_queued, 0);
    QCOMPARE(brennix_media_codecs_created(), created + 1);  // a fresh codec for the next key frame
    QVERIFY(decoder.HasCodec());
  }

  void vendorKeysAreDroppedOneAtATime() {
    brennix_media_add_decoder("c2.QTI.avc.decoder", "video/avc", BRENNIX_BACKEND_FFMPEG);
    // The name has QTI in capitals, so the vendor keys checked below appear only if the name is
    // matched without regard to case.
    MediaCodecList::SetInstalled({{"c2.QTI.avc.decoder", false, true, false, true, {"video/avc"}}});
    brennix_media_refuse_key("vendor.qti-ext-dec-low-latency.enable");
    MediaCodecVideoDecoder decoder("h264", false);
    QVERIFY(decoder.HasCodec());
    // A configure call fails while the refused key is in the format, so vendor keys are taken out
    // and a new attempt made. Attempt 0 carries them; attempt 3, the last, has none left and is
    // accepted.
    QCOMPARE(brennix_media_configure_attempts(), 4);
    char attempt[512];
    brennix_media_configure_attempt(0, attempt, sizeof attempt);
    QVERIFY(QByteArray(attempt).contains("vendor.qti-ext-dec-picture-order.enable"));
    QVERIFY(QByteArray(attempt).contains("low-latency=1"));
    brennix_media_configure_attempt(3, attempt, sizeof attempt);
    QVERIFY(!QByteArray(attempt).contains("vendor."));
    QCOMPARE(brennix_media_codecs_alive(), 1);  // every refused codec was released
  }

  void cropArithmetic_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The right and bottom edges are inclusive. Without left and top they count from 0: 1919 + 1 =
    // 1920 and 1079 + 1 = 1080. With all four keys it is 1919 - 16 + 1 = 1904 and 1079 - 10 + 1 =
    // 1070. Without crop keys the buffer's own 1920 x 1088 stands.
    QTest::newRow("right and bottom only") << int(BRENNIX_CROP_RIGHT_BOTTOM) << 1920 << 1080;
    QTest::newRow("all four keys") << int(BRENNIX_CROP_KEYS) << 1904 << 1070;
    QTest::newRow("no crop keys") << int(BRENNIX_CROP_NONE) << 1920 << 1088;
  }
  void cropArithmetic() {
    QFETCH(int, mode);
    QFETCH(int, width);
    QFETCH(int, height);
    UseScriptedDecoder();
    const auto packets = Stream("h264");
    MediaCodecVideoDecoder decoder("h264", false);
    brennix_script_event events[2] = {};
    events[0].kind = BRENNIX_SCRIPT_FORMAT;
    events[0].width = 1920;
    events[0].height = 1088;
    events[0].crop_mode = mode;
    events[0].crop_left = 16;
    events[0].crop_top = 10;
    events[0].crop_right = 1919;
    events[0].crop_bottom = 1079;
    events[1].kind = BRENNIX_SCRIPT_FRAME;
    events[1].pts_us = BRENNIX_SCRIPT_PTS_LAST_QUEUED;
    // Pushed before the feed, with the format ahead of the frame, so that one Feed meets both in
    // order and reports the frame under the new size.
    brennix_script_push(events, 2);
    QCOMPARE(decoder.Feed(packets[0]), 1);
    QCOMPARE(decoder.Width(), width);
    QCOMPARE(decoder.Height(), height);
    // Far too small for a 1920-pixel row; it serves only to show that its bytes stay zero.
    std::vector<std::uint8_t> rgba(16);
    decoder.CopyLatestFrame(rgba, 4);  // no picture behind a scripted frame: nothing is copied
    QCOMPARE(rgba, std::vector<std::uint8_t>(16, 0));
  }

  void codecProbesFollowTheCodecList() {
    using brennix::android::CodecInfo;
    auto profile = brennix::android::Device::Profile();
    const CodecInfo softHevc{"c2.vendor.hevc.decoder", false, false, true, false, {"video/hevc"}};
    // Flagged neither as hardware nor as software, so only its name marks it as a software
    // decoder.
    const CodecInfo googleAv1{"OMX.google.av1.decoder", false, false, false, false, {"video/av01"}};
    // The type is in capitals, so finding this decoder also shows that types are compared without
    // regard to case.
    const CodecInfo hardAv1{"c2.vendor.av1.decoder", false, true, false, true, {"VIDEO/AV01"}};
    const CodecInfo av1Encoder{"c2.vendor.av1.encoder", true, true, false, true, {"video/av01"}};
    MediaCodecList::SetInstalled({softHevc, googleAv1, av1Encoder});
    QVERIFY(!MediaCodecVideoDecoder::IsSecondaryCodecSupported());  // software only
    QVERIFY(!MediaCodecVideoDecoder::IsGatedCodecSupported());      // a software family and an encoder
    // The hardware decoder is last, so the search must pass over the software one and the encoder
    // for the same type.
    MediaCodecList::SetInstalled({softHevc, googleAv1, av1Encoder, hardAv1});
    QVERIFY(MediaCodecVideoDecoder::IsGatedCodecSupported());
    QCOMPARE(MediaCodecVideoDecoder::FindHardwareDecoderName("video/av01"), std::string("c2.vendor.av1.decoder"));
    // The list's own pick is software: the native decoder asks for the hardware one.
    QCOMPARE(NativeVideoDecoder::FindDecoderName("video/av01"),
             std::make_pair(std::string("c2.vendor.av1.decoder"), true));
    // With only a software decoder for the type, its name is still returned, but the flag turns
    // false.
    QCOMPARE(NativeVideoDecoder::FindDecoderName("video/hevc"),
             std::make_pair(std::string("c2.vendor.hevc.decoder"), false));
    // Nothing installed handles this type: the name is empty and the flag stays true.
    QCOMPARE(NativeVideoDecoder::FindDecoderName("video/avc"), std::make_pair(std::string(), true));
    profile.apiLevel = 28;
    brennix::android::Device::Set(profile);
    QVERIFY(!MediaCodecVideoDecoder::IsGatedCodecSupported());  // before API 29 without asking the list
    // The same list gave false above. Android reports whether a codec is hardware only from API
    // 29, so at 28 the software decoder is not marked down.
    QCOMPARE(NativeVideoDecoder::FindDecoderName("video/hevc"),
             std::make_pair(std::string("c2.vendor.hevc.decoder"), true));
    brennix::android::Device::Reset();
  }

  void copyWindowStaysInsideThePlanes_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("yRows");  // rows the Y plane really holds
    QTest::addColumn<bool>("copies");
    QTest::newRow("whole picture") << 0 << 0 << 64 << 32 << 32 << true;
    QTest::newRow("cropped inside") << 8 << 4 << 48 << 24 << 32 << true;
    QTest::newRow("zero height") << 0 << 0 << 64 << 0 << 32 << false;
    QTest::newRow("negative width") << 0 << 0 << -5 << 32 << 32 << false;
    QTest::newRow("crop starts past the picture") << 0 << 40 << 64 << 32 << 32 << false;
    QTest::newRow("negative crop") << -8 << 0 << 64 << 32 << 32 << false;
    // Twenty rows of 64 bytes are 1280, while 32 rows need 2048; the copy must be refused, not run
    // past the end of the plane.
    QTest::newRow("plane shorter than the picture") << 0 << 0 << 64 << 32 << 20 << false;
  }
  void copyWindowStaysInsideThePlanes() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, yRows);
    QFETCH(bool, copies);
    static const std::uint8_t bytes[64 * 32] = {};
    brennix::android::CodecImage image;
    image.width = 64;
    image.height = 32;
    // Chroma planes have half the width and height, 32 x 16. Only the declared size of the Y plane
    // varies; the array behind it always holds all 32 rows.
    image.planes = {{bytes, std::size_t(64 * yRows), 64, 1}, {bytes, 32 * 16, 32, 1}, {bytes, 32 * 16, 32, 1}};
    const auto window = MediaCodecVideoDecoder::ComputeCopyWindow(image, left, top, width, height);
    QCOMPARE(window.has_value(), copies);
    // With a crop of 8,4 the luma copy starts at 64 * 4 + 8 = 264. For chroma the crop is halved
    // to 4,2, giving 32 * 2 + 4 = 68.
    if (window && left == 8) QCOMPARE(*window, (CpuCopyWindow{64 * 4 + 8, 32 * 2 + 4, 48, 24}));
  }

  void failedReconfigureRetriesWithBackOff() {
    UseScriptedDecoder();
    const auto packets = Stream("h264");
    brennix::ManualClock clock;
    MediaCodecVideoDecoder decoder("h264", false, clock);
    // Includes the decoder's first codec. One less after the failed feed means that both this
    // codec and the replacement that did not start were released.
    const int alive = MediaCodec::TestFaults().alive.load();
    MediaCodec::TestFaults().failDequeueOutput = 1;  // the codec fails while feeding
    MediaCodec::TestFaults().failStarts = 1;         // and its replacement does not start
    decoder.Feed(packets[0]);
    QVERIFY(!decoder.HasCodec());
    QCOMPARE(MediaCodec::TestFaults().alive.load(), alive - 1);  // nothing leaked
    decoder.Feed(packets[0]);
    QVERIFY(!decoder.HasCodec());  // not before the back-off
    // The clock has not moved until now, so the feed before this made no attempt; once the delay
    // has passed, the next feed does.
    clock.Advance(MediaCodecVideoDecoder::RetryInitialMs);
    decoder.Feed(packets[0]);
    QVERIFY(decoder.HasCodec());
    QCOMPARE(Counts().packets_queued, 2);  // the first feed's, then this key frame straight in
  }

  void surfaceDestroyedUnderTheCodec() {
    // Forty packets have key frames at 0, 10, 20 and 30, so each phase below starts on one: the
    // living surface, the destroyed one, and the new one from packet 20.
    const auto packets = Stream("h264", 40);
    // Held by pointer so that the registration can end in the middle of the test.
    auto registered = std::make_unique<Registered>();
    MediaCodecVideoDecoder decoder("h264", true);
    for (std::size_t i = 0; i < 10; ++i) decoder.Feed(packets[i]);
    QTRY_VERIFY(registered->surface->FramesPosted() > 0);
    registered->surface->Destroy();  // the view lost its surface before the registry heard
    // These feeds promise no picture; they only have to return without throwing while the codec's
    // surface is gone.
    for (std::size_t i = 10; i < 20; ++i) decoder.Feed(packets[i]);
    registered.reset();  // now the registry is cleared: a new generation
    Registered next;
    for (std::size_t i = 20; i < 40; ++i) FeedAndSettle(decoder, packets[i], *next.surface);
    QTRY_VERIFY(next.surface->FramesPosted() >= 10);
  }

  // Buffer mode samples the newest picture to the size it is shown at: the
  // full-size copy sampled under each target pixel's centre, inside the
  // destination; a target it cannot sample is left to the full-size copy.
  void bufferModeSamplesThePictureToTheShownSize_data() {
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("strideSlack");  // bytes past each target row
    QTest::addColumn<bool>("samples");
    QTest::newRow("half size") << QSize(160, 90) << 0 << true;
    QTest::newRow("odd width, padded rows") << QSize(213, 121) << 12 << true;
    // The picture's own size is the largest target accepted; the rows with 321 and 181 go one
    // pixel past it.
    QTest::newRow("the picture's own size") << QSize(320, 180) << 0 << true;
    QTest::newRow("empty") << QSize(0, 90) << 0 << false;
    QTest::newRow("wider than the picture") << QSize(321, 180) << 0 << false;
    QTest::newRow("taller than the picture") << QSize(320, 181) << 0 << false;
  }
  void bufferModeSamplesThePictureToTheShownSize() {
    QFETCH(QSize, target);
    QFETCH(int, strideSlack);
    QFETCH(bool, samples);
    const auto packets = Stream("h264", 10);
    MediaCodecVideoDecoder decoder("h264", false);
    for (const auto& packet : packets) decoder.Feed(packet);
    QCOMPARE(decoder.Width(), 320);
    QCOMPARE(decoder.Height(), 180);
    const int width = decoder.Width(), height = decoder.Height();
    std::vector<std::uint8_t> full(std::size_t(width * height * 4));
    decoder.CopyLatestFrame(full, width * 4);
    QVERIFY(std::any_of(full.begin(), full.end(), [](std::uint8_t b) { return b > 40; }));
    // Row length in bytes: for the padded row 213 * 4 + 12 = 864. The lower bound of 1 keeps the
    // buffer from being empty when the target is.
    const int stride = std::max(target.width(), 1) * 4 + strideSlack;
    const std::size_t exact = std::size_t(stride) * std::size_t(std::max(target.height(), 1));
    std::vector<std::uint8_t> sampled(exact + 64, 0);  // guard bytes after the span
    QCOMPARE(decoder.CopyLatestFrameSampled(std::span(sampled).first(exact), stride, target.width(), target.height()),
             samples);
    if (!samples) {
      // A refused target leaves the whole buffer untouched, so the caller can still make the
      // full-size copy.
      QCOMPARE(sampled, std::vector<std::uint8_t>(sampled.size(), 0));
      return;
    }
    for (int ty = 0; ty < target.height(); ++ty) {
      // The source pixel under the centre of target pixel t, in whole numbers. From 180 rows to
      // 90, row 0 reads (1 * 180) / 180 = 1 and row 89 reads (179 * 180) / 180 = 179, still
      // inside. At equal size each pixel maps to itself.
      const int sy = (2 * ty + 1) * height / (2 * target.height());
      for (int tx = 0; tx < target.width(); ++tx) {
        const int sx = (2 * tx + 1) * width / (2 * target.width());
        const std::uint8_t* want = &full[std::size_t((sy * width + sx) * 4)];
        const std::uint8_t* got = &sampled[std::size_t(ty * stride + tx * 4)];
        if (!std::equal(want, want + 4, got))
          QFAIL(qPrintable(QStringLiteral("pixel %1,%2 (source %3,%4) differs").arg(tx).arg(ty).arg(sx).arg(sy)));
      }
      // Bytes between the end of one row and the start of the next belong to the caller and must
      // not be written.
      for (int slack = 0; slack < strideSlack; ++slack)
        QCOMPARE(sampled[std::size_t(ty * stride + target.width() * 4 + slack)], std::uint8_t(0));
    }
    // The 64 bytes past the span given to the decoder must still be zero, which shows that the
    // last row did not run over.
    for (std::size_t i = exact; i < sampled.size(); ++i) QCOMPARE(sampled[i], std::uint8_t(0));
  }
};

}  // namespace brennix::app::media

// Gives the tests an event loop for their waits without needing a display.
QTEST_GUILESS_MAIN(brennix::app::media::VideoDecoderTests)
#include "VideoDecoderTests.moc"
