// The generated clips: the format the players expect, short, within range, and
// silent at both ends (a clip that starts or stops mid-swing clicks).
#include <QTest>

#include "brennix/zaziv/SalonSounds.h"

using namespace brennix::zaziv;

class SalonSoundsTests : public QObject {
  Q_OBJECT
 private slots:
  void EveryClipIsShortQuietAtItsEndsAndItsOwn() {
    QSet<QByteArray> seen;
    for (SalonClip clip : SalonSounds::AllClips()) {
      const auto pcm = SalonSounds::GetClipPcm(clip);
      QVERIFY(!pcm.empty());
      QVERIFY(pcm.size() < SalonSounds::SampleRate / 2);  // under half a second
      int peak = 0;
      for (auto s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
      QVERIFY(peak > 3000);
      QVERIFY(peak < 32767 / 2);
      QVERIFY(std::abs(pcm.front()) < 200);
      QVERIFY(std::abs(pcm.back()) < 200);
      QCOMPARE(SalonSounds::GetClipPcm(clip), pcm);  // the same every time
      seen.insert(QByteArray(reinterpret_cast<const char*>(pcm.data()), static_cast<int>(pcm.size() * 2)));
    }
    QCOMPARE(seen.size(), static_cast<int>(SalonSounds::AllClips().size()));
    QVERIFY(SalonSounds::GetClipPcm(static_cast<SalonClip>(99)).empty());
  }
};

QTEST_GUILESS_MAIN(SalonSoundsTests)
#include "SalonSoundsTests.moc"
