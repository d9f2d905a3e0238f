// YUV to RGBA copies, full size and sampled, and the bounds of the caller's buffer.
#include <brennix/media/MediaFrames.h>

#include <QtTest>

#include <algorithm>

using brennix::media::MediaFrames;
using Bytes = std::vector<uint8_t>;

// Most cases run as a pair: the _data slot fills a table and the slot of the same name runs once
// per row. Buffers with spare bytes past the span handed over show whether a copy wrote too far.
class MediaFramesTests : public QObject {
  Q_OBJECT

 private slots:
  // Limited-range values, where 16 is black, 235 is white and 128 is neutral chroma. For red the
  // first channel is (65 * 298 + 112 * 409 + 128) >> 8 = 255, and the other two come to 0 after
  // clamping.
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
    // The picture is one flat colour, so checking the first pixel's colour stands for the rest.
    // Each chroma sample covers 2 x 2 luma samples.
    Bytes yPlane(4 * 4, uint8_t(y)), uPlane(2 * 2, uint8_t(u)), vPlane(2 * 2, uint8_t(v));
    Bytes out(4 * 16, 0);
    MediaFrames::CopyYuvPlanes(yPlane, 4, uPlane, vPlane, 2, 1, 4, 4, out, 16);
    // Two levels of slack leave room for converters that round differently.
    for (int i = 0; i < 3; ++i)
      QVERIFY2(std::abs(out[size_t(i)] - rgb[i]) <= 2, qPrintable(QString::number(out[size_t(i)])));
    QCOMPARE(out[3], uint8_t(255));
    QCOMPARE(out.back(), uint8_t(255));  // every pixel written
  }

  void interleavedChromaMatchesPlanar() {
    // 4 x 2 picture with two different chroma columns.
    Bytes yPlane{100, 110, 120, 130, 140, 150, 160, 170};
    // Columns 0 and 1 take U 60 and V 180, columns 2 and 3 take U 200 and V 90.
    Bytes u{60, 200}, v{180, 90};
    Bytes uv{60, 180, 200, 90};  // U V U V
    Bytes planar(2 * 16), interleaved(2 * 16);
    MediaFrames::CopyYuvPlanes(yPlane, 4, u, v, 2, 1, 4, 2, planar, 16);
    // Both chroma spans look into the same buffer, V one byte on. The stride is 4 bytes a row and
    // the step between samples is 2, where the planar call has 2 and 1.
    MediaFrames::CopyYuvPlanes(yPlane, 4, uv, std::span<const uint8_t>(uv).subspan(1), 4, 2, 4, 2, interleaved, 16);
    QCOMPARE(interleaved, planar);
    // Bytes 0 and 8 are the red of pixels 0 and 2. By the BT.601 formula they are near 181 and 60,
    // so reading one chroma column for both would show.
    QVERIFY(planar[0] != planar[8]);  // the two chroma columns differ
  }

  void widePicturesMatchTheReferenceInEveryChromaLayout_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("height");
    // Odd heights: the last chroma row serves one luma row only.
    for (int height : {6, 7, 33}) {
      QTest::newRow(qPrintable(QStringLiteral("planar, %1 rows").arg(height))) << QStringLiteral("planar") << height;
      QTest::newRow(qPrintable(QStringLiteral("U V interleaved, %1 rows").arg(height)))
          << QStringLiteral("nv12") << height;
      QTest::newRow(qPrintable(QStringLiteral("V U interleaved, %1 rows").arg(height)))
          << QStringLiteral("nv21") << height;
    }
  }
  void widePicturesMatchTheReferenceInEveryChromaLayout() {
    // Widths of whole 16-pixel blocks take the fast converter; it must agree with
    // the BT.601 formula and stay inside an exactly sized destination.
    QFETCH(QString, layout);
    QFETCH(int, height);
    // Chroma rows round up: 33 luma rows need 17, and the last of them serves row 32 alone.
    const int width = 64, chromaWidth = width / 2, chromaHeight = (height + 1) / 2;
    Bytes yPlane(size_t(width * height)), u(size_t(chromaWidth * chromaHeight)), v(u.size());
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    quint32 seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      // The remainder is 0..219, which keeps samples within 16..235. The state is unsigned, so its
      // multiplication wraps by definition.
      return uint8_t(16 + (seed >> 16) % 220);
    };
    for (auto& b : yPlane) b = next();
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = next();
      v[i] = next();
    }
    Bytes interleaved(u.size() * 2);
    for (size_t i = 0; i < u.size(); ++i) {
      // The nv21 layout puts V first in each pair; the other layouts fill this buffer U first,
      // though the planar case does not pass it on.
      interleaved[2 * i] = layout == "nv21" ? v[i] : u[i];
      interleaved[2 * i + 1] = layout == "nv21" ? u[i] : v[i];
    }
    const size_t exact = size_t(width * 4 * height);
    // The 64 bytes past the exact size lie outside the span and must still be 0 after the copy.
    Bytes out(exact + 64, 0);
    std::span<uint8_t> destination(out.data(), exact);
    const std::span<const uint8_t> both(interleaved);
    if (layout == "planar") {
      MediaFrames::CopyYuvPlanes(yPlane, width, u, v, chromaWidth, 1, width, height, destination, width * 4);
    } else if (layout == "nv12") {
      MediaFrames::CopyYuvPlanes(yPlane, width, both, both.subspan(1), width, 2, width, height, destination, width * 4);
    } else {
      // With V first, U is the span that starts one byte on. The chroma stride equals the luma
      // width, since 32 pairs take 64 bytes.
      MediaFrames::CopyYuvPlanes(yPlane, width, both.subspan(1), both, width, 2, width, height, destination, width * 4);
    }
    for (size_t i = exact; i < out.size(); ++i) QCOMPARE(out[i], uint8_t(0));
    auto clamp = [](int value) { return std::clamp(value, 0, 255); };
    int worst = 0, worstRow = -1;
    for (int row = 0; row < height; ++row) {
      for (int x = 0; x < width; ++x) {
        // Fixed point with 8 fraction bits: 298 / 256 is about 1.164 for luma, and the 128 added
        // before each shift rounds to nearest.
        const int c = (yPlane[size_t(row * width + x)] - 16) * 298;
        // Halving the row and column picks the shared chroma sample: row 32 of 33 reads chroma row
        // 16, the last one.
        const size_t chroma = size_t((row / 2) * chromaWidth + x / 2);
        const int d = u[chroma] - 128, e = v[chroma] - 128;
        const int expected[3] = {clamp((c + 409 * e + 128) >> 8), clamp((c - 100 * d - 208 * e + 128) >> 8),
                                 clamp((c + 516 * d + 128) >> 8)};
        const uint8_t* px = &out[size_t((row * width + x) * 4)];
        for (int k = 0; k < 3; ++k) {
          // The row is noted before worst is raised; in the other order this comparison could not
          // be true.
          if (std::abs(px[k] - expected[k]) > worst) worstRow = row;
          worst = std::max(worst, std::abs(px[k] - expected[k]));
        }
        QCOMPARE(px[3], uint8_t(255));
      }
    }
    // The converter may differ from the formula by 3 levels; the worst row in the message helps to
    // tell a bad band edge from a general error.
    QVERIFY2(worst <= 3, qPrintable(QStringLiteral("%1 levels off in row %2").arg(worst).arg(worstRow)));
  }

  void neverWritesPastTheDestination_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("destinationSize");
    QTest::addColumn<int>("destinationStride");
    QTest::addColumn<int>("rowsWritten");
    QTest::addColumn<int>("pixelsPerRow");
    QTest::newRow("fits") << 8 << 8 << 8 * 32 << 32 << 8 << 8;
    // 106 bytes hold three rows of 32, and the 10 bytes left over must stay untouched.
    QTest::newRow("picture grew: fewer rows") << 8 << 8 << 3 * 32 + 10 << 32 << 3 << 8;
    // A stride of 16 bytes has room for 4 pixels of 4 bytes, so each row is cut to half the
    // picture's width.
    QTest::newRow("narrow stride: fewer pixels") << 8 << 8 << 8 * 16 << 16 << 8 << 4;
    // The second row needs 32 bytes and finds 31, so it is left out whole instead of being written
    // in part.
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
    // Luma 235 with neutral chroma becomes white with full alpha, so no written byte is 0. That is
    // what lets the loop below count written bytes as those that are not 0.
    Bytes yPlane(size_t(width * height), 235), uPlane(size_t(width * height / 4), 128), vPlane = uPlane;
    Bytes buffer(size_t(destinationSize) + 64, 0);  // guard bytes after the span
    std::span<uint8_t> destination(buffer.data(), size_t(destinationSize));
    MediaFrames::CopyYuvPlanes(yPlane, width, uPlane, vPlane, width / 2, 1, width, height, destination,
                               destinationStride);
    size_t written = 0;
    for (uint8_t b : buffer) written += b != 0 ? 1 : 0;
    // The total alone does not say where the bytes went; the guard check after it covers writes
    // past the span.
    QCOMPARE(int(written), rowsWritten * pixelsPerRow * 4);
    for (size_t i = size_t(destinationSize); i < buffer.size(); ++i) QCOMPARE(buffer[i], uint8_t(0));
  }

  void shortSourcePlanesClipThePicture() {
    Bytes yPlane(8 * 3, 235);  // claims 8 rows, holds 3
    // The chroma planes hold all their rows, so luma alone sets the limit here.
    Bytes uPlane(4 * 4, 128), vPlane(4 * 4, 128);
    Bytes out(8 * 32, 0);
    MediaFrames::CopyYuvPlanes(yPlane, 8, uPlane, vPlane, 4, 1, 8, 8, out, 32);
    // Looks at the alpha bytes of the last row luma can serve, row 2, and of the first it cannot,
    // row 3.
    QCOMPARE(out[2 * 32 + 3], uint8_t(255));
    QCOMPARE(out[3 * 32 + 3], uint8_t(0));
  }

  // A sampled copy is the full-size copy, sampled: each target pixel is the one
  // under its centre, whatever the band the converter took it from (bands of 16
  // rows, a shorter last one, widths the fast converter does not take).
  void sampledPicturesAreTheFullPictureSampled_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("uvPixelStride");
    QTest::newRow("1080p shown at 720p") << QSize(1920, 1080) << QSize(1280, 720) << 1;
    QTest::newRow("1080p shown at 1000 x 563") << QSize(1920, 1080) << QSize(1000, 563) << 1;
    QTest::newRow("interleaved chroma") << QSize(256, 144) << QSize(160, 90) << 2;
    // 38 rows are two bands of 16 and one of 6.
    QTest::newRow("short last band") << QSize(64, 38) << QSize(48, 29) << 1;
    // 70 is not a multiple of 16, so the picture does not divide into the fast converter's blocks.
    QTest::newRow("width off the fast converter's blocks") << QSize(70, 40) << QSize(33, 21) << 1;
    QTest::newRow("one side only") << QSize(128, 64) << QSize(128, 40) << 1;
    // The one target row comes from the middle: 1 * 48 / 2 = row 24.
    QTest::newRow("a single row") << QSize(64, 48) << QSize(20, 1) << 1;
    QTest::newRow("odd height, short last band") << QSize(64, 39) << QSize(48, 29) << 1;
    QTest::newRow("odd height, interleaved chroma") << QSize(256, 145) << QSize(160, 91) << 2;
    // With equal sizes the sampling formula gives back each row and column unchanged, so the
    // result must equal the full copy.
    QTest::newRow("odd height at its own size") << QSize(80, 33) << QSize(80, 33) << 1;
  }
  void sampledPicturesAreTheFullPictureSampled() {
    QFETCH(QSize, picture);
    QFETCH(QSize, target);
    QFETCH(int, uvPixelStride);
    const int width = picture.width(), height = picture.height();
    // Both chroma sides round up, so an odd last row or column still has a sample of its own.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const int uvStride = chromaWidth * uvPixelStride;
    // Planar: U then V in one buffer; interleaved: U V pairs, V one byte on.
    const size_t plane = size_t(uvStride * chromaHeight);
    // The extra byte of the interleaved case gives the V span, which starts at offset 1, the same
    // length as the U span.
    Bytes yPlane(size_t(width * height)), chroma(uvPixelStride == 1 ? 2 * plane : plane + 1);
    quint32 seed = 777;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return uint8_t(16 + (seed >> 16) % 220);
    };
    for (auto& b : yPlane) b = next();
    for (auto& b : chroma) b = next();
    const std::span<const uint8_t> all(chroma);
    const std::span<const uint8_t> uPlane = all.first(plane);
    const std::span<const uint8_t> vPlane = uvPixelStride == 1 ? all.subspan(plane) : all.subspan(1);
    Bytes full(size_t(width * height * 4));
    // The full-size copy serves as the reference here; its colours are checked against the formula
    // in an earlier test.
    MediaFrames::CopyYuvPlanes(yPlane, width, uPlane, vPlane, uvStride, uvPixelStride, width, height, full, width * 4);
    const size_t exact = size_t(target.width() * target.height() * 4);
    Bytes sampled(exact + 64, 0);
    MediaFrames::SampleYuvPlanes(yPlane, width, uPlane, vPlane, uvStride, uvPixelStride, width, height,
                                 std::span<uint8_t>(sampled.data(), exact), target.width() * 4, target.width(),
                                 target.height());
    for (size_t i = exact; i < sampled.size(); ++i) QCOMPARE(sampled[i], uint8_t(0));
    for (int ty = 0; ty < target.height(); ++ty) {
      // This is floor((ty + 0.5) * height / target height) in whole numbers. From 1080 to 720,
      // target rows 0, 1 and 2 take source rows 0, 2 and 3, and row 719 takes 1079, the last.
      const int sy = (2 * ty + 1) * height / (2 * target.height());
      for (int tx = 0; tx < target.width(); ++tx) {
        const int sx = (2 * tx + 1) * width / (2 * target.width());
        const uint8_t* want = &full[size_t((sy * width + sx) * 4)];
        const uint8_t* got = &sampled[size_t((ty * target.width() + tx) * 4)];
        // No tolerance here: the sampled copy must give the same four bytes as the full copy,
        // alpha included.
        if (!std::equal(want, want + 4, got))
          QFAIL(qPrintable(QStringLiteral("pixel %1,%2 (source %3,%4) differs: %5 %6 %7 / %8 %9 %10")
                               .arg(tx)
                               .arg(ty)
                               .arg(sx)
                               .arg(sy)
                               .arg(want[0])
                               .arg(want[1])
                               .arg(want[2])
                               .arg(got[0])
                               .arg(got[1])
                               .arg(got[2])));
      }
    }
  }

  // The sampled copy keeps the full copy's bounds: rows of the target that do not
  // fit in the destination, or whose source lies outside short planes, are not written.
  void sampledCopiesStayInsideBothBuffers_data() {
    QTest::addColumn<int>("destinationSize");
    QTest::addColumn<int>("destinationStride");
    QTest::addColumn<int>("lumaRows");
    QTest::addColumn<int>("rowsWritten");
    QTest::addColumn<int>("pixelsPerRow");
    // A 32 x 32 picture sampled to 16 x 16.
    QTest::newRow("fits") << 16 * 64 << 64 << 32 << 16 << 16;
    // Five rows of 64 fit; the 20 bytes after them are too few for a sixth and stay 0.
    QTest::newRow("short destination") << 5 * 64 + 20 << 64 << 32 << 5 << 16;
    QTest::newRow("narrow stride") << 16 * 32 << 32 << 32 << 16 << 8;
    // Target row n reads source row 2n + 1. Nine luma rows serve source rows 1, 3, 5 and 7, while
    // target row 4 would need row 9, so four rows are written.
    QTest::newRow("short luma plane") << 16 * 64 << 64 << 9 << 4 << 16;
    QTest::newRow("empty destination") << 0 << 64 << 32 << 0 << 0;
  }
  void sampledCopiesStayInsideBothBuffers() {
    QFETCH(int, destinationSize);
    QFETCH(int, destinationStride);
    QFETCH(int, lumaRows);
    QFETCH(int, rowsWritten);
    QFETCH(int, pixelsPerRow);
    // The luma plane alone is shortened; the call below still claims 32 x 32. White input again
    // makes the bytes that are not 0 a count of what was written.
    Bytes yPlane(size_t(32 * lumaRows), 235), uPlane(16 * 16, 128), vPlane = uPlane;
    Bytes buffer(size_t(destinationSize) + 64, 0);
    MediaFrames::SampleYuvPlanes(yPlane, 32, uPlane, vPlane, 16, 1, 32, 32,
                                 std::span<uint8_t>(buffer.data(), size_t(destinationSize)), destinationStride, 16, 16);
    size_t written = 0;
    for (uint8_t b : buffer) written += b != 0 ? 1 : 0;
    QCOMPARE(int(written), rowsWritten * pixelsPerRow * 4);
    for (size_t i = size_t(destinationSize); i < buffer.size(); ++i) QCOMPARE(buffer[i], uint8_t(0));
  }
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MediaFramesTests)
#include "MediaFramesTests.moc"
