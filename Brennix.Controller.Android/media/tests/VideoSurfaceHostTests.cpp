// The video surface host: attach publishes the view's surface, detach and
// surface loss clear it, touches are consumed, the frame-rate hint follows the
// display, and decoders get generation and surface as one snapshot.
#include <QApplication>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

#include "brennix/android/Build.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/media/VideoSurfaceView.h"

namespace brennix::app::media {
using brennix::android::Device;
using brennix::android::MotionEvent;

// Each test drives a real VideoSurfaceHost and checks the effect through the static
// VideoSurfaceRegistry. Showing a host creates its view and surface and publishes that surface;
// destroying the surface or the native control withdraws it again. The registry outlives the
// hosts, so tests compare generations with a value read beforehand, not with fixed numbers. Device
// and the HighestRefreshRate hook are static too, and must be set before show(), because the
// frame-rate hint is read back straight after it.
class VideoSurfaceHostTests : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after every test function and data row, also after a failed one, so a faked
  // profile or a throwing rate query can't leak into the next test.
  void cleanup() {
    Device::Reset();
    VideoSurfaceHost::HighestRefreshRate = nullptr;
  }

  void attachPublishesAndDetachClears() {
    VideoSurfaceHost host;
    host.resize(320, 180);
    QSignalSpy created(&host, &VideoSurfaceHost::SurfaceCreated);
    QCOMPARE(host.ViewPixelWidth(), 0);
    QCOMPARE(host.ViewPixelHeight(), 0);
    // With before = 7, showing gives 8, losing the surface 9, recreating it 10 and detaching 11.
    // Clearing counts as a change too, so a reader comparing generations notices a loss as well as
    // a new surface.
    const auto before = VideoSurfaceRegistry::Generation();

    host.show();
    QVERIFY(host.View());
    QCOMPARE(created.count(), 1);
    QCOMPARE(host.ViewPixelWidth(), 320);
    QCOMPARE(host.ViewPixelHeight(), 180);
    const auto snapshot = VideoSurfaceRegistry::Current();
    QCOMPARE(snapshot.generation, before + 1);
    QVERIFY(snapshot.surface && snapshot.surface->IsValid());
    QCOMPARE(snapshot.surface, host.View()->GetHolder()->GetSurface());
    QCOMPARE(VideoSurfaceRegistry::Owner(), static_cast<const void*>(host.View()));

    // The surface goes away and comes back while the view lives.
    host.View()->DestroySurface();
    QCOMPARE(VideoSurfaceRegistry::Generation(), before + 2);
    QVERIFY(!VideoSurfaceRegistry::Surface());
    // The snapshot still holds the old surface object after the registry has dropped it, so
    // holders must check IsValid() and not just for null.
    QVERIFY(!snapshot.surface->IsValid());
    host.View()->CreateSurface();
    QCOMPARE(created.count(), 2);
    QCOMPARE(VideoSurfaceRegistry::Generation(), before + 3);

    // Taken before the teardown, because afterwards the registry returns nothing and the
    // invalidation could not be checked.
    auto registered = VideoSurfaceRegistry::Surface();
    host.DestroyNativeControlCore();
    QVERIFY(!host.View());
    QCOMPARE(VideoSurfaceRegistry::Generation(), before + 4);
    QVERIFY(!VideoSurfaceRegistry::Surface());
    QVERIFY(!registered->IsValid());
    QCOMPARE(host.ViewPixelWidth(), 0);
  }

  // The second host takes over the registry while the first is still alive. The late teardown of
  // the first must change neither surface nor generation, otherwise the visible video would lose
  // its output.
  void anOldViewCannotClearANewerSurface() {
    VideoSurfaceHost first, second;
    first.show();
    second.show();
    auto current = VideoSurfaceRegistry::Surface();
    QCOMPARE(current, second.View()->GetHolder()->GetSurface());
    const auto generation = VideoSurfaceRegistry::Generation();
    first.DestroyNativeControlCore();
    QCOMPARE(VideoSurfaceRegistry::Generation(), generation);
    QCOMPARE(VideoSurfaceRegistry::Surface(), current);
  }

  void touchesAreConsumed() {
    VideoSurfaceHost host;
    host.resize(100, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // A null event is the one touch call here that reports false.
    QVERIFY(!host.View()->OnTouchEvent(nullptr));
    MotionEvent event;
    event.action = MotionEvent::ActionDown;
    QVERIFY(host.View()->OnTouchEvent(&event));  // consumed without subscribers
    QSignalSpy touches(&host, &VideoSurfaceHost::TouchReceived);
    // Static, so the touch device is registered once per process.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // The temporary sequence sends its event when it is destroyed at the end of the statement.
    // Press and release are therefore two separate events, which gives the count of 2 below.
    QTest::touchEvent(host.View(), screen).press(0, QPoint(30, 40));
    QTest::touchEvent(host.View(), screen).release(0, QPoint(30, 40));
    QCOMPARE(touches.count(), 2);
    const auto down = touches.at(0).at(0).value<MotionEvent>();
    QCOMPARE(down.ActionMasked(), MotionEvent::ActionDown);
    QCOMPARE(down.X(0), 30.0f);
    QCOMPARE(touches.at(1).at(0).value<MotionEvent>().ActionMasked(), MotionEvent::ActionUp);
    // A mouse over the video is the page's mouse, not a touch.
    QTest::mouseClick(host.View(), Qt::LeftButton, {}, QPoint(30, 40));
    QCOMPARE(touches.count(), 2);
  }

  void frameRateHint_data() {
    QTest::addColumn<int>("apiLevel");
    QTest::addColumn<float>("displayRate");
    QTest::addColumn<float>("hint");
    QTest::newRow("display rate") << 34 << 120.0f << 120.0f;
    QTest::newRow("below api 30") << 29 << 120.0f << 0.0f;
    QTest::newRow("no display mode") << 34 << 0.0f << 0.0f;
    // Every ordered comparison with NaN is false, so a plain "rate <= 0" test would let it
    // through; the expected hint is still 0.
    QTest::newRow("nan") << 34 << std::numeric_limits<float>::quiet_NaN() << 0.0f;
  }
  void frameRateHint() {
    QFETCH(int, apiLevel);
    QFETCH(float, displayRate);
    QFETCH(float, hint);
    auto profile = Device::Profile();
    profile.apiLevel = apiLevel;
    Device::Set(profile);
    VideoSurfaceHost::HighestRefreshRate = [displayRate] { return displayRate; };
    VideoSurfaceHost host;
    host.show();
    auto surface = host.View()->GetHolder()->GetSurface();
    QCOMPARE(surface->FrameRate(), hint);
    // Compatibility is only checked when a rate was set; the rows expecting 0 leave it open.
    if (hint > 0) QCOMPARE(surface->FrameRateCompatibility(), VideoSurfaceView::FixedSourceCompatibility);
  }

  void failingDisplayQueryLeavesTheSurfaceAlone() {
    // The exception must not escape show(), and losing the hint must not cost the surface: the
    // rate stays 0 while the registry still has a surface.
    VideoSurfaceHost::HighestRefreshRate = []() -> float { throw std::runtime_error("display gone"); };
    VideoSurfaceHost host;
    host.show();
    QCOMPARE(host.View()->GetHolder()->GetSurface()->FrameRate(), 0.0f);
    QVERIFY(VideoSurfaceRegistry::Surface());
  }
};

}  // namespace brennix::app::media

QTEST_MAIN(brennix::app::media::VideoSurfaceHostTests)
#include "VideoSurfaceHostTests.moc"
