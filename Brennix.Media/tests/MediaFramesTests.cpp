// YUV to RGBA copies, and the bounds of the caller's buffer.
#include <brennix/media/MediaFrames.h>

#include <QtTest>

#include <algorithm>

using brennix::media::MediaFrames;
using Bytes = std::vector<uint8_t>;

class MediaFramesTests : public QObject {
  Q_OBJECT

 private slots:
  void colours_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    QTest::addColumn<QList<int>>("rgb");
    QTest::newRow("white") << 235 << 128 << 128 << QList<int>{255, 255, 255};
    QTest::newRow("black") << 16 << 128 << 128 << QList<int>{0, 0, 0};
    QTest::newRow("red") << 81 << 90 << 240 << QList<int>{255, 0, 0};
    QTest::newRow("blue") << 41 << 240 << 110 << QList<int>{0, 0, 255};
  }
  void colours() {
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    QFETCH(QList<int>, rgb);
    Bytes yPlane(4 * 4, uint8_t(y)), uPlane(2 * 2, uint8_t(u)), vPlane(2 * 2, uint8_t(v));
    Bytes out(4 * 16, 0);
    MediaFrames::CopyYuvPlanes(yPlane, 4, uPlane, vPlane, 2, 1, 4, 4, out, 16);
    for (int i = 0; i < 3; ++i) QVERIFY2(std::abs(out[size_t(i)] - rgb[i]) <= 2, qPrintable(QString::number(out[size_t(i)])));
    QCOMPARE(out[3], uint8_t(255));
    QCOMPARE(out.back(), uint8_t(255));  // every pixel written
  }

  void interleavedChromaMatchesPlanar() {
    // 4 x 2 picture with two different chroma columns.
    Bytes yPlane{100, 110, 120, 130, 140, 150, 160, 170};
    Bytes u{60, 200}, v{180, 90};
    Bytes uv{60, 180, 200, 90};  // U V U V
    Bytes planar(2 * 16), interleaved(2 * 16);
    MediaFrames::CopyYuvPlanes(yPlane, 4, u, v, 2, 1, 4, 2, planar, 16);
    MediaFrames::CopyYuvPlanes(yPlane, 4, uv, std::span<const uint8_t>(uv).subspan(1), 4, 2, 4, 2, interleaved, 16);
    QCOMPARE(interleaved, planar);
    QVERIFY(planar[0] != planar[8]);  // the two chroma columns differ
  }

  void widePicturesMatchTheReferenceInEveryChromaLayout_data() {
    QTest::addColumn<QString>("layout");
    QTest::newRow("planar") << QStringLiteral("planar");
    QTest::newRow("U V interleaved") << QStringLiteral("nv12");
    QTest::newRow("V U interleaved") << QStringLiteral("nv21");
  }
  void widePicturesMatchTheReferenceInEveryChromaLayout() {
    // Widths of whole 16-pixel blocks take the fast converter; it must agree with
    // the BT.601 formula and stay inside an exactly sized destination.
    QFETCH(QString, layout);
    const int width = 64, height = 6, chromaWidth = width / 2, chromaHeight = height / 2;
    Bytes yPlane(size_t(width * height)), u(size_t(chromaWidth * chromaHeight)), v(u.size());
    quint32 seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return uint8_t(16 + (seed >> 16) % 220); };
    for (auto& b : yPlane) b = next();
    for (size_t i = 0; i < u.size(); ++i) { u[i] = next(); v[i] = next(); }
    Bytes interleaved(u.size() * 2);
    for (size_t i = 0; i < u.size(); ++i) {
      interleaved[2 * i] = layout == "nv21" ? v[i] : u[i];
      interleaved[2 * i + 1] = layout == "nv21" ? u[i] : v[i];
    }
    const size_t exact = size_t(width * 4 * height);
    Bytes out(exact + 64, 0);
    std::span<uint8_t> destination(out.data(), exact);
    const std::span<const uint8_t> both(interleaved);
    if (layout == "planar") {
      MediaFrames::CopyYuvPlanes(yPlane, width, u, v, chromaWidth, 1, width, height, destination, width * 4);
    } else if (layout == "nv12") {
      MediaFrames::CopyYuvPlanes(yPlane, width, both, both.subspan(1), width, 2, width, height, destination, width * 4);
    } else {
      MediaFrames::CopyYuvPlanes(yPlane, width, both.subspan(1), both, width, 2, width, height, destination, width * 4);
    }
    for (size_t i = exact; i < out.size(); ++i) QCOMPARE(out[i], uint8_t(0));
    auto clamp = [](int value) { return std::clamp(value, 0, 255); };
    int worst = 0;
    for (int row = 0; row < height; ++row) {
      for (int x = 0; x < width; ++x) {
        const int c = (yPlane[size_t(row * width + x)] - 16) * 298;
        const size_t chroma = size_t((row / 2) * chromaWidth + x / 2);
        const int d = u[chroma] - 128, e = v[chroma] - 128;
        const int expected[3] = {clamp((c + 409 * e + 128) >> 8), clamp((c - 100 * d - 208 * e + 128) >> 8),
                                 clamp((c + 516 * d + 128) >> 8)};
        const uint8_t* px = &out[size_t((row * width + x) * 4)];
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(px[k] - expected[k]));
        QCOMPARE(px[3], uint8_t(255));
      }
    }
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
  }

  void neverWritesPastTheDestination_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("destinationSize");
    QTest::addColumn<int>("destinationStride");
    QTest::addColumn<int>("rowsWritten");
    QTest::addColumn<int>("pixelsPerRow");
    QTest::newRow("fits") << 8 << 8 << 8 * 32 << 32 << 8 << 8;
    QTest::newRow("picture grew: fewer rows") << 8 << 8 << 3 * 32 + 10 << 32 << 3 << 8;
    QTest::newRow("narrow stride: fewer pixels") << 8 << 8 << 8 * 16 << 16 << 8 << 4;
    QTest::newRow("last row short") << 8 << 2 << 32 + 31 << 32 << 1 << 8;
    QTest::newRow("empty destination") << 8 << 8 << 0 << 32 << 0 << 0;
    QTest::newRow("zero stride") << 8 << 8 << 256 << 0 << 0 << 0;
  }
  void neverWritesPastTheDestination() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, destinationSize);
    QFETCH(int, destinationStride);
    QFETCH(int, rowsWritten);
    QFETCH(int, pixelsPerRow);
    Bytes yPlane(size_t(width * height), 235), uPlane(size_t(width * height / 4), 128), vPlane = uPlane;
    Bytes buffer(size_t(destinationSize) + 64, 0);  // guard bytes after the span
    std::span<uint8_t> destination(buffer.data(), size_t(destinationSize));
    MediaFrames::CopyYuvPlanes(yPlane, width, uPlane, vPlane, width / 2, 1, width, height, destination,
                               destinationStride);
    size_t written = 0;
    for (uint8_t b : buffer) written += b != 0 ? 1 : 0;
    QCOMPARE(int(written), rowsWritten * pixelsPerRow * 4);
    for (size_t i = size_t(destinationSize); i < buffer.size(); ++i) QCOMPARE(buffer[i], uint8_t(0));
  }

  void shortSourcePlanesClipThePicture() {
    Bytes yPlane(8 * 3, 235);  // claims 8 rows, holds 3
    Bytes uPlane(4 * 4, 128), vPlane(4 * 4, 128);
    Bytes out(8 * 32, 0);
    MediaFrames::CopyYuvPlanes(yPlane, 8, uPlane, vPlane, 4, 1, 8, 8, out, 32);
    QCOMPARE(out[2 * 32 + 3], uint8_t(255));
    QCOMPARE(out[3 * 32 + 3], uint8_t(0));
  }
};

QTEST_GUILESS_MAIN(MediaFramesTests)
#include "MediaFramesTests.moc"
