// Without the native library every property reads empty and nothing is available.
#include <QtTest>

#include "brennix/app/media/NativeVideoDecoder.h"

using namespace brennix::app;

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

QTEST_GUILESS_MAIN(MissingLibraryTests)
#include "MissingLibraryTests.moc"
