// The surface as a buffer queue: the producer never waits, the consumer gets the
// newest picture, what it never took is counted; a destroyed surface refuses;
// the view paints the newest picture through the scaler.
#include <QApplication>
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
};

QTEST_MAIN(SurfaceTests)
#include "SurfaceTests.moc"
