// Without the native library every property reads empty and nothing is available.
#include <QtTest>

#include "brennix/app/media/NativeVideoDecoder.h"

namespace brennix::app::media {

class MissingLibraryTests : public QObject {
  Q_OBJECT
 private slots:
  void everyPropertyReadsEmpty() {
    NativeVideoDecoder::SetLibraryNameForTests("libzorv-not-there.so");
    qputenv("DEBUG_BRENNIX_TEST_VALUE", "set");
    QCOMPARE(NativeVideoDecoder::GetSystemProperty("debug.brennix.test_value"), QString());
    QVERIFY(!NativeVideoDecoder::IsAvailable());
    QVERIFY(!NativeVideoDecoder::IsDisabledByProperty());
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::MissingLibraryTests)
#include "MissingLibraryTests.moc"
