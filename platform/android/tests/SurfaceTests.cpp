// The surface as a buffer queue: the producer never waits, the consumer gets the
// newest picture, what it never took is counted; a destroyed surface refuses;
// the view paints the newest picture through the scaler.
#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QtTest>

#include <android/native_window_jni.h>

#include <atomic>
#include <thread>
#include <vector>

#include "brennix/android/Surface.h"
#include "brennix/android/SurfaceImage.h"
#include "brennix/android/SurfaceView.h"

using namespace brennix::android;

namespace {

// A solid I420 picture of one colour (BT.601 limited range values).
struct Picture {
  int width, height;
  std::vector<std::uint8_t> y, u, v;
  Picture(int w, int h, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr, int padding = 0)
      : width(w), height(h),
        y(static_cast<std::size_t>((w + padding) * h), luma),
        u(static_cast<std::size_t>(((w + 1) / 2 + padding) * ((h + 1) / 2)), cb),
        v(static_cast<std::size_t>(((w + 1) / 2 + padding) * ((h + 1) / 2)), cr),
        padding_(padding) {}
  brennix_frame Frame(std::int64_t pts = 0) const {
    brennix_frame frame{};
    frame.format = BRENNIX_FRAME_I420;
    frame.width = width;
    frame.height = height;
    frame.planes[0] = y.data();
    frame.planes[1] = u.data();
    frame.planes[2] = v.data();
    frame.strides[0] = width + padding_;
    frame.strides[1] = frame.strides[2] = (width + 1) / 2 + padding_;
    frame.presentation_us = pts;
    return frame;
  }
  int padding_;
};

}  // namespace

class SurfaceTests : public QObject {
  Q_OBJECT
 private slots:
  void newestPictureWinsAndTheRestAreCounted() {
    auto surface = Surface::Create(320, 180);
    Picture picture(33, 17, 80, 90, 100, 7);  // odd size, padded rows
    for (int i = 1; i <= 3; ++i) QVERIFY(surface->Post(picture.Frame(i)));
    auto frame = surface->TakeLatest();
    QVERIFY(frame);
    QCOMPARE(frame->presentationUs, 3);
    QCOMPARE(frame->serial, 3u);
    QCOMPARE(frame->width, 33);
    QCOMPARE(frame->strides[1], 17);
    QCOMPARE(frame->Plane(0)[33 * 17 - 1], 80);
    QCOMPARE(frame->Plane(2)[17 * 9 - 1], 100);
    QVERIFY(!surface->TakeLatest());  // nothing new
    QCOMPARE(surface->FramesPosted(), 3);
    QCOMPARE(surface->FramesDropped(), 2);
    QCOMPARE(surface->FramesTaken(), 1);
  }

  void malformedPicturesAreRefused_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("lumaStride");
    QTest::newRow("zero width") << 0 << 16 << int(BRENNIX_FRAME_I420) << 16;
    QTest::newRow("negative height") << 16 << -4 << int(BRENNIX_FRAME_I420) << 16;
    QTest::newRow("stride below width") << 16 << 16 << int(BRENNIX_FRAME_I420) << 8;
    QTest::newRow("not planar") << 16 << 16 << int(BRENNIX_FRAME_RGBA) << 64;
  }
  void malformedPicturesAreRefused() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, format);
    QFETCH(int, lumaStride);
    auto surface = Surface::Create();
    Picture picture(16, 16, 0, 0, 0);
    auto frame = picture.Frame();
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.strides[0] = lumaStride;
    QVERIFY(!surface->Post(frame));
    QCOMPARE(surface->PostsRefused(), 1);
    QVERIFY(!surface->TakeLatest());
  }

  void destroyedSurfaceRefusesEveryProducer() {
    auto surface = Surface::Create(64, 64);
    ANativeWindow* window = ANativeWindow_fromSurface(brennix_jni_env(), surface->AsPlatformSurface());
    QVERIFY(window);
    Picture picture(16, 16, 1, 2, 3);
    auto frame = picture.Frame(5);
    QCOMPARE(brennix_window_post_frame(window, &frame), 0);  // through the window, into the queue
    QCOMPARE(surface->TakeLatest()->presentationUs, 5);

    surface->Destroy();
    QVERIFY(!surface->IsValid());
    QCOMPARE(brennix_window_post_frame(window, &frame), -1);
    QVERIFY(!surface->Post(frame));
    QVERIFY(!ANativeWindow_fromSurface(brennix_jni_env(), surface->AsPlatformSurface()));

    // A codec holding the window outlives the surface object: the window stays
    // referenced and refuses, and nothing reaches the freed surface.
    surface.reset();
    QCOMPARE(brennix_window_post_frame(window, &frame), -1);
    ANativeWindow_release(window);
  }

  void producerNeverWaitsForTheConsumer() {
    auto surface = Surface::Create();
    std::atomic<int> notified{0};
    surface->SetFrameListener([&] { notified.fetch_add(1); });
    Picture picture(1280, 720, 16, 128, 128);
    const auto frame = picture.Frame();
    // The consumer keeps taking (and holding) pictures on its own thread.
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
      std::shared_ptr<const SurfaceFrame> held;
      while (!stop.load())
        if (auto next = surface->TakeLatest()) held = std::move(next);
    });
    for (int i = 0; i < 200; ++i) QVERIFY(surface->Post(frame));
    stop.store(true);
    consumer.join();
    surface->SetFrameListener(nullptr);
    QCOMPARE(notified.load(), 200);
    QCOMPARE(surface->FramesTaken() + surface->FramesDropped() + (surface->TakeLatest() ? 1 : 0), 200);
  }

  void converterScalesThroughTheScaler() {
    SurfaceImageConverter converter;
    Picture red(64, 36, 81, 90, 240);  // BT.601 red
    auto surface = Surface::Create();
    QVERIFY(surface->Post(red.Frame()));
    auto frame = surface->TakeLatest();
    const QImage image = converter.Convert(*frame, QSize(32, 18));
    QCOMPARE(image.size(), QSize(32, 18));
    const QColor pixel = image.pixelColor(16, 9);
    QVERIFY2(pixel.red() > 220 && pixel.green() < 40 && pixel.blue() < 40, qPrintable(pixel.name()));
    QCOMPARE(FitInside(QSize(1920, 1080), QSize(800, 800)), QSize(800, 450));
    QVERIFY(FitInside(QSize(0, 1080), QSize(800, 800)).isEmpty());
  }

  void viewOwnsItsSurfaceAndPaintsTheNewest() {
    struct Recorder : SurfaceHolder::Callback {
      std::vector<QString> calls;
      void SurfaceCreated(SurfaceHolder& h) override { calls.push_back(h.GetSurface() ? "created" : "created-null"); }
      void SurfaceChanged(SurfaceHolder&, int, int w, int h) override {
        calls.push_back(QStringLiteral("changed %1x%2").arg(w).arg(h));
      }
      void SurfaceDestroyed(SurfaceHolder& h) override { calls.push_back(h.GetSurface() ? "destroyed" : "gone"); }
    } recorder;
    auto view = std::make_unique<SurfaceView>();
    view->GetHolder()->AddCallback(&recorder);
    view->resize(160, 90);
    QVERIFY(!view->GetHolder()->GetSurface());
    view->show();
    auto surface = view->GetHolder()->GetSurface();
    QVERIFY(surface && surface->IsValid());
    QCOMPARE(recorder.calls.front(), QStringLiteral("created"));

    Picture blue(320, 180, 41, 240, 110);
    QVERIFY(surface->Post(blue.Frame(1)));
    QVERIFY(surface->Post(blue.Frame(2)));
    QTRY_VERIFY(view->FramesPainted() >= 1);
    QCOMPARE(view->LastImage().size(), QSize(160, 90));
    QVERIFY(view->LastImage().pixelColor(80, 45).blue() > 200);
    QCOMPARE(surface->FramesTaken() + surface->FramesDropped(), 2);

    view->hide();
    QVERIFY(!surface->IsValid());
    QVERIFY(!view->GetHolder()->GetSurface());
    QCOMPARE(recorder.calls.back(), QStringLiteral("destroyed"));  // told while the surface still exists
    view->GetHolder()->RemoveCallback(&recorder);
  }

  // Its owner sizes the view to the picture's rectangle (a stretched picture too):
  // the picture fills it, with no bars of its own.
  void thePictureFillsTheView() {
    auto view = std::make_unique<SurfaceView>();
    view->resize(200, 50);
    view->show();
    Picture blue(320, 180, 41, 240, 110);
    QVERIFY(view->GetHolder()->GetSurface()->Post(blue.Frame(1)));
    QTRY_VERIFY(view->FramesPainted() >= 1);
    QCOMPARE(view->LastImage().size(), QSize(200, 50));
    const QImage shown = view->grab().toImage();
    for (QPoint at : {QPoint(2, 25), QPoint(197, 25)}) QVERIFY(shown.pixelColor(at).blue() > 200);
  }

  // Each finger is a pointer: down and up name the pointer that changed, every
  // event lists all pointers held. A mouse is no touch: it goes on to the parent.
  void everyFingerIsAPointerAndAMouseIsNone() {
    struct Recording : SurfaceView {
      std::vector<MotionEvent> events;
      bool OnTouchEvent(const MotionEvent* event) override {
        events.push_back(*event);
        return true;
      }
    };
    struct Parent : QWidget {
      QStringList mouse;
      void mousePressEvent(QMouseEvent* e) override { mouse << QStringLiteral("press %1").arg(int(e->button())); }
      void mouseMoveEvent(QMouseEvent* e) override { mouse << QStringLiteral("move %1").arg(e->position().x()); }
    } parent;
    parent.setMouseTracking(true);
    parent.resize(300, 200);
    auto* view = new Recording;
    view->setParent(&parent);
    view->setGeometry(100, 0, 200, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    static QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(view, screen).press(3, {10, 20});
    QTest::touchEvent(view, screen).stationary(3).press(8, {50, 60});
    QTest::touchEvent(view, screen).move(3, {12, 30}).move(8, {52, 70});
    QTest::touchEvent(view, screen).release(3, {12, 30}).stationary(8);
    QTest::touchEvent(view, screen).release(8, {52, 70});
    QStringList seen;
    for (const MotionEvent& e : view->events) {
      QString line = QStringLiteral("%1@%2:").arg(e.ActionMasked()).arg(e.ActionIndex());
      for (int i = 0; i < e.PointerCount(); ++i) line += QStringLiteral(" %1(%2,%3)").arg(e.PointerId(i)).arg(e.X(i)).arg(e.Y(i));
      seen << line;
    }
    const qreal r = view->devicePixelRatioF();
    QCOMPARE(r, 1.0);
    QCOMPARE(seen, QStringList({"0@0: 3(10,20)", "5@1: 3(10,20) 8(50,60)", "2@0: 3(12,30) 8(52,70)",
                                "6@0: 3(12,30) 8(52,70)", "1@0: 8(52,70)"}));

    view->events.clear();
    QTest::mouseMove(view, {40, 40});
    QTest::mouseClick(view, Qt::RightButton, {}, {40, 40});
    QVERIFY(view->events.empty());
    QVERIFY2(parent.mouse.contains("move 140") && parent.mouse.contains(QStringLiteral("press %1").arg(int(Qt::RightButton))),
             qPrintable(parent.mouse.join(", ")));
  }
};

QTEST_MAIN(SurfaceTests)
#include "SurfaceTests.moc"
