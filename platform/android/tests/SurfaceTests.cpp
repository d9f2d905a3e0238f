// The surface as a buffer queue: the producer never waits, the consumer gets the
// newest picture, what it never took is counted; a destroyed surface refuses;
// the view paints the newest picture through the scaler.
#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QtTest>

#include <android/native_window_jni.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
      : width(w),
        height(h),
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

// Luma that differs from each neighbour by more than a rounding step, chroma
// neutral: every shown pixel is a grey that names the source pixel it came from.
Picture Gradient(int width, int height) {
  Picture picture(width, height, 0, 128, 128);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      picture.y[static_cast<std::size_t>(row * width + column)] =
          static_cast<std::uint8_t>(16 + (column * 3 + row * 7) % 219);
  return picture;
}

// BT.601 limited range grey, the formula the media library converts with.
int Grey(int luma) { return std::clamp((298 * (luma - 16) + 128) >> 8, 0, 255); }

// The source row or column under the centre of shown sample `index`.
int Under(int index, int shown, int source) { return (2 * index + 1) * source / (2 * shown); }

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

  // Once told the shown size, the surface converts each picture to it, each shown
  // pixel the source pixel under its centre (libyuv's fixed-point rounding may
  // differ from the formula by one step).
  void picturesAreConvertedAtTheShownSize_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("same size") << QSize(64, 36) << QSize(64, 36);
    QTest::newRow("down by 2/3") << QSize(96, 54) << QSize(64, 36);
    QTest::newRow("up") << QSize(32, 18) << QSize(64, 36);
    QTest::newRow("odd sizes") << QSize(33, 17) << QSize(20, 9);
    QTest::newRow("same width, fewer rows") << QSize(48, 40) << QSize(48, 25);
    QTest::newRow("stretched") << QSize(64, 36) << QSize(100, 20);
  }
  void picturesAreConvertedAtTheShownSize() {
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    auto surface = Surface::Create();
    surface->SetShownSize(shown.width(), shown.height());
    const Picture gradient = Gradient(picture.width(), picture.height());
    QVERIFY(surface->Post(gradient.Frame(7)));
    auto frame = surface->TakeLatest();
    QVERIFY(frame && frame->HasShown());
    QCOMPARE(QSize(frame->shownWidth, frame->shownHeight), shown);
    QCOMPARE(QSize(frame->width, frame->height), picture);
    QCOMPARE(frame->presentationUs, 7);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(frame->shown.data());
    for (int row = 0; row < shown.height(); ++row) {
      for (int column = 0; column < shown.width(); ++column) {
        const int sourceColumn = Under(column, shown.width(), picture.width());
        const int sourceRow = Under(row, shown.height(), picture.height());
        const int want = Grey(gradient.y[static_cast<std::size_t>(sourceRow * picture.width() + sourceColumn)]);
        const QColor got = QColor::fromRgb(pixels[row * shown.width() + column]);
        QVERIFY2(
            std::abs(got.red() - want) <= 1 && std::abs(got.green() - want) <= 1 && std::abs(got.blue() - want) <= 1,
            qPrintable(QStringLiteral("at %1,%2: %3, want grey %4").arg(column).arg(row).arg(got.name()).arg(want)));
      }
    }
    surface->SetShownSize(0, 0);  // no size: the planes again
    QVERIFY(surface->Post(gradient.Frame(8)));
    frame = surface->TakeLatest();
    QVERIFY(frame && !frame->HasShown() && frame->HasPlanes());
    QCOMPARE(frame->Plane(0)[1], gradient.y[1]);
  }

  // The view tells its surface the size it shows, again on each resize; a picture
  // converted before a resize is scaled until the next one comes. An image kept
  // from the view keeps its pixels while the surface reuses its buffers.
  void theViewDrawsWhatTheSurfaceConverted() {
    auto view = std::make_unique<SurfaceView>();
    view->resize(160, 90);
    view->show();
    auto surface = view->GetHolder()->GetSurface();
    Picture blue(320, 180, 41, 240, 110), red(320, 180, 81, 90, 240);
    QVERIFY(surface->Post(blue.Frame(1)));
    QTRY_VERIFY(view->FramesPainted() >= 1);
    QVERIFY(view->CurrentFrame()->HasShown());
    QCOMPARE(QSize(view->CurrentFrame()->shownWidth, view->CurrentFrame()->shownHeight), QSize(160, 90));
    const QImage kept = view->LastImage();
    QCOMPARE(kept.size(), QSize(160, 90));

    view->resize(80, 45);  // before the next picture: the one held is scaled
    view->repaint();
    QCOMPARE(view->LastImage().size(), QSize(80, 45));
    QVERIFY(view->LastImage().pixelColor(40, 20).blue() > 200);
    for (int i = 2; i < 10; ++i) {
      const std::int64_t painted = view->FramesPainted();
      QVERIFY(surface->Post(red.Frame(i)));
      QTRY_VERIFY(view->FramesPainted() > painted);
    }
    QCOMPARE(QSize(view->CurrentFrame()->shownWidth, view->CurrentFrame()->shownHeight), QSize(80, 45));
    QVERIFY(view->LastImage().pixelColor(40, 20).red() > 220);
    for (QPoint at : {QPoint(0, 0), QPoint(80, 45), QPoint(159, 89)}) {
      const QColor pixel = kept.pixelColor(at);
      QVERIFY2(pixel.blue() > 200 && pixel.red() < 40, qPrintable(pixel.name()));
    }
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
      for (int i = 0; i < e.PointerCount(); ++i)
        line += QStringLiteral(" %1(%2,%3)").arg(e.PointerId(i)).arg(e.X(i)).arg(e.Y(i));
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
    QVERIFY2(parent.mouse.contains("move 140") &&
                 parent.mouse.contains(QStringLiteral("press %1").arg(int(Qt::RightButton))),
             qPrintable(parent.mouse.join(", ")));
  }
};

QTEST_MAIN(SurfaceTests)
#include "SurfaceTests.moc"
