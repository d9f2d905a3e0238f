// session-page-bench: one session through the real session page against
// brennix-test-host on loopback. By default the program's own path: the page in
// surface mode, the native decoder (libzorv) rendering into the video surface and
// the surface view painting it; --decoder test or app decodes in memory instead
// (the tests' libavcodec decoder, or the application's buffer-mode decoder) for the
// page's picture widget. Run it under a display (xvfb-run) for real painting. Prints
//   - host capture -> painted by the page, p50/p99, and its parts: capture -> fed
//     to the decoder, fed -> shown on the surface (decode and render) or handed to
//     the page (decode and copy), then -> painted (the page's present),
//   - frames sent by the host, painted, and lost (never painted),
//   - the UI thread's CPU per painted frame,
//   - raw decode: the same decoder on the packets the session fed it, nothing else
//     running (the figure fed -> handed pairs with),
//   - input: a synthesized mouse move or key press on the page -> the host's receipt.
//
//   session-page-bench [--seconds 10] [--size 1920x1080] [--fps 60] [--codec h264] [--window 1280x720]
//                      [--decoder native|test|app]   (app: the application's buffer-mode decoder
//                                 through the framework codec stand-in; raw decode stays the tests')
#include <ctime>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "../common/BenchStats.h"
#include "../common/CommandLine.h"
#include "../common/RecordedStream.h"
#include "PageFixture.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/android/SurfaceView.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"

using brennix::bench::MonotonicUs;
using brennix::bench::Percentile;

using namespace brennix;
using namespace brennix::app;
using namespace std::chrono_literals;

namespace {
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
// Notes when a posted frame reaches the UI thread (a user event to a non-widget).
class DeliveryProbe final : public QObject {
 public:
  std::atomic<std::uint64_t> lastUs{0};
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() >= QEvent::User && !watched->isWidgetType()) lastUs.store(MonotonicUs());
    return false;
  }
};
struct Feed {
  std::uint64_t captureUs = 0, feedUs = 0;
};
// The page's present: from the client handing a picture over to its paint.
constexpr double kPresentTargetMs = 1.0;
// On the surface: capture -> painted within what reaching the decoder and decoding
// alone take, plus this.
constexpr double kSurfaceOverheadTargetMs = 1.0;
}  // namespace

int main(int argc, char** argv) {
  // The command line first: --help and a refused option need no display.
  if (const int status = brennix::bench::CheckCommandLine(
          argc, argv,
          "usage: session-page-bench [--seconds N] [--size WxH] [--fps N] [--codec NAME] [--window WxH]\n"
          "                          [--decoder native|test|app]\n"
          "  glass to glass through the real session page against brennix-test-host\n"
          "  (default 10 s of 1920x1080 H.264 at 60 fps in a 1280x720 window; run it under xvfb-run).\n"
          "  --decoder native (default): what the program does, the native decoder on the video surface;\n"
          "  test: the tests' libavcodec decoder in memory; app: the application's buffer-mode decoder.\n",
          {"--seconds", "--size", "--fps", "--codec", "--window", "--decoder"});
      status >= 0) {
    return status;
  }
  QApplication app(argc, argv);
  int seconds = 10, fps = 60;
  QString size = "1920x1080", codec = "h264", window = "1280x720", decoder = "native";
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--seconds") seconds = args[i + 1].toInt();
    else if (args[i] == "--size") size = args[i + 1];
    else if (args[i] == "--fps") fps = args[i + 1].toInt();
    else if (args[i] == "--codec") codec = args[i + 1];
    else if (args[i] == "--window") window = args[i + 1];
    else if (args[i] == "--decoder") decoder = args[i + 1];
  }
  const QStringList windowSides = window.split('x');
  const QSize windowSize(windowSides.value(0).toInt(), windowSides.value(1).toInt());
  if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_TOOLS_DIR")) {
    qputenv("BRENNIX_TEST_TOOLS_DIR", QCoreApplication::applicationDirPath().toUtf8());
  }
  qputenv("BRENNIX_LOG_LEVEL", "5");
  theme::ApplyTheme(app);
  client::testing::InstallTestMedia({codec.toStdString()});
  const bool onSurface = decoder == "native";
  if (decoder == "app") {
    client::ClientPlatformHooks::VideoDecoderFactory =
        [](const std::string& id,
           brennix::media::PictureSize announced) -> std::unique_ptr<brennix::media::IVideoDecoder> {
      return std::make_unique<brennix::app::media::MediaCodecVideoDecoder>(id, false, brennix::Clock::Steady(),
                                                                           announced);
    };
  } else if (onSurface) {
    if (!brennix::app::media::NativeVideoDecoder::IsAvailable()) {
      std::fprintf(stderr, "session-page-bench: the native decoder (libzorv) did not load\n");
      return 1;
    }
    client::ClientPlatformHooks::VideoDecoderFactory =
        [](const std::string& id,
           brennix::media::PictureSize announced) -> std::unique_ptr<brennix::media::IVideoDecoder> {
      return std::make_unique<brennix::app::media::NativeVideoDecoder>(id, brennix::Clock::Steady(), announced);
    };
  } else if (decoder != "test") {
    std::fprintf(stderr, "session-page-bench: --decoder is native, test or app\n");
    return 2;
  }
  const auto fedPackets = brennix::bench::RecordFedPackets();
  client::ClientPlatformHooks::InactivityLimitMs = 5000;

  // The newest packet fed, per media-thread call; the page is handed the picture
  // of the newest packet fed when the client raises the frame.
  std::mutex mutex;
  std::map<std::uint32_t, Feed> feeds;
  std::uint32_t lastFed = 0;
  client::SessionClient::SetFeedObserver(
      [&](std::uint32_t n, std::uint64_t captureUs, std::uint64_t, std::uint64_t feedUs) {
        std::lock_guard lock(mutex);
        feeds[n] = {captureUs, feedUs};
        lastFed = n;
      });

  client::testing::TestHostProcess host;
  if (!host.Start("bench secret", {"--size", size, "--fps", QString::number(fps), "--codecs", codec, "--log-frames"})) {
    std::fprintf(stderr, "session-page-bench: the test host did not start\n");
    return 1;
  }
  auto sessionClient = std::make_shared<client::SessionClient>(
      host.DirectAddress(), "123456789", client::SecretHolder{"bench secret"}, "bench", std::nullopt);
  struct Handed {
    std::uint32_t frame;
    std::uint64_t handedUs;
  };
  std::deque<Handed> handed;
  bool measuring = false;
  // Raised on the media thread before the page's own handler posts the frame.
  sessionClient->VideoFrameReady.Add([&](const client::VideoFrame&) {
    std::lock_guard lock(mutex);
    handed.push_back({lastFed, MonotonicUs()});
  });

  app::session::testing::PageFixture f;
  f.realLink = session::MakeSessionLink(sessionClient);
  f.withSurfaceHost = f.realSurfaceHost = onSurface;
  f.Make(true, {}, windowSize.isValid() ? windowSize : QSize(1280, 720));
  session::SessionPage* page = f.page;

  std::vector<double> captureToPaint, captureToFeed, feedToHanded, handedToPaint, handedToDelivered;
  std::vector<double> renderedToShown;  // on the surface: from the decoder's render call to the picture posted
  DeliveryProbe delivery;
  app.installEventFilter(&delivery);
  std::map<std::uint32_t, bool> painted;
  double uiCpuStart = 0;
  int paintsMeasured = 0;
  page->CpuImage()->paintedProbe = [&](const client::VideoBitmap&) {
    const std::uint64_t now = MonotonicUs();
    std::lock_guard lock(mutex);
    if (handed.empty()) return;
    // One picture is with the page at a time: the one painted is the newest handed.
    const Handed h = handed.back();
    handed.clear();
    if (!measuring) return;
    auto it = feeds.find(h.frame);
    if (it == feeds.end()) return;
    painted[h.frame] = true;
    ++paintsMeasured;
    captureToPaint.push_back(static_cast<double>(now - it->second.captureUs) / 1000.0);
    captureToFeed.push_back(static_cast<double>(it->second.feedUs - it->second.captureUs) / 1000.0);
    feedToHanded.push_back(static_cast<double>(h.handedUs - it->second.feedUs) / 1000.0);
    handedToPaint.push_back(static_cast<double>(now - h.handedUs) / 1000.0);
    const std::uint64_t delivered = delivery.lastUs.load();
    if (delivered >= h.handedUs) handedToDelivered.push_back(static_cast<double>(delivered - h.handedUs) / 1000.0);
  };

  // On the surface: the picture the surface view painted, matched to the packet fed
  // just before the decoder queued it (its presentation time is the queueing time).
  std::map<std::uint64_t, std::uint32_t> fedAt;  // feed time -> frame
  std::uint64_t lastSerial = 0;
  std::int64_t surfacePaints = 0;
  android::SurfaceView* surfaceView = onSurface ? page->findChild<android::SurfaceView*>() : nullptr;
  if (onSurface && !surfaceView) {
    std::fprintf(stderr, "session-page-bench: the page has no video surface\n");
    return 1;
  }
  if (surfaceView) {
    QObject::connect(surfaceView, &android::SurfaceView::framePainted, [&] {
      const std::uint64_t now = MonotonicUs();
      const auto frame = surfaceView->CurrentFrame();
      if (!frame || frame->serial == lastSerial) return;
      lastSerial = frame->serial;
      ++surfacePaints;
      std::lock_guard lock(mutex);
      if (!measuring) return;
      if (fedAt.empty()) {
        for (const auto& [n, feed] : feeds) fedAt[feed.feedUs] = n;
      }
      auto at = fedAt.upper_bound(static_cast<std::uint64_t>(frame->presentationUs));
      if (at == fedAt.begin()) return;
      const std::uint32_t n = std::prev(at)->second;
      fedAt.clear();  // rebuilt from the feeds at the next paint
      const Feed& feed = feeds[n];
      if (painted.count(n)) return;
      painted[n] = true;
      ++paintsMeasured;
      const auto shownUs = static_cast<std::uint64_t>(frame->postedNs / 1000);
      // The render time the decoder gave is its monotonic clock at the render call.
      if (frame->timestampNs > 0 && frame->postedNs >= frame->timestampNs)
        renderedToShown.push_back(static_cast<double>(frame->postedNs - frame->timestampNs) / 1e6);
      captureToPaint.push_back(static_cast<double>(now - feed.captureUs) / 1000.0);
      captureToFeed.push_back(static_cast<double>(feed.feedUs - feed.captureUs) / 1000.0);
      feedToHanded.push_back(static_cast<double>(shownUs - feed.feedUs) / 1000.0);
      handedToPaint.push_back(static_cast<double>(now - shownUs) / 1000.0);
    });
  }
  const auto picturesPainted = [&]() -> std::int64_t {
    return surfaceView ? surfacePaints : page->CpuImage()->PaintCount();
  };

  if (!client::testing::WaitUntil([&] { return picturesPainted() > 10; }, 15s)) {
    std::fprintf(stderr, "session-page-bench: no picture painted\n");
    return 1;
  }
  client::testing::WaitUntil([] { return false; }, 1s);  // warm-up
  std::uint32_t firstMeasured = 0;
  {
    std::lock_guard lock(mutex);
    firstMeasured = lastFed + 1;
    measuring = true;
  }
  uiCpuStart = ThreadCpuMs();

  // Input: mouse moves over the picture and F-key presses through the hidden box.
  std::vector<std::uint64_t> movesSent, keysSent;
  session::SessionVideoArea* area = page->VideoArea();
  int step = 0;
  QTimer input;
  input.setTimerType(Qt::PreciseTimer);
  QObject::connect(&input, &QTimer::timeout, [&] {
    ++step;
    if (step % 2 == 0) {
      const QPointF at(40 + (step / 2) % 300 * 4, area->height() / 2.0);
      QMouseEvent move(QEvent::MouseMove, at, area->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      movesSent.push_back(MonotonicUs());
      QApplication::sendEvent(area, &move);
    } else {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_F1 + (step / 2) % 12, Qt::NoModifier);
      keysSent.push_back(MonotonicUs());
      QApplication::sendEvent(page->Keyboard().HiddenTextBox(), &key);
    }
  });
  input.start(7);
  // A plain event loop: the tests' wait helper sleeps between its passes.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  input.stop();
  std::uint32_t lastMeasured = 0;
  {
    std::lock_guard lock(mutex);
    measuring = false;
    lastMeasured = lastFed;
  }
  const double uiCpu = ThreadCpuMs() - uiCpuStart;
  client::testing::WaitUntil([] { return false; }, 300ms);

  int sent = 0;
  for (const auto& e : host.Events("video_sent")) {
    const auto n = static_cast<std::uint32_t>(e["n"].toInteger());
    if (n >= firstMeasured && n <= lastMeasured) ++sent;
  }
  std::vector<double> moveLatency, keyLatency;
  const auto moves = host.Events("mouse_move");
  for (std::size_t i = 0; i < static_cast<std::size_t>(moves.size()) && i < movesSent.size(); ++i) {
    moveLatency.push_back(
        static_cast<double>(moves[static_cast<qsizetype>(i)]["t_us"].toInteger() - static_cast<qint64>(movesSent[i])) /
        1000.0);
  }
  std::vector<QJsonObject> keyDowns;
  for (const auto& e : host.Events("key"))
    if (e["down"].toBool() && e["code"].toInt() >= 112 && e["code"].toInt() <= 123) keyDowns.push_back(e);
  for (std::size_t i = 0; i < keyDowns.size() && i < keysSent.size(); ++i) {
    keyLatency.push_back(static_cast<double>(keyDowns[i]["t_us"].toInteger() - static_cast<qint64>(keysSent[i])) /
                         1000.0);
  }

  std::printf("session-page-bench: %s %s at %d fps for %d s on loopback, page window %s (%s), %s\n", qPrintable(codec),
              qPrintable(size), fps, seconds, qPrintable(window), qPrintable(QGuiApplication::platformName()),
              onSurface          ? "the native decoder on the video surface (the program's own path)"
              : decoder == "app" ? "the application's buffer-mode decoder"
                                 : "the tests' decoder");
  std::printf("  capture->painted      p50 %7.2f ms   p99 %7.2f ms   (%zu frames; includes host encoding)\n",
              Percentile(captureToPaint, 0.5), Percentile(captureToPaint, 0.99), captureToPaint.size());
  // One latency row: the label padded to the figures' column, p50 and p99, a note.
  const auto row = [](const char* label, const std::vector<double>& values, const char* note) {
    std::printf("  %-21s p50 %7.2f ms   p99 %7.2f ms%s%s%s\n", label, Percentile(values, 0.5), Percentile(values, 0.99),
                *note ? "   (" : "", note, *note ? ")" : "");
  };
  row("  capture->fed", captureToFeed, "");
  if (onSurface) {
    row("  fed->shown", feedToHanded, "decode and render into the surface");
    row("    of it, surface", renderedToShown, "render call -> posted: conversion to the shown size");
    row("  shown->painted", handedToPaint, "the surface view's paint in the window");
  } else {
    row("  fed->handed", feedToHanded, "decode and copy out");
    row("  handed->painted", handedToPaint, "the page's present");
    row("    of it, posting", handedToDelivered, "handed -> on the UI thread");
  }
  std::printf("  frames                %d sent, %d painted, %d lost, %.2f fps painted\n", sent, paintsMeasured,
              std::max(0, sent - paintsMeasured), paintsMeasured / static_cast<double>(seconds));
  std::printf("  page CPU (UI thread)  %.2f ms per painted frame\n", paintsMeasured ? uiCpu / paintsMeasured : 0.0);
  std::printf("  input move->host      p50 %7.3f ms   p99 %7.3f ms   (%zu moves)\n", Percentile(moveLatency, 0.5),
              Percentile(moveLatency, 0.99), moveLatency.size());
  std::printf("  input key->host       p50 %7.3f ms   p99 %7.3f ms   (%zu keys)\n", Percentile(keyLatency, 0.5),
              Percentile(keyLatency, 0.99), keyLatency.size());
  page->StartTeardown();
  client::testing::WaitUntil([&] { return !f.ended.empty(); }, 5s);
  f.Destroy();
  client::SessionClient::SetFeedObserver({});
  const auto raw = brennix::bench::DecodeRecordedRaw(codec.toStdString(), *fedPackets);
  std::printf(
      "  raw decode            p50 %7.2f ms per packet, %.2f ms CPU per frame (%s on the %zu packets fed, nothing "
      "else)\n",
      raw.wallP50Ms, raw.cpuMsPerFrame, decoder == "test" ? "the same decoder" : "the tests' libavcodec decoder",
      raw.packets);
  if (onSurface) {
    const double limit = Percentile(captureToFeed, 0.5) + raw.wallP50Ms + kSurfaceOverheadTargetMs;
    const bool met = !captureToPaint.empty() && Percentile(captureToPaint, 0.5) <= limit;
    std::printf("  target: capture->painted p50 <= capture->fed p50 + raw decode p50 + %.2f ms (%.2f ms): %s\n",
                kSurfaceOverheadTargetMs, limit, met ? "met" : "missed");
    return met ? 0 : 3;
  }
  const bool presentMet = !handedToPaint.empty() && Percentile(handedToPaint, 0.5) <= kPresentTargetMs;
  std::printf("  target: handed->painted p50 <= %.2f ms: %s\n", kPresentTargetMs, presentMet ? "met" : "missed");
  return presentMet ? 0 : 3;
}
