// The session page's lifecycle, video hand-over, surface, back, options panel and
// window state; its input is in SessionPageInputTests.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "PageFixture.h"
#include "brennix/android/Context.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/core/ConnectionStateText.h"
#include "brennix/ndk_log_sink.h"

using namespace brennix;
namespace brennix::app::session {
using namespace brennix::app::session::testing;
using States = brennix::core::ConnectionStates;

namespace {

std::shared_ptr<client::VideoBitmap> Bitmap(int w = 320, int h = 180) {
  return std::make_shared<client::VideoBitmap>(w, h);
}

// Writes the first `rows` rows of `bitmap` as the client does (RGBA), each pixel colour(x, y).
template <class Colour>
void Fill(client::VideoBitmap& bitmap, int rows, Colour colour, std::uint8_t alpha = 255) {
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = bitmap.Data() + static_cast<std::ptrdiff_t>(y) * bitmap.Stride();
    for (int x = 0; x < bitmap.Width(); ++x) {
      const QRgb c = colour(x, y);
      row[4 * x] = static_cast<std::uint8_t>(qRed(c));
      row[4 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
      row[4 * x + 2] = static_cast<std::uint8_t>(qBlue(c));
      row[4 * x + 3] = alpha;
    }
  }
}

QStringList g_logLines;
void CollectLog(void*, int, const char*, const char* text) { g_logLines.append(QString::fromUtf8(text)); }

// A one-shot signal between the test and a raising thread: every wait on it ends,
// set or not, within its timeout.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool WaitOpen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, timeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace

class SessionPageTests : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }

  // ---- lifecycle ----

  void eventsRaisedWhileThePageIsBuiltAreKept() {
    PageFixture f;
    f.Make(false, [&f](ScriptedSessionLink& link) {
      link.onSetOptionCode = [&f] {
        f.link->hostDisplaysReceived.Raise({{1, 1, true, "Left", 1920, 1080}, {2, 2, false, "Right", 1280, 720}});
        f.link->state = States::Ended;
        f.link->closed.Raise();
      };
    });
    QCOMPARE(f.page->Options().HostDisplays().size(), 2);
    QVERIFY(f.page->Options().SectionOrder().contains("G"));
    // The early close ended the session.
    PageFixture::Settle();
    QCOMPARE(f.ended.size(), std::size_t(1));
    QCOMPARE(f.ended[0].code, std::optional<QString>("123456789"));
  }

  // The flag belongs to the frame that set it: one raised as the page subscribes
  // is still on its way to the handler, and only its presentation clears the
  // flag. (The client hands no frame to nobody: SessionEndToEndTests.)
  void aFrameOnItsWayKeepsItsFlagUntilPresented() {
    PageFixture f;
    f.link->pending = 1;  // set by the client, the frame not yet raised
    f.Make();
    QCOMPARE(f.link->pending.load(), 1);
    f.link->videoFrameReady.Raise(client::VideoFrame{Bitmap(), 320, 180, 0});
    QCOMPARE(f.link->pending.load(), 1);  // posted, not yet presented
    PageFixture::Settle();
    QCOMPARE(f.link->pending.load(), 0);
    QVERIFY(f.page->VideoStarted());
  }

  void clientEventsRunOnTheUiThreadAndNotAfterTeardown() {
    PageFixture f;
    f.Make();
    std::thread([&f] {
      f.link->state = States::WaitingForVideo;
      f.link->statusMessage.Raise({"Waiting for the picture", 1});
      f.link->connectionStateChanged.Raise(States::WaitingForVideo);
    }).join();
    QVERIFY(f.page->InfoDetail().has_value() == false);  // posted, not run on the raising thread
    PageFixture::Settle();
    QCOMPARE(f.page->InfoDetail(), std::optional<QString>("Waiting for the picture"));
    QVERIFY(!f.page->ErrorDetail());
    f.link->statusMessage.Raise({"plain", 0});
    PageFixture::Settle();
    QVERIFY(!f.page->InfoDetail());

    f.page->StartTeardown();
    std::thread([&f] { f.link->statusMessage.Raise({"late error", 2}); }).join();
    PageFixture::Settle();
    QVERIFY(!f.page->ErrorDetail());
  }

  void teardownMessagesAndCodes_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("closedByClient");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::newRow("closed by the client keeps its error") << States::Ended << true << "host restarted"
                                                          << "host restarted"
                                                          << "123456789";
    QTest::newRow("closed by the client") << States::Streaming << true << ""
                                          << ""
                                          << "123456789";
    QTest::newRow("left once ended, with an error") << States::Ended << false << "refused"
                                                    << "refused"
                                                    << "";
    QTest::newRow("left once ended") << States::Ended << false << "" << SessionPage::EndedFallbackText << "";
    QTest::newRow("left while streaming") << States::Streaming << false << "ignored"
                                          << ""
                                          << "";
  }
  void teardownMessagesAndCodes() {
    QFETCH(int, state);
    QFETCH(bool, closedByClient);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(QString, code);
    PageFixture f;
    f.Make();
    f.link->state = state;
    if (!error.isEmpty()) f.link->statusMessage.Raise({error, 2});
    PageFixture::Settle();
    if (closedByClient) f.link->closed.Raise();
    else f.page->StartTeardown();
    PageFixture::Settle();
    f.page->StartTeardown();  // a second start does nothing
    PageFixture::Settle();
    QCOMPARE(f.ended.size(), std::size_t(1));
    QCOMPARE(f.ended[0].message.value_or(QString()), message);
    QCOMPARE(f.ended[0].code.value_or(QString()), code);
    QCOMPARE(f.link->disposeCount, 1);
    QCOMPARE(f.link->Calls().filter("disconnect").size(), 1);
  }

  void endingIsPostedAndSurvivesAFailedDispose() {
    PageFixture f;
    f.Make();
    f.link->disposeFailure = "dispose broke";
    g_logLines.clear();
    brennix_log_set_sink(&CollectLog, nullptr);
    f.page->DisconnectButton()->click();  // completes the disposal at once
    QVERIFY(f.ended.empty());             // not inside the button's own click
    QVERIFY(f.page);
    PageFixture::Settle();
    brennix_log_set_sink(nullptr, nullptr);
    QCOMPARE(f.ended.size(), std::size_t(1));
    QVERIFY(!g_logLines.filter("dispose broke").isEmpty());
    QVERIFY(!media::VideoSurfaceRegistry::SurfaceHostActive());
  }

  // ---- video ----

  void frameHandOverDisposesEachBitmapOnce() {
    PageFixture f;
    // Holds a raise in progress: the page's handler runs after this one.
    std::atomic<bool> hold{false}, holdTimedOut{false};
    Gate held, released;
    f.Make(false, [&](ScriptedSessionLink& link) {
      link.videoFrameReady.Add([&](const client::VideoFrame&) {
        if (!hold.exchange(false)) return;
        held.Open();
        if (!released.WaitOpen(std::chrono::seconds(10))) holdTimedOut = true;
      });
    });
    auto a = Bitmap(), b = Bitmap();
    f.SendFrame(a);
    PageFixture::Settle();
    QCOMPARE(f.page->DisplayedBitmap(), a);
    QCOMPARE(f.link->pending.load(), 0);
    QVERIFY(f.page->VideoStarted());
    QVERIFY(!f.page->Status().WaitingPanel()->isVisible());
    QVERIFY(f.page->CpuImage()->PaintCount() >= 1);

    f.SendFrame(a);  // redrawn in place
    PageFixture::Settle();
    QVERIFY(!a->IsDisposed());
    QCOMPARE(f.link->pending.load(), 0);

    f.SendFrame(b);
    PageFixture::Settle();
    QVERIFY(a->IsDisposed());
    QCOMPARE(f.page->BitmapsDisposed(), 1);

    // A frame with the displayed bitmap queued before the teardown ran, and one the
    // client is still raising when the teardown disposes that bitmap.
    f.SendFrame(b);
    hold = true;
    std::thread raising([&] { f.link->videoFrameReady.Raise(client::VideoFrame{b, 320, 180, 0}); });
    // However the checks below end, the raising thread is let go and joined.
    auto release = qScopeGuard([&] {
      released.Open();
      raising.join();
    });
    QVERIFY2(held.WaitOpen(std::chrono::seconds(10)), "the raised frame never reached the handler");
    f.page->StartTeardown();
    PageFixture::Settle();
    QVERIFY(b->IsDisposed());
    QCOMPARE(f.page->BitmapsDisposed(), 2);
    QVERIFY(!f.page->CpuImage()->Source());
    release.dismiss();
    released.Open();
    raising.join();
    QVERIFY2(!holdTimedOut.load(), "the raising thread was held past its bound");
    PageFixture::Settle();
    QCOMPARE(f.page->BitmapsDisposed(), 2);
    QCOMPARE(f.link->pending.load(), 0);
  }

  // Once the pending flag is clear the client refills the bitmap in place. A repaint
  // that no frame caused (an expose, a banner, the salon scrim) meanwhile shows the
  // picture handed over, whole, never the half-written one; the next hand-over shows
  // the new picture. Both fits take the picture at the view's own size.
  void aRepaintDuringARefillShowsTheHandedPicture_data() {
    QTest::addColumn<bool>("stretch");
    QTest::newRow("fitted") << false;
    QTest::newRow("stretched") << true;
  }
  void aRepaintDuringARefillShowsTheHandedPicture() {
    QFETCH(bool, stretch);
    PageFixture f;
    f.Make();
    f.page->ApplyStretch(stretch);
    const auto fill = [](client::VideoBitmap& bitmap, int rows, QRgb colour) {
      Fill(bitmap, rows, [colour](int, int) { return colour; });
    };
    const auto colours = [](const QImage& image) {
      QSet<QRgb> seen;
      for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y) | 0xff000000u);
      return seen;
    };
    auto a = Bitmap();
    fill(*a, a->Height(), qRgb(200, 0, 0));
    f.SendFrame(a);
    PageFixture::Settle();
    QCOMPARE(f.link->pending.load(), 0);
    SessionFrameView* view = f.page->CpuImage();
    QCOMPARE(view->Picture().size(), view->size());
    const std::int64_t paints = view->PaintCount();
    QVERIFY(paints >= 1);

    fill(*a, a->Height() / 2, qRgb(0, 0, 200));  // the client is halfway through the next picture
    const QImage exposed = view->grab().toImage();
    QVERIFY(view->PaintCount() > paints);
    const QSet<QRgb> shown = colours(exposed);
    QVERIFY2(shown.contains(qRgb(200, 0, 0)), "the handed picture is not shown");
    QVERIFY2(!shown.contains(qRgb(0, 0, 200)), "a repaint read the bitmap being refilled");
    QCOMPARE(shown.contains(qRgb(0, 0, 0)), !stretch);  // bars only when fitted

    fill(*a, a->Height(), qRgb(0, 0, 200));
    f.SendFrame(a);  // the refilled bitmap handed over
    PageFixture::Settle();
    const QSet<QRgb> next = colours(view->grab().toImage());
    QVERIFY(next.contains(qRgb(0, 0, 200)));
    QVERIFY(!next.contains(qRgb(200, 0, 0)));
    QCOMPARE(f.link->pending.load(), 0);
  }

  // The page asks the client for pictures at the size it shows them (the fitted
  // picture, or the whole view when stretched), again when the view or the fit
  // changes; a bitmap of that size is shown pixel for pixel, bars around it.
  void aPictureAtTheShownSizeIsShownPixelForPixel_data() {
    QTest::addColumn<bool>("stretch");
    QTest::newRow("fitted") << false;
    QTest::newRow("stretched") << true;
  }
  void aPictureAtTheShownSizeIsShownPixelForPixel() {
    QFETCH(bool, stretch);
    PageFixture f;
    f.Make();
    f.page->ApplyStretch(stretch);
    f.link->videoFormatChanged.Raise({320, 180});
    PageFixture::Settle();
    SessionFrameView* view = f.page->CpuImage();
    const auto expectedSize = [&] {
      if (stretch) return view->size();
      const double scale = std::min(view->width() / 320.0, view->height() / 180.0);
      return QSize(int(std::lround(320 * scale)), int(std::lround(180 * scale)));
    };
    QCOMPARE(f.link->pictureSize, expectedSize());

    const QSize shown = f.link->pictureSize;
    auto bitmap = Bitmap(shown.width(), shown.height());
    const auto colour = [](int x, int y) { return qRgb((x * 7) & 0xff, (y * 13) & 0xff, (x + y) & 0xff); };
    Fill(*bitmap, shown.height(), colour, 0);  // alpha not used: the picture is opaque
    const QPoint at((view->width() - shown.width()) / 2, (view->height() - shown.height()) / 2);
    const auto check = [&](const QImage& painted, const char* what) {
      for (int y = 0; y < view->height(); ++y) {
        for (int x = 0; x < view->width(); ++x) {
          const QPoint in = QPoint(x, y) - at;
          const QRgb want = QRect(QPoint(), shown).contains(in) ? colour(in.x(), in.y()) : qRgb(0, 0, 0);
          if ((painted.pixel(x, y) | 0xff000000u) != want) {
            QTest::qFail(qPrintable(QStringLiteral("%1: pixel %2,%3 is %4, not %5")
                                        .arg(what)
                                        .arg(x)
                                        .arg(y)
                                        .arg(painted.pixel(x, y), 0, 16)
                                        .arg(want, 0, 16)),
                         __FILE__, __LINE__);
            return false;
          }
        }
      }
      return true;
    };
    f.SendFrame(bitmap);
    // The hand-over's own paint, in the window as it was flushed, before any other paint.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(f.link->pending.load(), 0);
    const QPoint origin = view->mapTo(view->window(), QPoint());
    const QImage flushed = view->window()->screen()->grabWindow(view->window()->winId()).toImage();
    if (!check(flushed.copy(QRect(origin, view->size())), "hand-over")) return;
    PageFixture::Settle();
    if (!check(view->grab().toImage(), "repaint")) return;

    f.window->resize(f.window->size() + QSize(-200, 40));
    PageFixture::Settle();
    QCOMPARE(f.link->pictureSize, expectedSize());
    QVERIFY(f.link->pictureSize != shown);
  }

  void aFrameAfterThePageIsGoneIsHandedBack() {
    PageFixture f;
    f.Make();
    auto late = Bitmap();
    f.SendFrame(late);
    f.Destroy();
    QVERIFY(late->IsDisposed());
    QCOMPARE(f.link->pending.load(), 0);
  }

  void surfaceFitChecksBothRemoteSides_data() {
    QTest::addColumn<int>("remoteWidth");
    QTest::addColumn<int>("remoteHeight");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("unknown size fills the area") << 0 << 0 << QSize(800, 480);
    QTest::newRow("width without height fills the area") << 640 << 0 << QSize(800, 480);
    QTest::newRow("known size keeps the aspect") << 400 << 480 << QSize(400, 480);
  }
  void surfaceFitChecksBothRemoteSides() {
    QFETCH(int, remoteWidth);
    QFETCH(int, remoteHeight);
    QFETCH(QSize, expected);
    PageFixture f;
    f.withSurfaceHost = true;
    f.Make(true, {}, QSize(1220, 480));  // television: no header; the options panel is hidden
    f.page->VideoArea()->resize(800, 480);
    f.link->videoFormatChanged.Raise({remoteWidth, remoteHeight});
    PageFixture::Settle();
    f.page->VideoArea()->resize(800, 480);
    QCOMPARE(f.surfaceHost->size(), expected);
  }

  void surfaceKindAndWatchdog() {
    PageFixture f;
    f.withSurfaceHost = true;
    f.Make();
    f.SendFrame(nullptr);  // kind 0: memory
    PageFixture::Settle();
    QVERIFY(!f.surfaceHost->isVisible());
    f.link->pending = 1;
    f.link->videoFrameReady.Raise(client::VideoFrame{nullptr, 320, 180, 1});
    PageFixture::Settle();
    QVERIFY(f.surfaceHost->isVisible());

    auto surface = android::Surface::Create();
    media::VideoSurfaceRegistry::SetSurface(surface, this);
    media::VideoSurfaceRegistry::ClearSurface(this);
    f.link->streamStatistics.Raise(60, 10);
    f.link->streamStatistics.Raise(60, 10);
    PageFixture::Settle();
    QCOMPARE(f.page->WatchdogCount(), 2);
    media::VideoSurfaceRegistry::SetSurface(surface, this);  // valid on the next check
    f.link->streamStatistics.Raise(60, 10);
    PageFixture::Settle();
    QCOMPARE(f.page->WatchdogCount(), 0);
    surface->Destroy();
    for (int i = 0; i < 3; ++i) f.link->streamStatistics.Raise(60, 10);
    // The third check hides the host; the re-show is posted and bound to the page.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(f.page->WatchdogCount(), 0);
    PageFixture::Settle();
    QVERIFY(f.surfaceHost->isVisible());
    media::VideoSurfaceRegistry::ClearSurface(this);
  }

  void theWatchdogsPostDoesNotOutliveThePage() {
    PageFixture f;
    f.withSurfaceHost = true;
    f.Make();
    f.link->pending = 1;
    f.link->videoFrameReady.Raise(client::VideoFrame{nullptr, 320, 180, 1});
    PageFixture::Settle();
    media::VideoSurfaceRegistry::ClearSurface(media::VideoSurfaceRegistry::Owner());
    for (int i = 0; i < 3; ++i) f.link->streamStatistics.Raise(60, 10);
    // The statistics posts run, the third one posts the re-show; the page goes first.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QVERIFY(!f.surfaceHost->isVisible());
    QPointer<QWidget> host = f.surfaceHost;
    f.Destroy();
    QVERIFY(!host);
    PageFixture::Settle();
  }

  // ---- back ----

  void backPressRules() {
    PageFixture f;
    f.Make(false, [](ScriptedSessionLink& link) { link.state = States::Streaming; });
    f.clock.Advance(100000);
    f.SendFrame(Bitmap());
    PageFixture::Settle();
    f.page->HandleBack();
    QVERIFY(f.page->Status().MessageBanner()->isVisible());
    f.clock.Advance(3000);
    f.page->HandleBack();  // 3 s later: only the hint again
    QVERIFY(!f.page->IsClosing());
    f.clock.Advance(2000);
    f.page->HandleBack();
    QVERIFY(f.page->IsClosing());
  }

  // The options panel is sized for the screen: a television's runs the screen's
  // height (not 320 px with three rows showing); touch docks right or at the bottom.
  void optionsPanelFitsTheScreen_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("minHeight");
    QTest::addColumn<int>("maxHeight");
    QTest::newRow("television 1600x1000") << true << QSize(1600, 1000) << 420 << 950 << 1000;
    QTest::newRow("television 960x540") << true << QSize(960, 540) << 420 << 500 << 540;
    QTest::newRow("touch landscape") << false << QSize(1000, 600) << 380 << 450 << 600;
    QTest::newRow("touch portrait") << false << QSize(400, 800) << 400 << 100 << 400;
  }
  void optionsPanelFitsTheScreen() {
    QFETCH(bool, tv);
    QFETCH(QSize, screen);
    QFETCH(int, width);
    QFETCH(int, minHeight);
    QFETCH(int, maxHeight);
    PageFixture f;
    f.Make(tv, {}, screen);
    f.page->ToggleOptionsPanel();
    PageFixture::Settle();
    const QSize panel = f.page->Options().OptionsPanel()->size();
    QVERIFY2(panel.width() == width && panel.height() >= minHeight && panel.height() <= maxHeight,
             qPrintable(QString("%1x%2").arg(panel.width()).arg(panel.height())));
  }

  // What the session switched on in the window is let go by the teardown and by a
  // page destroyed without one (a shell rebuild): nothing stays on.
  void windowStateIsReleasedByEitherEnd_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("teardown");
    QTest::newRow("touch, teardown") << false << true;
    QTest::newRow("touch, destroyed") << false << false;
    QTest::newRow("television, teardown") << true << true;
    QTest::newRow("television, destroyed") << true << false;
  }
  void windowStateIsReleasedByEitherEnd() {
    QFETCH(bool, tv);
    QFETCH(bool, teardown);
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    platform->currentMode = android::DisplayMode{1, 1920, 1080, 60.0f};
    platform->supportedModes = {*platform->currentMode, android::DisplayMode{2, 1920, 1080, 120.0f}};
    startup::MainActivity activity(platform);
    activity.OnCreate();
    {
      PageFixture f;
      f.Make(tv);
      QCOMPARE(platform->preferredModeId, std::optional<int>(2));
      QCOMPARE(platform->requestedOrientation, std::optional<int>(android::Orientation::SensorLandscape));
      QVERIFY(platform->windowFlags & android::WindowFlag::KeepScreenOn);
      QCOMPARE(platform->systemBarsHidden, std::optional<bool>(true));
      QCOMPARE(android::WifiManager::Instance().LocksHeld(), 1);
      f.page->ToggleKeyboardBar();  // the soft keyboard opens with the bar
      const int hides = platform->softInputHides;
      if (teardown) {
        f.page->StartTeardown();
        QTRY_VERIFY(!f.ended.empty());
      }
      f.Destroy();
      QVERIFY(platform->softInputHides > hides);
    }
    QCOMPARE(platform->preferredModeId, std::optional<int>(0));
    QCOMPARE(platform->requestedOrientation, std::optional<int>(android::Orientation::Unspecified));
    QVERIFY(!(platform->windowFlags & android::WindowFlag::KeepScreenOn));
    QCOMPARE(android::WifiManager::Instance().LocksHeld(), 0);
    // A television keeps its full screen; a phone gets its bars back.
    QCOMPARE(platform->systemBarsHidden, std::optional<bool>(tv));
    activity.OnDestroy();
  }

  // Beside the window state, what the page switched on is let go of by either end
  // the same way: a page dropped with a panel open leaves no gamepad held by it.
  void processHoldsAreReleasedByEitherEnd_data() { windowStateIsReleasedByEitherEnd_data(); }
  void processHoldsAreReleasedByEitherEnd() {
    QFETCH(bool, tv);
    QFETCH(bool, teardown);
    std::optional<bool> localUi;
    int detaches = 0, unsubscribes = 0, salonTearDowns = 0;
    PageFixture f;
    auto& env = SessionEnvironment::Current();
    env.gamepad.setLocalUiActive = [&](bool on) { localUi = on; };
    env.gamepad.detach = [&] { ++detaches; };
    env.gamepad.subscribe = [&](std::function<void()>, std::function<void()>) {
      return std::function<void()>([&] { ++unsubscribes; });
    };
    env.salon.tearDown = [&](SessionPage&) { ++salonTearDowns; };
    f.withSurfaceHost = true;
    f.Make(tv);
    QVERIFY(media::VideoSurfaceRegistry::SurfaceHostActive());
    f.page->ToggleOptionsPanel();
    QCOMPARE(localUi, std::optional<bool>(true));
    if (teardown) {
      f.page->StartTeardown();
      QTRY_VERIFY(!f.ended.empty());
    }
    f.Destroy();
    QCOMPARE(localUi, std::optional<bool>(false));
    QCOMPARE(detaches, 1);
    QCOMPARE(unsubscribes, 1);
    QCOMPARE(salonTearDowns, 1);
    QVERIFY(!media::VideoSurfaceRegistry::SurfaceHostActive());
  }

  // One step of letting go that throws leaves the others to run: the frame
  // handlers, the surface flag and the rest are let go of all the same.
  void everyReleaseStepRunsWhateverTheOthersDo_data() {
    QTest::addColumn<QString>("failing");
    for (const char* step : {"unsubscribe", "salon", "detach", "local ui"}) QTest::newRow(step) << QString(step);
  }
  void everyReleaseStepRunsWhateverTheOthersDo() {
    QFETCH(QString, failing);
    std::optional<bool> localUi;
    int detaches = 0, unsubscribes = 0, salonTearDowns = 0;
    bool released = false;
    PageFixture f;
    auto& env = SessionEnvironment::Current();
    auto fail = [failing, &released](const char* step) {
      if (released && failing == QLatin1String(step)) throw std::runtime_error(step);
    };
    env.gamepad.setLocalUiActive = [&](bool on) {
      localUi = on;
      if (!on) fail("local ui");
    };
    env.gamepad.detach = [&] { ++detaches, fail("detach"); };
    env.gamepad.subscribe = [&](std::function<void()>, std::function<void()>) {
      return std::function<void()>([&] { ++unsubscribes, fail("unsubscribe"); });
    };
    env.salon.tearDown = [&](SessionPage&) { ++salonTearDowns, fail("salon"); };
    f.withSurfaceHost = true;
    f.Make();
    f.page->ToggleOptionsPanel();
    released = true;
    f.page->StartTeardown();
    QTRY_VERIFY(!f.ended.empty());
    QCOMPARE(detaches, 1);
    QCOMPARE(unsubscribes, 1);
    QCOMPARE(salonTearDowns, 1);
    QCOMPARE(localUi, std::optional<bool>(false));
    QVERIFY(!f.link->videoFrameReady.HasHandlers());
    QVERIFY(!f.link->videoFormatChanged.HasHandlers());
    QVERIFY(!media::VideoSurfaceRegistry::SurfaceHostActive());
    f.Destroy();
  }

  void backWithAPanelOpenOnlyClosesIt() {
    PageFixture f;
    f.Make();
    f.page->ToggleOptionsPanel();
    QVERIFY(f.page->Options().OptionsPanel()->isVisible());
    QCOMPARE(f.page->GetFocusTarget(), f.page->Options().OptionsPanel());
    f.page->HandleBack();
    QVERIFY(!f.page->Options().OptionsPanel()->isVisible());
    QVERIFY(!f.page->IsClosing());
    f.page->HandleBack();  // before the first frame: ends at once
    QVERIFY(f.page->IsClosing());
    QVERIFY(!f.page->GetFocusTarget());
  }
};

}  // namespace brennix::app::session

QTEST_MAIN(brennix::app::session::SessionPageTests)
#include "SessionPageTests.moc"
