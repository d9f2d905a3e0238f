// The surface registry's generations and owners, and the binding to the real
// libzorv: probe, switch property and system properties.
#include <QScopeGuard>
#include <QtTest>

#include "BuiltNativeLibrary.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"

namespace brennix::app::media {

class MediaServicesTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { testing::UseBuiltNativeLibrary(); }

  void registryGenerations() {
    auto surface = VideoSurface::Create(64, 32);
    int owner = 0, other = 0;
    // The registry is static and its counter lives on from whatever ran before, so the checks
    // count from this reading: two sets give start + 2, the two refused clears add nothing, and
    // the owner's clear gives start + 3.
    const auto start = VideoSurfaceRegistry::Generation();
    VideoSurfaceRegistry::SetSurface(surface, &owner);
    VideoSurfaceRegistry::SetSurface(surface, &owner);  // the same surface again still counts
    QCOMPARE(VideoSurfaceRegistry::Generation(), start + 2);
    QCOMPARE(VideoSurfaceRegistry::Surface(), surface);

    VideoSurfaceRegistry::ClearSurface(&other);  // not the owner: nothing changes
    VideoSurfaceRegistry::ClearSurface(nullptr);
    QCOMPARE(VideoSurfaceRegistry::Generation(), start + 2);
    QCOMPARE(VideoSurfaceRegistry::Surface(), surface);
    QCOMPARE(VideoSurfaceRegistry::Owner(), static_cast<const void*>(&owner));

    VideoSurfaceRegistry::ClearSurface(&owner);
    QCOMPARE(VideoSurfaceRegistry::Generation(), start + 3);
    QCOMPARE(VideoSurfaceRegistry::Surface(), nullptr);
    QCOMPARE(VideoSurfaceRegistry::Owner(), nullptr);

    QVERIFY(!VideoSurfaceRegistry::SurfaceHostActive());
    VideoSurfaceRegistry::SetSurfaceHostActive(true);
    // Runs even when the check below fails and returns early; the flag is static and would
    // otherwise stay on for later cases.
    const auto restore = qScopeGuard([] { VideoSurfaceRegistry::SetSurfaceHostActive(false); });
    QVERIFY(VideoSurfaceRegistry::SurfaceHostActive());
  }

  void nativeLibraryAndProperties() {
    // Also runs when the skip or a failed check leaves early. A leftover "none" would make the
    // decoder look unavailable to later code.
    const auto restore = qScopeGuard([] {
      qunsetenv("DEBUG_BRENNIX_TEST_VALUE");
      qunsetenv("DEBUG_BRENNIX_ZORV_USE");
    });
    // A property is read from the environment variable of the same name in capitals, with dots
    // turned to underscores. The blanks and the tab around the value test the trimming; the space
    // inside must stay.
    qputenv("DEBUG_BRENNIX_TEST_VALUE", "  spaced value \t");
    if (!NativeVideoDecoder::IsAvailable()) QSKIP("libzorv is not built beside the tests");
    QCOMPARE(NativeVideoDecoder::GetSystemProperty("debug.brennix.test_value"), QStringLiteral("spaced value"));
    QCOMPARE(NativeVideoDecoder::GetSystemProperty("debug.brennix.unset_value"), QString());
    qputenv("DEBUG_BRENNIX_TEST_VALUE", QByteArray(200, 'v'));
    // An overlong value is cut, not refused: 200 characters are set and 91 come back.
    QCOMPARE(NativeVideoDecoder::GetSystemProperty("debug.brennix.test_value").size(), 91);

    qputenv("DEBUG_BRENNIX_ZORV_USE", "none");
    QVERIFY(NativeVideoDecoder::IsDisabledByProperty());
    QVERIFY(!NativeVideoDecoder::IsAvailable());  // read anew at every call
    // Only the lower-case word switches the decoder off, so the same word in capitals makes it
    // available again.
    qputenv("DEBUG_BRENNIX_ZORV_USE", "NONE");
    QVERIFY(NativeVideoDecoder::IsAvailable());
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::MediaServicesTests)
#include "MediaServicesTests.moc"
