// libzorv's feeding, output and opening logic against the scripted codec: every
// answer of the codec is chosen by the test, so each branch runs deterministically.
#include <brennix/ndk_media_control.h>
#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include <cstring>
#include <vector>

#include "LogCapture.h"

namespace {

constexpr const char* kFake = "c2.brennix.fake";
const uint8_t kPacket[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};

// By default the frame carries the pts of the packet queued last, so a test normally feeds before
// it pushes one. Its latency is then the time since that feed.
brennix_script_event Frame(int64_t pts = BRENNIX_SCRIPT_PTS_LAST_QUEUED) {
  brennix_script_event e{};
  e.kind = BRENNIX_SCRIPT_FRAME;
  e.pts_us = pts;
  return e;
}

// Sets the age instead of a pts: 500000 stands for a frame queued half a second ago, and a
// negative age puts it in the future.
brennix_script_event AgedFrame(int64_t ageUs) {
  brennix_script_event e = Frame(BRENNIX_SCRIPT_PTS_AGED);
  e.age_us = ageUs;
  return e;
}

// Right and bottom are the last visible column and row, not one past them: 0 to 1919 is a width of
// 1920. Whether the four values count at all depends on the crop mode.
brennix_script_event Format(int32_t w, int32_t h, int32_t crop, int32_t l = 0, int32_t t = 0, int32_t r = 0,
                            int32_t b = 0) {
  brennix_script_event e{};
  e.kind = BRENNIX_SCRIPT_FORMAT;
  e.width = w;
  e.height = h;
  e.crop_mode = crop;
  e.crop_left = l;
  e.crop_top = t;
  e.crop_right = r;
  e.crop_bottom = b;
  return e;
}

brennix_script_event Error(int32_t code) {
  brennix_script_event e{};
  e.kind = BRENNIX_SCRIPT_ERROR;
  e.error = code;
  return e;
}

// Hands the whole batch over in one call. Tests about overtaken frames need this: pushed one by
// one, the first frame could be shown before the second exists.
void Push(std::initializer_list<brennix_script_event> events) {
  std::vector<brennix_script_event> list(events);
  brennix_script_push(list.data(), static_cast<int32_t>(list.size()));
}

brennix_script_counts Counts() {
  brennix_script_counts c{};
  brennix_script_counts_read(&c);
  return c;
}

// Reading also resets the counters, so each call covers the time since the one before. A test that
// checks several fields must keep the result in a variable.
DecoderStats Stats(DecoderSession* s) {
  DecoderStats stats;
  zorv_releve_lire(s, &stats);
  return stats;
}

// The array's own size is passed, 8 bytes. Every call queues the same content, which is enough
// because the script decides what comes out.
int32_t Feed(DecoderSession* s) { return zorv_nourrir(s, kPacket, sizeof kPacket); }

// Returns one configure attempt as "decoder|keys|status", with status 0 for an accepted format.
// Index 0 is the first attempt since the reset in init.
QString Attempt(int index) {
  char text[1024];
  brennix_media_configure_attempt(index, text, sizeof text);
  return QString::fromUtf8(text);
}

}  // namespace

// The tests rely on three kinds of answer from a feed. Zero or more is the number of frames shown
// since the last report, -1 means this packet was not taken but the session goes on, and -2 means
// the session has failed and must be opened again. Frames are shown by an output thread, so tests
// wait for the script to become idle, or poll, before they read results.
class ZorvSessionTests : public QObject {
  Q_OBJECT

  ANativeWindow* window_ = nullptr;
  // Kept as a member because a failed check returns from the test at once; cleanup can then still
  // close the session.
  DecoderSession* session_ = nullptr;

  DecoderSession* Open(const char* name = kFake) {
    session_ = zorv_ouvrir(name, "video/avc", window_);
    return session_;
  }

  // A session whose first frame is already on the screen, so feeds do not wait.
  DecoderSession* OpenShowing() {
    DecoderSession* s = Open();
    Push({Format(1920, 1088, BRENNIX_CROP_RECT, 0, 0, 1919, 1079)});
    // This feed finds nothing on the screen and sits through the first-frame wait. It also queues
    // the packet whose pts the next frame takes.
    Feed(s);
    Push({Frame()});
    // On a timeout the caller gets null and fails its own check, while session_ still holds the
    // session for cleanup.
    if (!brennix_script_wait_idle(2000)) return nullptr;
    // The second feed collects the count of the frame just shown, and the read after it clears the
    // counters. Tests therefore start from zero in both.
    Feed(s);
    Stats(s);
    return s;
  }

 private slots:
  void init() {
    brennix_media_reset();
    // Registered after the reset, which would otherwise remove it again.
    brennix_media_add_decoder(kFake, "video/avc", BRENNIX_BACKEND_SCRIPTED);
    window_ = brennix_window_create(1920, 1080);
  }

  void cleanup() {
    zorv_fermer(session_);
    session_ = nullptr;
    QCOMPARE(brennix_media_codecs_alive(), 0);
    // One reference is the test's own. A higher count would mean that a closed session or its
    // codec still holds the window.
    QCOMPARE(brennix_window_ref_count(window_), 1);
    ANativeWindow_release(window_);
  }

  void callsWithoutSession() {
    LogCapture log;
    QCOMPARE(zorv_version(), 1);
    // The address of the test object serves as a non-null env. It is no real JNI environment, so
    // this works just as long as the call does not use its functions.
    JNIEnv* env = reinterpret_cast<JNIEnv*>(this);
    QVERIFY(zorv_fenetre(nullptr, brennix_window_as_surface(window_)) == nullptr);
    QVERIFY(zorv_fenetre(env, nullptr) == nullptr);
    zorv_fenetre_liberer(nullptr);
    zorv_fermer(nullptr);
    ANativeWindow* w = zorv_fenetre(env, brennix_window_as_surface(window_));
    QCOMPARE(w, window_);
    // The lookup adds a reference, from 1 to 2, and zorv_fenetre_liberer gives it back; without
    // that call the check in cleanup would fail.
    QCOMPARE(brennix_window_ref_count(window_), 2);
    zorv_fenetre_liberer(w);

    // The value 7 shows that a null session writes zeros to the outputs instead of leaving them
    // alone.
    int32_t width = 7, height = 7;
    zorv_taille(nullptr, &width, &height);
    QCOMPARE(width, 0);
    QCOMPARE(height, 0);
    DecoderStats stats;
    // Filling with ones makes any field the call does not write visible. The fields are joined
    // with OR, since in a sum a negative and a positive value could cancel out.
    std::memset(&stats, 0xff, sizeof stats);
    zorv_releve_lire(nullptr, &stats);
    QCOMPARE(stats.PacketsQueued | stats.FramesRendered | stats.FeedTimeSumMicros | stats.LatencySamples, 0);

    QVERIFY(zorv_ouvrir(kFake, nullptr, window_) == nullptr);
    QVERIFY(zorv_ouvrir(kFake, "video/avc", nullptr) == nullptr);
    // A missing type or window is turned down before anything is logged or any codec is created.
    QVERIFY(log.Lines().isEmpty());
    QCOMPARE(brennix_media_codecs_created(), 0);
  }

  void feedIgnoresMissingInput_data() {
    QTest::addColumn<bool>("nullSession");
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<int>("length");
    QTest::newRow("null session") << true << false << 8;
    QTest::newRow("null data") << false << true << 8;
    QTest::newRow("zero length") << false << false << 0;
    QTest::newRow("negative length") << false << false << -5;
  }
  void feedIgnoresMissingInput() {
    QFETCH(bool, nullSession);
    QFETCH(bool, nullData);
    QFETCH(int, length);
    DecoderSession* s = Open();
    QCOMPARE(zorv_nourrir(nullSession ? nullptr : s, nullData ? nullptr : kPacket, length), 0);
    // Beyond the result 0, the codec must not be asked for an input buffer: one taken for a packet
    // that does not exist would have to be handed back.
    QCOMPARE(Counts().input_dequeues, 0);
    DecoderStats stats = Stats(s);
    QCOMPARE(stats.PacketsQueued + stats.InputUnavailable + stats.FeedTimeSumMicros, 0);
  }

  void propertyReads_data() {
    QTest::addColumn<QByteArray>("fileLine");
    QTest::addColumn<QByteArray>("envName");
    QTest::addColumn<QByteArray>("envValue");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("unset") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("from the file") << QByteArray("debug.brennix.test = on\n") << QByteArray() << QByteArray()
                                   << QByteArray("on");
    QTest::newRow("file before environment")
        << QByteArray("debug.brennix.test=file\n") << QByteArray("DEBUG_BRENNIX_TEST") << QByteArray("env")
        << QByteArray("file");
    // The variable name is the property name in capitals with the dots turned into underscores. It
    // is used when the file does not set the property.
    QTest::newRow("environment, mangled name")
        << QByteArray() << QByteArray("DEBUG_BRENNIX_TEST") << QByteArray("env") << QByteArray("env");
    // An Android property value has room for 92 bytes, which leaves 91 characters and the closing
    // zero.
    QTest::newRow("cut to 91 characters") << QByteArray("debug.brennix.test=" + QByteArray(120, 'x') + "\n")
                                          << QByteArray() << QByteArray() << QByteArray(91, 'x');
  }
  void propertyReads() {
    QFETCH(QByteArray, fileLine);
    QFETCH(QByteArray, envName);
    QFETCH(QByteArray, envValue);
    QFETCH(QByteArray, expected);
    QTemporaryFile file;
    QVERIFY(file.open());
    // The leading comment line checks that lines which are no settings are passed over.
    file.write("# switches\n");
    file.write(fileLine);
    file.flush();
    qputenv("BRENNIX_PROPERTIES_FILE", file.fileName().toUtf8());
    if (!envName.isEmpty()) qputenv(envName.constData(), envValue);
    char value[96];
    // The filler is not zero, so a missing terminator would show up as extra characters in the
    // comparison below.
    std::memset(value, 0x55, sizeof value);
    int length = zorv_propriete("debug.brennix.test", value);
    // The environment is restored before the checks, because a failed one returns at once and
    // would leave the variables set for later tests.
    qunsetenv("BRENNIX_PROPERTIES_FILE");
    if (!envName.isEmpty()) qunsetenv(envName.constData());
    QCOMPARE(length, expected.size());
    QCOMPARE(QByteArray(value), expected);
  }

  void vendorKeysByName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("nullName");
    QTest::addColumn<QString>("vendorKeys");
    QTest::addColumn<QString>("label");
    const QString qti = "vendor.qti-ext-dec-picture-order.enable=1,vendor.qti-ext-dec-low-latency.enable=1,";
    QTest::newRow("qualcomm codec2") << QByteArray("c2.qti.avc.decoder") << false << qti
                                     << "vendor.qti-ext-dec-low-latency.enable";
    QTest::newRow("qualcomm in capitals")
        << QByteArray("C2.QTI.AVC.DECODER") << false << qti << "vendor.qti-ext-dec-low-latency.enable";
    // The vendor is recognised by a plain prefix, with no dot needed after it: "c2.qtiavc" counts
    // as well. The "c2.exyno" row shows the other side, where a name shorter than the prefix
    // matches nothing.
    QTest::newRow("prefix runs on") << QByteArray("c2.qtiavc") << false << qti
                                    << "vendor.qti-ext-dec-low-latency.enable";
    QTest::newRow("omx qualcomm") << QByteArray("OMX.qcom.video.decoder.avc") << false << qti
                                  << "vendor.qti-ext-dec-low-latency.enable";
    QTest::newRow("amlogic") << QByteArray("omx.amlogic.avc.decoder.awesome") << false << "vendor.low-latency.enable=1,"
                             << "vendor.low-latency.enable";
    QTest::newRow("hisilicon") << QByteArray("c2.hisi.avc") << false
                               << "vendor.hisi-ext-low-latency-video-dec.video-scene-for-low-latency-req=1,"
                                  "vendor.hisi-ext-low-latency-video-dec.video-scene-for-low-latency-rdy=-1,"
                               << "vendor.hisi-ext-low-latency";
    QTest::newRow("exynos") << QByteArray("c2.exynos.h264.decoder") << false
                            << "vendor.rtc-ext-dec-low-latency.enable=1,"
                            << "vendor.rtc-ext-dec-low-latency.enable";
    QTest::newRow("one letter short of exynos") << QByteArray("c2.exyno") << false << ""
                                                << "aucune clé fabricant";
    // With an empty or null name the type alone selects the decoder. The attempt then shows the
    // fake's name, while the log line keeps the name as the caller gave it.
    QTest::newRow("empty name") << QByteArray("") << false << ""
                                << "aucune clé fabricant";
    QTest::newRow("null name") << QByteArray() << true << ""
                               << "aucune clé fabricant";
  }
  void vendorKeysByName() {
    QFETCH(QByteArray, name);
    QFETCH(bool, nullName);
    QFETCH(QString, vendorKeys);
    QFETCH(QString, label);
    // Named decoders are added next to the one from init. For the empty and null names that one
    // stays the only decoder registered by this test.
    if (!name.isEmpty()) brennix_media_add_decoder(name.constData(), "video/avc", BRENNIX_BACKEND_SCRIPTED);
    LogCapture log;
    QVERIFY(Open(nullName ? nullptr : name.constData()));
    QCOMPARE(brennix_media_configure_attempts(), 1);
    // The order of the keys is part of the check: vendor keys come after the size and before
    // low-latency and priority. Exactly one attempt means the full format was accepted at once.
    QCOMPARE(Attempt(0), QString("%1|mime=video/avc,width=1920,height=1080,%2low-latency=1,priority=0|0")
                             .arg(name.isEmpty() ? QString(kFake) : QString(name), vendorKeys));
    QCOMPARE(log.Lines(), QStringList{QString("vidéo native %1 : basse latence « %2 » + « low-latency » + « priority »")
                                          .arg(QString(name), label)});
  }

  // A refusal removes one level at a time: first priority, then low-latency, then the vendor keys,
  // until the bare format is left. Each new attempt takes a fresh decoder, so created is the
  // number of attempts when decoders do not run out. With vendor keys there are four levels,
  // without them three.
  void configureStepsDown_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("refusedKeys");
    QTest::addColumn<int>("createBudget");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("created");
    QTest::addColumn<QStringList>("lines");
    const QByteArray qti = "c2.qti.avc.decoder";
    const QString q = "vidéo native c2.qti.avc.decoder : ";
    QTest::newRow("qualcomm, bare format only")
        << qti << QStringList{"priority", "low-latency", "vendor.qti-ext-dec-picture-order.enable"} << -1 << true << 4
        << QStringList{q + "« priority » refusé (-10002)", q + "« low-latency » refusé (-10002)",
                       q + "« vendor.qti-ext-dec-low-latency.enable » refusé (-10002)",
                       q + "aucune clé de basse latence acceptée, format nu"};
    // The log names the key being given up, not the one the codec objected to. Here low-latency is
    // refused, yet priority goes first and is reported; the second attempt then drops low-latency,
    // and the third decoder takes what is left.
    QTest::newRow("no vendor keys, low-latency refused")
        << QByteArray(kFake) << QStringList{"low-latency"} << -1 << true << 3
        << QStringList{"vidéo native c2.brennix.fake : « priority » refusé (-10002)",
                       "vidéo native c2.brennix.fake : « low-latency » refusé (-10002)",
                       "vidéo native c2.brennix.fake : basse latence « aucune clé fabricant »"};
    // Only the first attempt contains priority, so the second succeeds and keeps both the vendor
    // keys and low-latency.
    QTest::newRow("qualcomm, priority refused")
        << qti << QStringList{"priority"} << -1 << true << 2
        << QStringList{q + "« priority » refusé (-10002)",
                       q + "basse latence « vendor.qti-ext-dec-low-latency.enable » + « low-latency »"};
    // Every format contains mime, so refusing it fails all four levels, including the bare one,
    // and the open returns null.
    QTest::newRow("every format refused")
        << qti << QStringList{"mime"} << -1 << false << 4
        << QStringList{q + "« priority » refusé (-10002)", q + "« low-latency » refusé (-10002)",
                       q + "« vendor.qti-ext-dec-low-latency.enable » refusé (-10002)",
                       q + "configuration refusée même au format nu (-10002)"};
    // A budget of 1 allows the first decoder and no second, so the step down stops after one
    // logged refusal. The other rows use -1 for no limit.
    QTest::newRow("no fresh decoder after a refusal")
        << qti << QStringList{"priority"} << 1 << false << 1 << QStringList{q + "« priority » refusé (-10002)"};
    QTest::newRow("unknown decoder") << QByteArray("c2.nowhere") << QStringList{} << -1 << false << 0
                                     << QStringList{"vidéo native : aucun décodeur « video/avc » (c2.nowhere)"};
  }
  void configureStepsDown() {
    QFETCH(QByteArray, name);
    QFETCH(QStringList, refusedKeys);
    QFETCH(int, createBudget);
    QFETCH(bool, opened);
    QFETCH(int, created);
    QFETCH(QStringList, lines);
    brennix_media_add_decoder("c2.qti.avc.decoder", "video/avc", BRENNIX_BACKEND_SCRIPTED);
    for (const QString& key : refusedKeys) brennix_media_refuse_key(key.toUtf8().constData());
    brennix_media_fail_create_after(createBudget);
    LogCapture log;
    QCOMPARE(Open(name.constData()) != nullptr, opened);
    QCOMPARE(brennix_media_codecs_created(), created);
    QCOMPARE(log.Lines(), lines);
    QCOMPARE(brennix_media_codecs_alive(), opened ? 1 : 0);
    // A successful open leaves three references. After a failed one just the caller's may remain,
    // whatever level it reached.
    QCOMPARE(brennix_window_ref_count(window_), opened ? 3 : 1);  // caller, session, codec
  }

  // The largest picture goes with every configure level: it is a bound, not a
  // latency wish that a refusal drops.
  void aBoundedOpenKeepsItsBoundAtEveryLevel() {
    brennix_media_refuse_key("low-latency");
    session_ = zorv_ouvrir_borne(kFake, "video/avc", window_, 384, 256);
    QVERIFY(session_);
    // The fake has no vendor keys, so there are three levels. The codec refuses low-latency in the
    // first two, and the third carries the bound alone.
    QCOMPARE(brennix_media_configure_attempts(), 3);
    const QString bound = "mime=video/avc,width=1920,height=1080,max-width=384,max-height=256";
    QCOMPARE(Attempt(0), QString("%1|%2,low-latency=1,priority=0|-10002").arg(kFake, bound));
    QCOMPARE(Attempt(1), QString("%1|%2,low-latency=1|-10002").arg(kFake, bound));
    QCOMPARE(Attempt(2), QString("%1|%2|0").arg(kFake, bound));
  }

  void startRefused() {
    // Configuring succeeds here and starting fails, so the codec already exists when the open
    // gives up and must be deleted on that path too.
    brennix_media_fail_start(1);
    LogCapture log;
    QVERIFY(!Open());
    QCOMPARE(log.Lines().last(), QString("vidéo native c2.brennix.fake : démarrage refusé"));
    QCOMPARE(brennix_media_codecs_alive(), 0);
  }

  void inputSideFailures_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("inputUnavailable");
    // A buffer that is merely late costs this one packet and is counted as unavailable. The other
    // three failures end the session and leave that counter at 0.
    QTest::newRow("no buffer in time") << int(BRENNIX_INPUT_TRY_AGAIN) << -1 << 1;
    QTest::newRow("dequeue error") << int(BRENNIX_INPUT_ERROR) << -2 << 0;
    QTest::newRow("null buffer") << int(BRENNIX_INPUT_NULL_BUFFER) << -2 << 0;
    QTest::newRow("queueing refused") << int(BRENNIX_INPUT_QUEUE_FAILS) << -2 << 0;
  }
  void inputSideFailures() {
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(int, inputUnavailable);
    DecoderSession* s = Open();
    brennix_script_set_input(mode);
    QCOMPARE(Feed(s), result);
    // Input works again from here on, so a second -2 can come only from the session's own memory
    // of the failure, not from the codec.
    brennix_script_set_input(BRENNIX_INPUT_OK);
    int64_t dequeues = Counts().input_dequeues;
    DecoderStats stats = Stats(s);
    QCOMPARE(stats.InputUnavailable, inputUnavailable);
    QCOMPARE(stats.PacketsQueued, 0);
    if (result == -2) {  // failed for good: the codec is not asked again
      QCOMPARE(Feed(s), -2);
      QCOMPARE(Counts().input_dequeues, dequeues);
    }
  }

  void oversizedPacketIsNotQueued() {
    // With room for 64 bytes, the 100-byte packet cannot fit, while the 64-byte one fills the
    // buffer exactly and must be accepted.
    brennix_media_set_input_capacity(64);
    DecoderSession* s = Open();
    LogCapture log;
    std::vector<uint8_t> big(100, 0x11), fits(64, 0x22);
    QCOMPARE(zorv_nourrir(s, big.data(), static_cast<int32_t>(big.size())), -1);
    QCOMPARE(zorv_nourrir(s, big.data(), static_cast<int32_t>(big.size())), -1);
    // The buffer was already taken from the codec when the size turned out too large. It is
    // returned with size 0, since keeping it would leave the codec one buffer short.
    QCOMPARE(Counts().last_queued_size, 0);  // the buffer went back empty
    // Two packets were refused but one line is logged; the statistics count both.
    QCOMPARE(log.Count("plus grand que le tampon"), 1);
    DecoderStats stats = Stats(s);
    QCOMPARE(stats.PacketsQueued, 0);
    QCOMPARE(stats.InputUnavailable, 2);
    QVERIFY(zorv_nourrir(s, fits.data(), static_cast<int32_t>(fits.size())) >= 0);
    QCOMPARE(Counts().last_queued_size, 64);
  }

  void firstFrameWait() {
    DecoderSession* s = Open();
    QElapsedTimer timer;
    // The lower limit of 55 ms leaves some slack for timer rounding and the upper one of 500 ms
    // for a busy machine. The second round shows that one expired wait does not switch the waiting
    // off.
    for (int i = 0; i < 2; ++i) {  // no output: every queued packet waits about 60 ms
      timer.start();
      QCOMPARE(Feed(s), 0);
      QVERIFY2(timer.elapsed() >= 55 && timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    }
    QCOMPARE(Stats(s).PacketsQueued, 2);
    Push({Frame()});
    QVERIFY(brennix_script_wait_idle(2000));
    timer.start();
    // The frame came out between two feeds, so this call reports it and returns without waiting.
    // The limit of 50 ms lies below the wait of about 60 ms, which tells the two cases apart.
    QCOMPARE(Feed(s), 1);  // the frame shown meanwhile
    QVERIFY(timer.elapsed() < 50);
    timer.start();
    QCOMPARE(Feed(s), 0);  // first frame seen: no more waiting
    QVERIFY(timer.elapsed() < 50);
  }

  void presentationTimesIncrease() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    // These feeds follow each other without a pause, so two may fall on the same clock reading.
    // Each pts must still be greater than the one before, never equal.
    for (int i = 0; i < 200; ++i) {
      QVERIFY(Feed(s) >= 0);
      brennix_script_counts c = Counts();
      QVERIFY2(c.last_pts_us > c.previous_pts_us,
               qPrintable(QString("%1 <= %2").arg(c.last_pts_us).arg(c.previous_pts_us)));
    }
  }

  void newestFrameOnly() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    // All three frames are ready together, so the first two are given back unshown and the third
    // is rendered: 1 rendered, 2 dropped.
    Push({Frame(), Frame(), Frame()});
    QVERIFY(brennix_script_wait_idle(2000));
    DecoderStats stats = Stats(s);
    QCOMPARE(stats.FramesRendered, 1);
    QCOMPARE(stats.FramesDropped, 2);
    QCOMPARE(Counts().releases_unrendered, 2);
    QCOMPARE(Feed(s), 1);
  }

  void formatChangeInsideDrainKeepsHeldFrame() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    // The format change arrives while the first frame is held back in case a newer one follows.
    // The frame must survive it and then be counted as dropped when the last one overtakes it; if
    // it were lost on the way, the dropped count would be 0.
    Push({Frame(), Format(1280, 720, BRENNIX_CROP_NONE), Frame()});
    QVERIFY(brennix_script_wait_idle(2000));
    DecoderStats stats = Stats(s);
    QCOMPARE(stats.FramesRendered, 1);
    QCOMPARE(stats.FramesDropped, 1);
    int32_t w = 0, h = 0;
    zorv_taille(s, &w, &h);
    QCOMPARE(w, 1280);
    QCOMPARE(h, 720);
  }

  void latencySamples_data() {
    QTest::addColumn<qint64>("ageUs");
    QTest::addColumn<bool>("sampled");
    QTest::newRow("half a second") << qint64(500000) << true;
    // The 10 ms below the limit are for the time between the push and the moment the frame is
    // rendered, which adds to the age.
    QTest::newRow("just under a second") << qint64(990000) << true;
    // The range is half open: an age of exactly one second is already left out, and so is a
    // negative one. Such frames still count as rendered.
    QTest::newRow("a second") << qint64(1000000) << false;
    QTest::newRow("in the future") << qint64(-5000000) << false;
  }
  void latencySamples() {
    QFETCH(qint64, ageUs);
    QFETCH(bool, sampled);
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    Push({AgedFrame(ageUs)});
    QVERIFY(brennix_script_wait_idle(2000));
    DecoderStats stats = Stats(s);
    QCOMPARE(stats.FramesRendered, 1);
    QCOMPARE(stats.LatencySamples, sampled ? 1 : 0);
    // The sum may exceed the given age by the time until rendering, but must stay below the limit
    // of one second.
    if (sampled) QVERIFY(stats.LatencySumMicros >= ageUs && stats.LatencySumMicros < 1000000);
  }

  void tryAgainKeepsShownFrames() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    Push({Frame()});
    QVERIFY(brennix_script_wait_idle(2000));
    brennix_script_set_input(BRENNIX_INPUT_TRY_AGAIN);
    // The frame is already on the screen, but this call can return only its error. The count has
    // to be kept for the next successful feed, which reports 1.
    QCOMPARE(Feed(s), -1);
    brennix_script_set_input(BRENNIX_INPUT_OK);
    QCOMPARE(Feed(s), 1);
  }

  void statisticsReadAndReset() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    Push({Frame()});
    QVERIFY(brennix_script_wait_idle(2000));
    Feed(s);
    // OpenShowing ended with a read, so these counts hold one feed and one frame. The second read
    // finds zeros, which shows that the first one took the values away.
    DecoderStats first = Stats(s);
    QCOMPARE(first.PacketsQueued, 1);
    QCOMPARE(first.FramesRendered, 1);
    QCOMPARE(first.LatencySamples, 1);
    DecoderStats second = Stats(s);
    QCOMPARE(second.PacketsQueued + second.FramesRendered + second.LatencySamples + second.FeedTimeSumMicros, 0);
  }

  void visibleSize_data() {
    QTest::addColumn<int>("crop");
    QTest::addColumn<QList<int>>("rect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("crop rectangle") << int(BRENNIX_CROP_RECT) << QList<int>{0, 0, 1919, 1079} << 1920 << 1080;
    // The offset is subtracted: 1927 - 8 + 1 = 1920 and 1083 - 4 + 1 = 1080. Without a crop the
    // full coded size counts, so the last row keeps 1088 lines.
    QTest::newRow("crop keys") << int(BRENNIX_CROP_KEYS) << QList<int>{8, 4, 1927, 1083} << 1920 << 1080;
    QTest::newRow("right and bottom only")
        << int(BRENNIX_CROP_RIGHT_BOTTOM) << QList<int>{0, 0, 1279, 719} << 1280 << 720;
    QTest::newRow("no crop") << int(BRENNIX_CROP_NONE) << QList<int>{0, 0, 0, 0} << 1920 << 1088;
  }
  void visibleSize() {
    QFETCH(int, crop);
    QFETCH(QList<int>, rect);
    QFETCH(int, width);
    QFETCH(int, height);
    DecoderSession* s = Open();
    // Before the codec has reported a format the size is 0 x 0; starting from -1 proves that the
    // call writes it.
    int32_t w = -1, h = -1;
    zorv_taille(s, &w, &h);
    QCOMPARE(w, 0);
    QCOMPARE(h, 0);
    Push({Format(1920, 1088, crop, rect[0], rect[1], rect[2], rect[3])});
    QVERIFY(brennix_script_wait_idle(2000));
    zorv_taille(s, &w, &h);
    QCOMPARE(w, width);
    QCOMPARE(h, height);
  }

  void outputErrorFailsSession() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    LogCapture log;
    Push({Frame(), Error(-10000)});
    // The error is handled on the output thread, so the test polls for the log line before it goes
    // on.
    QTRY_COMPARE(log.Count("sortie du décodeur en erreur (-10000), reconstruction au prochain paquet"), 1);
    int64_t dequeues = Counts().input_dequeues;
    // QTRY_COMPARE may run Feed several times. The unchanged dequeue count shows that none of
    // those calls reached the codec's input.
    QTRY_COMPARE(Feed(s), -2);
    QCOMPARE(Counts().input_dequeues, dequeues);
    QCOMPARE(log.Lines().size(), 1);
  }

  void outputErrorWakesFirstFrameWait() {
    DecoderSession* s = Open();
    Push({Error(-10001)});
    QTRY_COMPARE(Feed(s), -2);  // the thread ended; a feeder never waits on it again
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Feed(s), -2);
    // Staying under 50 ms rules out another first-frame wait of about 60 ms, although this session
    // has never shown a frame.
    QVERIFY(timer.elapsed() < 50);
  }

  void windowDestroyedMidStream() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    // The count is taken before the window is destroyed and compared at the end, so a frame posted
    // afterwards would be noticed.
    int64_t posted = brennix_window_frames_posted(window_);
    QVERIFY(posted >= 1);
    LogCapture log;
    brennix_window_destroy(window_);
    Push({Frame(), Frame()});
    // Two frames are pushed but one refusal is expected: either the newer overtakes the older, or
    // the output ends after the first refusal.
    QTRY_COMPARE(Counts().render_refusals, 1);
    QTRY_COMPARE(Feed(s), -2);
    QCOMPARE(log.Lines(),
             QStringList{"vidéo native : affichage refusé (surface détruite ?), reconstruction au prochain paquet"});
    QCOMPARE(brennix_window_frames_posted(window_), posted);
  }

  void closeThenReopenOnSameWindow() {
    DecoderSession* s = OpenShowing();
    QVERIFY(s);
    zorv_fermer(s);
    // Cleared at once, otherwise cleanup would close the same session a second time.
    session_ = nullptr;
    QCOMPARE(Counts().stops, 1);
    QCOMPARE(brennix_media_codecs_alive(), 0);
    QCOMPARE(brennix_window_ref_count(window_), 1);
    // A running output thread keeps asking the codec for output. An unchanged count after 30 ms
    // shows that closing has ended it, not merely told it to stop.
    int64_t asked = Counts().output_dequeues;
    QTest::qWait(30);
    QCOMPARE(Counts().output_dequeues, asked);  // the output thread is gone
    QVERIFY(Open());
  }
};

QTEST_GUILESS_MAIN(ZorvSessionTests)
#include "ZorvSessionTests.moc"
