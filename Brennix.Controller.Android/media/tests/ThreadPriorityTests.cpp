// The media threads ask for their priority from the thread itself: urgent display
// for the video output, above normal for playback and capture. A refusing system
// (scripted here, so the test does not depend on who runs it) leaves the thread
// running and is logged once per role, however often the thread is started.
#include <brennix/ndk_media_control.h>
#include <QtTest>

#include <cerrno>
#include <mutex>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/MediaCodec.h"
#include "brennix/android/Process.h"
#include "brennix/android/Surface.h"
#include "brennix/app/media/AudioPlaybackThread.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/core/AudioPlaybackBuffer.h"
#include "brennix/ndk_log_sink.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::media {
using brennix::android::Process;

namespace {

// What the scripted system and the log sink saw. Media threads and the log write here while the
// test thread polls, so the lists are touched only under the lock.
struct Asked {
  std::mutex lock;
  std::vector<std::pair<int, int>> calls;  // thread id, priority
  QStringList lines;
  int refusal = 0;  // what the scripted system answers: 0 or an error number

  std::size_t Count() {
    std::lock_guard guard(lock);
    return calls.size();
  }
};

// The context is the address given to brennix_log_set_sink, here the test object's record. Only
// the text is kept, since the test filters lines by their wording.
void Sink(void* context, int, const char*, const char* text) {
  auto* asked = static_cast<Asked*>(context);
  std::lock_guard guard(asked->lock);
  asked->lines << QString::fromUtf8(text);
}

// Starts one run of the thread under test; the returned closure ends it.
using Runner = std::function<std::function<void()>()>;

std::function<void()> RunVideoOutput() {
  brennix_media_add_decoder("c2.script.avc.decoder", "video/avc", BRENNIX_BACKEND_SCRIPTED);
  android::MediaCodecList::SetInstalled({{"c2.script.avc.decoder", false, true, false, true, {"video/avc"}}});
  // Held on the heap so that the owner's address and the clock stay put until the closure is gone.
  // The decoder is declared last and so is destroyed before the clock and surface it was given.
  struct Run {
    int owner = 0;
    std::shared_ptr<android::Surface> surface = android::Surface::Create(320, 180);
    brennix::ManualClock clock;
    std::unique_ptr<MediaCodecVideoDecoder> decoder;
  };
  auto run = std::make_shared<Run>();
  // Registered before the decoder is made, because a decoder in surface mode takes its output from
  // the registry.
  VideoSurfaceRegistry::SetSurface(run->surface, &run->owner);
  run->decoder = std::make_unique<MediaCodecVideoDecoder>("h264", true, run->clock);
  // The decoder ends first, while its surface is still registered; then the owner gives the
  // surface back, so that the next run starts with none.
  return [run] {
    run->decoder.reset();
    VideoSurfaceRegistry::ClearSurface(&run->owner);
  };
}

std::function<void()> RunPlayback() {
  auto playback = std::make_shared<AudioPlaybackThread>(client::ClientLogger("Test"));
  playback->Start(std::make_shared<core::AudioPlaybackBuffer>(10));
  // The closure shares ownership because std::function must be copyable, which a captured
  // unique_ptr would prevent.
  return [playback] { playback->Stop(); };
}

std::function<void()> RunCapture() {
  auto capture = std::make_shared<MicrophoneCapture>();
  // The callbacks do nothing but must be there: Start throws on a missing one.
  capture->Start([](std::span<const float>) {}, [](const QString&) {});
  return [capture] { capture->Stop(); };
}

}  // namespace

class ThreadPriorityTests : public QObject {
  Q_OBJECT
  Asked asked_;

 private slots:
  void initTestCase() {
    android::AudioDevices::SetBackend(android::AudioBackend::Null);
    brennix_log_set_sink(&Sink, &asked_);
  }
  // The sink holds a pointer into this object, so it is removed before the object goes away.
  void cleanupTestCase() { brennix_log_set_sink(nullptr, nullptr); }
  void init() {
    brennix_media_reset();
    android::MediaCodecList::ResetInstalled();
    std::lock_guard guard(asked_.lock);
    asked_.calls.clear();
    asked_.lines.clear();
  }
  void cleanup() { Process::SetPriorityCallForTests(nullptr); }

  void eachThreadAsksForItsPriority_data() {
    QTest::addColumn<Runner>("run");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("refusal");
    const int urgent = Process::ThreadPriorityUrgentDisplay;
    const int above = Process::ThreadPriorityAboveNormal;
    QTest::newRow("video output") << Runner(RunVideoOutput) << "video output" << urgent << 0;
    QTest::newRow("video output refused") << Runner(RunVideoOutput) << "video output" << urgent << EPERM;
    QTest::newRow("audio playback") << Runner(RunPlayback) << "audio playback" << above << 0;
    QTest::newRow("audio playback refused") << Runner(RunPlayback) << "audio playback" << above << EACCES;
    QTest::newRow("microphone capture") << Runner(RunCapture) << "microphone capture" << above << 0;
    QTest::newRow("microphone capture refused") << Runner(RunCapture) << "microphone capture" << above << EPERM;
  }
  void eachThreadAsksForItsPriority() {
    QFETCH(Runner, run);
    QFETCH(QString, role);
    QFETCH(int, priority);
    QFETCH(int, refusal);
    // Answers in place of the system with 0 or the row's error number, and records each request on
    // the thread that made it.
    Process::SetPriorityCallForTests([this, refusal](int tid, int value) {
      std::lock_guard guard(asked_.lock);
      asked_.calls.emplace_back(tid, value);
      return refusal;
    });
    // The second run shows that a restarted thread asks again. Waiting for the count before
    // stopping matters, since a run stopped too early might not have asked yet.
    for (std::size_t runs = 1; runs <= 2; ++runs) {
      auto stop = run();
      QTRY_COMPARE(asked_.Count(), runs);
      stop();
    }
    std::lock_guard guard(asked_.lock);
    for (const auto& [tid, value] : asked_.calls) {
      QVERIFY(tid != Process::MyTid());  // the thread itself, not its starter
      QCOMPARE(value, priority);
    }
    // A refusing row has two requests but one line, because the second refusal of the same role is
    // not logged; an agreeing row has none.
    const auto refusals = asked_.lines.filter(role + " thread: the system refused priority");
    QCOMPARE(refusals.size(), refusal ? 1 : 0);
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::ThreadPriorityTests)
#include "ThreadPriorityTests.moc"
