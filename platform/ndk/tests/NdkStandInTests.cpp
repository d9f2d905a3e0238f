// The NDK stand-ins on their own: the media format, the native window, and the
// FFmpeg-backed codec behaving like an asynchronous hardware decoder.
#include <android/log.h>
#include <android/native_window_jni.h>
#include <brennix/ndk_log_sink.h>
#include <brennix/ndk_media_control.h>
#include <brennix/ndk_window_control.h>
#include <media/NdkMediaCodec.h>

#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <mutex>

#include "ParameterSets.h"
#include "StreamGenerator.h"

using brennix::zorv::Packet;

namespace {

struct Sink {
  std::mutex lock;
  int frames = 0;
  brennix_frame last{};
  int alpha = -1;
  int stride0 = 0;
};

// The copy of the frame is shallow: it holds plane pointers, not pixels. What depends on pixel
// memory is therefore read during the call, not later by the test.
void Record(void* context, const brennix_frame* frame) {
  auto* sink = static_cast<Sink*>(context);
  std::lock_guard guard(sink->lock);
  ++sink->frames;
  sink->last = *frame;
  sink->stride0 = frame->strides[0];
  // Byte 3 of the first pixel is its alpha; -1 marks a layout without one.
  sink->alpha = frame->format == BRENNIX_FRAME_RGBA ? frame->planes[0][3] : -1;
}

std::vector<Packet> Stream(int frames, int width = 320, int height = 180) {
  brennix::zorv::StreamSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frames = frames;
  return brennix::zorv::GenerateStream(settings);
}

// maxSide above 0: the largest picture the caller will need, maxSide square.
AMediaCodec* StartDecoder(ANativeWindow* window, const char* mime = "video/avc", int32_t maxSide = 0) {
  AMediaCodec* codec = AMediaCodec_createDecoderByType(mime);
  if (!codec) return nullptr;
  AMediaFormat* format = AMediaFormat_new();
  AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, mime);
  // Not the stream's real size, which the codec reports later through its output format.
  AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, 1920);
  AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, 1080);
  if (maxSide > 0) {
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_MAX_WIDTH, maxSide);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_MAX_HEIGHT, maxSide);
  }
  media_status_t configured = AMediaCodec_configure(codec, format, window, nullptr, 0);
  // AMediaCodec_configure works on its own copy, so the format can go before the codec starts.
  AMediaFormat_delete(format);
  // Start is tried only after a successful configure. Either failure deletes the codec, so a
  // caller that gets null has nothing to free.
  if (configured != AMEDIA_OK || AMediaCodec_start(codec) != AMEDIA_OK) {
    AMediaCodec_delete(codec);
    return nullptr;
  }
  return codec;
}

// Does one whole input round: take a buffer, fill it, queue it. False means that no buffer came
// within the timeout, that the packet does not fit, or that the queue call was refused;
// boundedBuffersPushBack relies on the first of these.
bool Queue(AMediaCodec* codec, const Packet& packet, int64_t pts, int64_t timeoutUs = 100000) {
  ssize_t index = AMediaCodec_dequeueInputBuffer(codec, timeoutUs);
  if (index < 0) return false;
  size_t capacity = 0;
  uint8_t* buffer = AMediaCodec_getInputBuffer(codec, size_t(index), &capacity);
  if (!buffer || capacity < packet.size()) return false;
  std::memcpy(buffer, packet.data(), packet.size());
  return AMediaCodec_queueInputBuffer(codec, size_t(index), 0, packet.size(), uint64_t(pts), 0) == AMEDIA_OK;
}

// The first output event, waiting at most `tries` x 10 ms for one.
ssize_t FirstOutput(AMediaCodec* codec, AMediaCodecBufferInfo& info, int tries) {
  // Only "try again later" keeps the loop going, so a format change or an error ends it as well as
  // a buffer, and callers must check which they got.
  ssize_t index = AMEDIACODEC_INFO_TRY_AGAIN_LATER;
  for (int i = 0; i < tries && index == AMEDIACODEC_INFO_TRY_AGAIN_LATER; ++i)
    index = AMediaCodec_dequeueOutputBuffer(codec, &info, 10000);
  return index;
}

// FNV-1a over the visible bytes of the three I420 planes.
uint64_t PictureHash(const uint8_t* const planes[], const int32_t strides[], int width, int height) {
  uint64_t hash = 1469598103934665603ull;
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma is half the size, rounded up: a width of 320 gives 160, and 321 would give 161.
    const int w = plane == 0 ? width : (width + 1) / 2;
    const int h = plane == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      // Stepping by the stride leaves out row padding, which may differ between two decoders
      // showing the same picture.
      const uint8_t* row = planes[plane] + static_cast<std::ptrdiff_t>(y) * strides[plane];
      for (int x = 0; x < w; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
    }
  }
  return hash;
}

// The same stream through a plain send/receive loop, one picture per packet.
std::vector<uint64_t> PlainPictureHashes(const std::vector<Packet>& packets, AVCodecID id) {
  std::vector<uint64_t> hashes;
  const AVCodec* decoder = avcodec_find_decoder(id);
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  if (!context) return hashes;
  // One thread and low delay let each picture come out right after its packet; frame threading
  // would hold some back.
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(context, decoder, nullptr) == 0) {
    for (const Packet& data : packets) {
      // The packet only borrows these bytes. It has no buffer reference, so av_packet_free leaves
      // them to the vector; the cast is there because the field is not const.
      packet->data = const_cast<uint8_t*>(data.data());
      packet->size = static_cast<int>(data.size());
      avcodec_send_packet(context, packet);
      // The decoder is not drained at the end, so a picture it held back would be missing from the
      // result. The caller compares the counts to notice that.
      while (avcodec_receive_frame(context, frame) == 0) {
        int32_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
        hashes.push_back(PictureHash(frame->data, strides, frame->width, frame->height));
        av_frame_unref(frame);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return hashes;
}

}  // namespace

class NdkStandInTests : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function and each data row, so refused keys, creation
  // limits and added decoders do not carry over.
  void init() { brennix_media_reset(); }

  void formatHoldsTypedKeys() {
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, "mime", "video/avc");
    AMediaFormat_setInt32(format, "width", 1920);
    AMediaFormat_setInt64(format, "durationUs", 5);
    AMediaFormat_setRect(format, "crop", 0, 0, 1919, 1079);
    AMediaFormat_setInt32(format, "width", 1280);  // replaced in place
    int32_t i32 = 0, l = 0, t = 0, r = 0, b = 0;
    int64_t i64 = 0;
    const char* text = nullptr;
    QVERIFY(AMediaFormat_getInt32(format, "width", &i32));
    QCOMPARE(i32, 1280);
    QVERIFY(!AMediaFormat_getInt32(format, "durationUs", &i32));  // wrong type
    QVERIFY(AMediaFormat_getInt64(format, "durationUs", &i64));
    QVERIFY(AMediaFormat_getString(format, "mime", &text));
    QCOMPARE(QByteArray(text), QByteArray("video/avc"));
    QVERIFY(AMediaFormat_getRect(format, "crop", &l, &t, &r, &b));
    QCOMPARE(r, 1919);
    QVERIFY(!AMediaFormat_getRect(format, "width", &l, &t, &r, &b));
    QVERIFY(!AMediaFormat_getInt32(format, "missing", &i32));
    // width keeps its second place although it was set again last.
    QCOMPARE(QByteArray(AMediaFormat_toString(format)),
             QByteArray("mime=video/avc,width=1280,durationUs=5,crop=0 0 1919 1079"));
    AMediaFormat_delete(format);
  }

  void windowReferencesAndDestruction() {
    ANativeWindow* window = brennix_window_create(640, 360);
    // Any non-null pointer serves as the environment here; null is refused further down.
    JNIEnv* env = reinterpret_cast<JNIEnv*>(this);
    QCOMPARE(brennix_window_ref_count(window), 1);
    // Getting the window from its surface adds a reference, so the count goes from 1 to 2 and
    // again needs a release of its own at the end.
    ANativeWindow* again = ANativeWindow_fromSurface(env, brennix_window_as_surface(window));
    QCOMPARE(again, window);
    // Acquired and released in one go, so the count stays at 2.
    ANativeWindow_release(ANativeWindow_fromSurface(brennix_jni_env(), brennix_window_as_surface(window)));
    QCOMPARE(brennix_window_ref_count(window), 2);
    // The address of something that is no window must give null.
    int stranger = 0;
    QVERIFY(!ANativeWindow_fromSurface(env, reinterpret_cast<jobject>(&stranger)));
    QVERIFY(!ANativeWindow_fromSurface(nullptr, brennix_window_as_surface(window)));
    brennix_frame frame{};
    QCOMPARE(brennix_window_post_frame(window, &frame), 0);
    // Destroying the window ends delivery but not the object. Two references are still out, so its
    // width and frame count can be read, and the count stays at 1 because the refused frame is not
    // added.
    brennix_window_destroy(window);
    QCOMPARE(brennix_window_post_frame(window, &frame), -1);
    QVERIFY(!ANativeWindow_fromSurface(env, brennix_window_as_surface(window)));
    QCOMPARE(brennix_window_frames_posted(window), 1);
    QCOMPARE(ANativeWindow_getWidth(window), 640);
    ANativeWindow_release(again);
    ANativeWindow_release(window);
  }

  void decoderNamesAreChosen() {
    char chosen[64];
    // The result is the length of the name without its terminator.
    QCOMPARE(brennix_media_find_decoder("video/avc", chosen, sizeof chosen), 22);
    QCOMPARE(QByteArray(chosen), QByteArray("c2.brennix.avc.decoder"));
    QCOMPARE(brennix_media_find_decoder("video/x-unknown", chosen, sizeof chosen), -1);
    QVERIFY(!AMediaCodec_createCodecByName("c2.nowhere.decoder"));
    QVERIFY(!AMediaCodec_createDecoderByType("video/x-unknown"));
    // Shares its type with a default decoder but was added later, so the lookup by type must now
    // prefer it.
    brennix_media_add_decoder("c2.qti.avc.decoder", "video/avc", BRENNIX_BACKEND_FFMPEG);
    AMediaCodec* codec = AMediaCodec_createDecoderByType("video/avc");
    QVERIFY(codec);
    char* name = nullptr;
    QCOMPARE(AMediaCodec_getName(codec, &name), AMEDIA_OK);
    QCOMPARE(QByteArray(name), QByteArray("c2.qti.avc.decoder"));
    AMediaCodec_releaseName(codec, name);
    AMediaCodec_delete(codec);
    // Takes the default decoders away too; init brings them back for the next test.
    brennix_media_clear_decoders();
    QVERIFY(!AMediaCodec_createDecoderByType("video/avc"));
    QCOMPARE(brennix_media_codecs_alive(), 0);
  }

  void formatChangeComesFirst_data() {
    QTest::addColumn<int>("sinkFormat");
    // The rows differ in the layout that the sink asks the window for; the codec's answers must be
    // the same.
    QTest::newRow("planar sink") << int(BRENNIX_FRAME_I420);
    QTest::newRow("rgba sink") << int(BRENNIX_FRAME_RGBA);
  }
  void formatChangeComesFirst() {
    QFETCH(int, sinkFormat);
    std::vector<Packet> packets = Stream(3);
    ANativeWindow* window = brennix_window_create(1280, 720);
    Sink sink;
    brennix_window_set_frame_sink(window, Record, &sink, sinkFormat);
    AMediaCodec* codec = StartDecoder(window);
    QVERIFY(codec);
    QVERIFY(Queue(codec, packets[0], 1234));
    AMediaCodecBufferInfo info{};
    ssize_t index = FirstOutput(codec, info, 100);
    // The change has to come before the first picture, so that a client knows the size and crop by
    // the time it handles one.
    QCOMPARE(index, ssize_t(AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED));
    AMediaFormat* format = AMediaCodec_getOutputFormat(codec);
    int32_t width = 0, height = 0, l = -1, t = -1, r = -1, b = -1, cropBottom = 0;
    QVERIFY(AMediaFormat_getInt32(format, AMEDIAFORMAT_KEY_WIDTH, &width));
    QVERIFY(AMediaFormat_getInt32(format, AMEDIAFORMAT_KEY_HEIGHT, &height));
    QCOMPARE(width, 320);
    QCOMPARE(height, 192);  // coded size, aligned to 16
    QVERIFY(AMediaFormat_getRect(format, "crop", &l, &t, &r, &b));
    // Crop edges are inclusive: 0 to 319 is 320 columns, and 0 to 179 is the 180 visible rows of
    // the 192 coded ones.
    QCOMPARE((QList<int>{l, t, r, b}), (QList<int>{0, 0, 319, 179}));
    // The bottom edge is also there as a key of its own, for clients that do not read the
    // rectangle.
    QVERIFY(AMediaFormat_getInt32(format, "crop-bottom", &cropBottom));
    QCOMPARE(cropBottom, 179);
    AMediaFormat_delete(format);

    index = AMediaCodec_dequeueOutputBuffer(codec, &info, 200000);
    QVERIFY(index >= 0);
    QCOMPARE(info.presentationTimeUs, int64_t(1234));
    QCOMPARE(AMediaCodec_releaseOutputBufferAtTime(codec, size_t(index), 99), AMEDIA_OK);
    {
      // Record writes these fields under the same lock.
      std::lock_guard guard(sink.lock);
      QCOMPARE(sink.frames, 1);
      QCOMPARE(sink.last.width, 320);
      // The window gets the visible height, not the coded 192.
      QCOMPARE(sink.last.height, 180);
      QCOMPARE(sink.last.format, sinkFormat);
      QCOMPARE(sink.last.timestamp_ns, int64_t(99));
      if (sinkFormat == BRENNIX_FRAME_RGBA) {
        QCOMPARE(sink.alpha, 255);
        // A row needs at least 320 x 4 = 1280 bytes; padding may add to that.
        QVERIFY(sink.stride0 >= 320 * 4);
      }
    }
    // A second picture of the same size: no new format change.
    QVERIFY(Queue(codec, packets[1], 1300));
    index = AMediaCodec_dequeueOutputBuffer(codec, &info, 200000);
    // A second format change would be a negative answer and fail here.
    QVERIFY(index >= 0);
    brennix_window_destroy(window);
    // A render to a destroyed window has to report failure, yet the codec can still be stopped and
    // deleted normally.
    QVERIFY(AMediaCodec_releaseOutputBufferAtTime(codec, size_t(index), 100) != AMEDIA_OK);
    QCOMPARE(AMediaCodec_stop(codec), AMEDIA_OK);
    QCOMPARE(AMediaCodec_delete(codec), AMEDIA_OK);
    // The sink is a local object, so the window must let go of it before the test returns.
    brennix_window_set_frame_sink(window, nullptr, nullptr, 0);
    // Down to the test's own reference: deleting the codec gave back the one taken at configure.
    QCOMPARE(brennix_window_ref_count(window), 1);
    ANativeWindow_release(window);
  }

  void boundedBuffersPushBack() {
    std::vector<Packet> packets = Stream(40);
    ANativeWindow* window = brennix_window_create(1280, 720);
    AMediaCodec* codec = StartDecoder(window);
    QVERIFY(codec);
    int queued = 0;
    bool refused = false;
    for (const Packet& packet : packets) {  // output never taken
      if (!Queue(codec, packet, queued, 50000)) {
        refused = true;
        break;
      }
      ++queued;
    }
    QVERIFY(refused);
    // A range rather than one number: what matters is that queueing stops far short of the 40
    // packets, not how many buffers the codec has.
    QVERIFY2(queued >= 4 && queued <= 12, qPrintable(QString::number(queued)));
    // Taking the output frees the decoder, and input buffers come back.
    AMediaCodecBufferInfo info{};
    int taken = 0;
    // A format change or an empty answer uses up a turn without counting as taken, hence 50 turns
    // for 3 frames.
    for (int i = 0; i < 50 && taken < 3; ++i) {
      ssize_t index = AMediaCodec_dequeueOutputBuffer(codec, &info, 10000);
      if (index >= 0) {
        AMediaCodec_releaseOutputBuffer(codec, size_t(index), false);
        ++taken;
      }
    }
    QCOMPARE(taken, 3);
    ssize_t freed = -1;
    // Waits up to 100 x 10 ms, one second in all, for an input buffer to come back.
    for (int i = 0; i < 100 && freed < 0; ++i) freed = AMediaCodec_dequeueInputBuffer(codec, 10000);
    QVERIFY2(freed >= 0, qPrintable(QString("queued %1, answer %2").arg(queued).arg(freed)));
    AMediaCodec_delete(codec);  // without stop, with buffers still held
    ANativeWindow_release(window);
  }

  // Pictures out of the codec are plain libavcodec's on the same stream, frame
  // for frame, with packets of every size (key frames every ten) handed to the
  // decoder from reused input buffers.
  void picturesMatchPlainLibavcodec_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("mime");
    QTest::newRow("h264") << "libx264"
                          << "video/avc";
    QTest::newRow("hevc") << "libx265"
                          << "video/hevc";
  }
  void picturesMatchPlainLibavcodec() {
    QFETCH(QString, encoder);
    QFETCH(QString, mime);
    // Which encoders exist depends on the FFmpeg build, so a missing one skips the row instead of
    // failing it.
    if (!brennix::zorv::HasEncoder(encoder.toStdString())) QSKIP("no encoder for this stream");
    brennix::zorv::StreamSettings settings;
    settings.encoder = encoder.toStdString();
    settings.frames = 24;
    settings.keyInterval = 10;
    const std::vector<Packet> packets = brennix::zorv::GenerateStream(settings);
    const std::vector<uint64_t> expected =
        PlainPictureHashes(packets, mime == "video/avc" ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    // The loop below takes exactly one picture per packet, so the reference must have as many
    // pictures as there are packets.
    QCOMPARE(expected.size(), packets.size());

    ANativeWindow* window = brennix_window_create(320, 180);
    AMediaCodec* codec = StartDecoder(window, mime.toUtf8().constData());
    QVERIFY(codec);
    std::vector<uint64_t> hashes;
    AMediaCodecBufferInfo info{};
    for (size_t i = 0; i < packets.size(); ++i) {
      QVERIFY(Queue(codec, packets[i], int64_t(i)));
      ssize_t index = AMEDIACODEC_INFO_TRY_AGAIN_LATER;
      // Asks up to 20 times for 100 ms each. The format change is negative as well, so the loop
      // passes over it to the picture.
      for (int ask = 0; ask < 20 && index < 0; ++ask) index = AMediaCodec_dequeueOutputBuffer(codec, &info, 100000);
      QVERIFY2(index >= 0, qPrintable(QString("packet %1: %2").arg(i).arg(index)));
      // Each packet's number is its timestamp, so a picture that came late or out of order shows
      // here before the hashes are compared.
      QCOMPARE(info.presentationTimeUs, int64_t(i));
      brennix_frame picture{};
      // Read before the release, after which the buffer may be filled with another picture.
      QVERIFY(brennix_media_output_picture(codec, size_t(index), &picture));
      hashes.push_back(PictureHash(picture.planes, picture.strides, picture.width, picture.height));
      QCOMPARE(AMediaCodec_releaseOutputBuffer(codec, size_t(index), false), AMEDIA_OK);
    }
    QCOMPARE(hashes, expected);
    AMediaCodec_delete(codec);
    ANativeWindow_release(window);
  }

  // The thread that waits for output decodes: an ask with a timeout of 0 only
  // takes what is decoded already, so a caller draining for the newest frame
  // is never held up by the decoding of another.
  void onlyAWaitingAskDecodes() {
    std::vector<Packet> packets = Stream(2);
    ANativeWindow* window = brennix_window_create(320, 180);
    AMediaCodec* codec = StartDecoder(window);
    QVERIFY(codec);
    QVERIFY(Queue(codec, packets[0], 10));
    AMediaCodecBufferInfo info{};
    // The packet is queued but nobody has waited yet, so nothing is decoded and there is nothing
    // to take.
    QCOMPARE(AMediaCodec_dequeueOutputBuffer(codec, &info, 0), ssize_t(AMEDIACODEC_INFO_TRY_AGAIN_LATER));
    QCOMPARE(AMediaCodec_dequeueOutputBuffer(codec, &info, 200000), ssize_t(AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED));
    // Both answers of one decoding turn are there at once.
    const ssize_t index = AMediaCodec_dequeueOutputBuffer(codec, &info, 0);
    QVERIFY(index >= 0);
    QCOMPARE(info.presentationTimeUs, int64_t(10));
    QCOMPARE(AMediaCodec_releaseOutputBuffer(codec, size_t(index), false), AMEDIA_OK);
    AMediaCodec_delete(codec);
    ANativeWindow_release(window);
  }

  // A caller holding every output buffer gets "try again later" within its
  // timeout; the next frame comes out in the buffer it gives back.
  void heldOutputBuffersStopDecodingUntilOneIsBack() {
    std::vector<Packet> packets = Stream(6);
    ANativeWindow* window = brennix_window_create(320, 180);
    AMediaCodec* codec = StartDecoder(window);
    QVERIFY(codec);
    std::vector<size_t> held;
    AMediaCodecBufferInfo info{};
    // Takes four frames, timestamps 100 to 103, and releases none. The inner ask steps past the
    // format change that precedes the first one.
    for (int i = 0; i < 4; ++i) {
      QVERIFY(Queue(codec, packets[size_t(i)], 100 + i));
      ssize_t index = AMediaCodec_dequeueOutputBuffer(codec, &info, 200000);
      if (index == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED)
        index = AMediaCodec_dequeueOutputBuffer(codec, &info, 200000);
      QVERIFY2(index >= 0, qPrintable(QString::number(index)));
      QCOMPARE(info.presentationTimeUs, int64_t(100 + i));
      held.push_back(size_t(index));
    }
    // Input is still accepted while the output buffers are out, so the two packets wait in the
    // codec undecoded.
    QVERIFY(Queue(codec, packets[4], 104));
    QVERIFY(Queue(codec, packets[5], 105));
    QCOMPARE(AMediaCodec_dequeueOutputBuffer(codec, &info, 20000), ssize_t(AMEDIACODEC_INFO_TRY_AGAIN_LATER));
    QCOMPARE(AMediaCodec_releaseOutputBuffer(codec, held[1], false), AMEDIA_OK);
    ssize_t index = AMediaCodec_dequeueOutputBuffer(codec, &info, 200000);
    // The buffer just released is the only free one, so the frame with timestamp 104 has to come
    // out in it.
    QCOMPARE(index, ssize_t(held[1]));
    QCOMPARE(info.presentationTimeUs, int64_t(104));
    QCOMPARE(AMediaCodec_releaseOutputBuffer(codec, held[0], false), AMEDIA_OK);
    index = AMediaCodec_dequeueOutputBuffer(codec, &info, 200000);
    QVERIFY(index >= 0);
    QCOMPARE(info.presentationTimeUs, int64_t(105));
    AMediaCodec_delete(codec);
    ANativeWindow_release(window);
  }

  void flushDropsWhatWasQueuedAndKeepsRunning() {
    std::vector<Packet> packets = Stream(40);
    ANativeWindow* window = brennix_window_create(320, 180);
    AMediaCodec* codec = StartDecoder(window);
    QVERIFY(codec);
    // A null handle is reported as such, not as a codec in the wrong state.
    QCOMPARE(AMediaCodec_flush(nullptr), AMEDIA_ERROR_INVALID_OBJECT);
    int queued = 0;
    while (queued < 40 && Queue(codec, packets[size_t(queued)], queued, 50000)) ++queued;  // until it pushes back
    QCOMPARE(AMediaCodec_flush(codec), AMEDIA_OK);
    // Everything queued or decoded is gone: the codec takes input again and
    // decodes from the next key frame.
    QVERIFY(Queue(codec, packets[0], 1000));
    AMediaCodecBufferInfo info{};
    ssize_t index = -1;
    for (int i = 0; i < 100 && index < 0; ++i) {
      index = AMediaCodec_dequeueOutputBuffer(codec, &info, 10000);
      // Set back to -1 so that the loop goes on to the picture behind the format change.
      if (index == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) index = -1;
    }
    QVERIFY(index >= 0);
    // The packets dropped by the flush had timestamps below 40, so 1000 shows that no older
    // picture came through.
    QCOMPARE(info.presentationTimeUs, 1000);
    AMediaCodec_delete(codec);
    ANativeWindow_release(window);
  }

  // The largest picture the caller will need bounds what libavcodec allocates: a
  // key frame declaring more is not decoded, and the next sound one is.
  void maximumPictureKeysBoundTheDecoder_data() {
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<int>("firstWidth");
    // With the bound, the oversized frame is passed over and the first format is that of the 16 x
    // 16 stream. In the other row maxSide is 0, StartDecoder sets no maximum keys, and the
    // oversized frame's own width comes first.
    QTest::newRow("bounded to 128 x 128") << 128 << 16;
    QTest::newRow("unbounded") << 0 << 8192;
  }
  void maximumPictureKeysBoundTheDecoder() {
    QFETCH(int, maxSide);
    QFETCH(int, firstWidth);
    brennix::zorv::H264SpsFields huge;
    // 512 macroblocks of 16 pixels make 8192 on each side, far above the bound of 128.
    huge.widthMbs = huge.heightMbs = 512;
    const Packet hostile = brennix::zorv::H264KeyFrame({brennix::zorv::H264Sps(huge)}, huge);
    const Packet sound = Stream(1, 16, 16)[0];
    // No window is needed, as the test reads the output format and renders nothing.
    AMediaCodec* codec = StartDecoder(nullptr, "video/avc", maxSide);
    QVERIFY(codec);
    QVERIFY(Queue(codec, hostile, 1));
    QVERIFY(Queue(codec, sound, 2));
    AMediaCodecBufferInfo info{};
    // Allows up to 500 x 10 ms, or 5 seconds, as one row deals with an 8192 x 8192 picture.
    QCOMPARE(FirstOutput(codec, info, 500), ssize_t(AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED));
    AMediaFormat* output = AMediaCodec_getOutputFormat(codec);
    int32_t width = 0;
    QVERIFY(AMediaFormat_getInt32(output, AMEDIAFORMAT_KEY_WIDTH, &width));
    QCOMPARE(width, firstWidth);
    AMediaFormat_delete(output);
    AMediaCodec_delete(codec);
  }

  void maximumInputSizeIsHonoured() {
    // Has to come before the codec is created, since that is when the capacity is read. It is far
    // below the 3 MiB asked for in the format, so the size found at the end shows that the key
    // wins.
    brennix_media_set_input_capacity(4096);
    AMediaCodec* codec = AMediaCodec_createDecoderByType("video/avc");
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/avc");
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_MAX_INPUT_SIZE, 3 * 1024 * 1024);
    QCOMPARE(AMediaCodec_configure(codec, format, nullptr, nullptr, 0), AMEDIA_OK);
    AMediaFormat_delete(format);
    QCOMPARE(AMediaCodec_start(codec), AMEDIA_OK);
    const ssize_t index = AMediaCodec_dequeueInputBuffer(codec, 100000);
    QVERIFY(index >= 0);
    size_t capacity = 0;
    QVERIFY(AMediaCodec_getInputBuffer(codec, size_t(index), &capacity));
    QCOMPARE(capacity, size_t(3 * 1024 * 1024));
    AMediaCodec_delete(codec);
  }

  void logReachesSinkAndKeepsPriority() {
    struct Line {
      int prio = 0;
      QByteArray tag, text;
    } line;
    // A lambda without captures converts to a plain function pointer, so line has to travel
    // through the context argument.
    brennix_log_set_sink(
        [](void* context, int prio, const char* tag, const char* text) {
          auto* l = static_cast<Line*>(context);
          l->prio = prio;
          l->tag = tag;
          l->text = text;
        },
        &line);
    // Accented letters and quotation marks around the arguments check that UTF-8 text survives the
    // formatting.
    __android_log_print(ANDROID_LOG_INFO, "Brennix", "vidéo %d « %s »", 7, "x");
    // line is local, so the sink comes off before the test ends and later log calls cannot reach
    // it.
    brennix_log_set_sink(nullptr, nullptr);
    QCOMPARE(line.prio, int(ANDROID_LOG_INFO));
    QCOMPARE(line.tag, QByteArray("Brennix"));
    QCOMPARE(QString::fromUtf8(line.text), QString("vidéo 7 « x »"));
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(NdkStandInTests)
#include "NdkStandInTests.moc"
