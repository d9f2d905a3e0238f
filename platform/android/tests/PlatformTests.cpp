// Desktop input turned into Android-style events, and the keystore's key files.
#include <sys/stat.h>

#include <QtTest>

#include "brennix/android/KeyEventTranslator.h"
#include "brennix/android/KeyStore.h"
#include "brennix/android/SdlGamepadSource.h"

using namespace brennix::android;

class PlatformTests : public QObject {
  Q_OBJECT
 private slots:
  void heldKeyBecomesOneDownWithRepeatsAndOneUp() {
    KeyEventTranslator t;
    // X11: press, then (release, press) pairs flagged auto-repeat, then a real release.
    auto down = t.Translate(Qt::Key_Return, true, false, {}, 36, 100);
    QVERIFY(!t.Translate(Qt::Key_Return, false, true, {}, 36, 600));
    auto repeat1 = t.Translate(Qt::Key_Return, true, true, {}, 36, 600);
    QVERIFY(!t.Translate(Qt::Key_Return, false, true, {}, 36, 630));
    auto repeat2 = t.Translate(Qt::Key_Return, true, true, {}, 36, 630);
    auto up = t.Translate(Qt::Key_Return, false, false, {}, 36, 700);
    QVERIFY(down && repeat1 && repeat2 && up);
    QCOMPARE(down->keyCode, Keycode::Enter);
    QCOMPARE(down->repeatCount, 0);
    QCOMPARE(repeat1->repeatCount, 1);
    QCOMPARE(repeat2->repeatCount, 2);
    QCOMPARE(repeat2->action, KeyEvent::ActionDown);
    QCOMPARE(repeat2->downTime, 100);
    QCOMPARE(up->action, KeyEvent::ActionUp);
    QCOMPARE(up->downTime, 100);
    QCOMPARE(up->source, Source::Keyboard);
    // The next press starts over.
    QCOMPARE(t.Translate(Qt::Key_Return, true, false, {}, 36, 800)->repeatCount, 0);
  }

  void keyMapping_data() {
    QTest::addColumn<int>("qt");
    QTest::addColumn<int>("android");
    QTest::newRow("Escape is back") << int(Qt::Key_Escape) << Keycode::Back;
    QTest::newRow("arrows") << int(Qt::Key_Left) << Keycode::DpadLeft;
    QTest::newRow("menu") << int(Qt::Key_Menu) << Keycode::Menu;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Keycode::NumpadEnter;
    QTest::newRow("letter") << int(Qt::Key_Q) << Keycode::A + 16;
    QTest::newRow("digit") << int(Qt::Key_7) << Keycode::Num0 + 7;
    QTest::newRow("unmapped") << int(Qt::Key_F5) << Keycode::Unknown;
  }
  void keyMapping() {
    QFETCH(int, qt);
    QFETCH(int, android);
    QCOMPARE(KeyEventTranslator::KeyCodeFor(qt), android);
    if (android != Keycode::Unknown && android != Keycode::Back) QCOMPARE(KeyEventTranslator::QtKeyFor(android), qt);
  }

  void gamepadButtonsRepeatWhileHeld() {
    std::vector<KeyEvent> events;
    ButtonRepeater repeater([&](const KeyEvent& e) { events.push_back(e); });
    const int source = Source::Gamepad | Source::Joystick;
    repeater.Press(3, Keycode::ButtonA, source, 1000);
    repeater.Tick(1399);
    QCOMPARE(events.size(), std::size_t(1));  // no repeat before 400 ms
    repeater.Tick(1400);
    repeater.Tick(1500);  // 1450 and 1500 are due
    repeater.Release(3, Keycode::ButtonA, 1510);
    repeater.Tick(2000);
    QCOMPARE(events.size(), std::size_t(5));
    QCOMPARE(events[1].repeatCount, 1);
    QCOMPARE(events[3].repeatCount, 3);
    QCOMPARE(events[3].eventTime, 1500);
    QCOMPARE(events[4].action, KeyEvent::ActionUp);
    for (const auto& e : events) {
      QCOMPARE(e.deviceId, 3);
      QCOMPARE(e.downTime, 1000);
      QCOMPARE(e.source, source);
    }
    // A controller that goes away releases what it held.
    events.clear();
    repeater.Press(4, Keycode::ButtonB, source, 0);
    repeater.ReleaseDevice(4, 10);
    QCOMPARE(events.size(), std::size_t(2));
    QCOMPARE(events[1].action, KeyEvent::ActionUp);
  }

  void keyFilesArePrivateAndNeverReplaced() {
    QTemporaryDir dir;
    KeyStore::SetDirectory(dir.path() + "/keys");
    QCOMPARE(KeyStore::GetKey("alias"), std::nullopt);  // no built-in key
    const SecretKey first = KeyStore::GenerateKey("alias", 256);
    QCOMPARE(first.bytes.size(), 32);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(dir.path() + "/keys/alias.key").constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(dir.path() + "/keys").constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);
    // A second generation finds the entry taken and returns the stored key.
    QCOMPARE(KeyStore::GenerateKey("alias", 256).bytes, first.bytes);
    QCOMPARE(KeyStore::GetKey("alias")->bytes, first.bytes);
    QVERIFY(KeyStore::DeleteEntry("alias"));
    QCOMPARE(KeyStore::GetKey("alias"), std::nullopt);
    QVERIFY(QDir(dir.path() + "/keys").entryList(QDir::Files).isEmpty());  // no temporary left behind
  }

  void gcmChecksTagAndLengths() {
    AesGcm aes(AesGcm::RandomBytes(32));
    auto sealed = aes.Seal("payload");
    QCOMPARE(sealed.iv.size(), 12);
    QCOMPARE(sealed.sealed.size(), 7 + 16);
    QCOMPARE(aes.Open(sealed.iv, sealed.sealed), QByteArray("payload"));
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, sealed.sealed, 96));
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, sealed.sealed.left(15)));
    QByteArray altered = sealed.sealed;
    altered[0] = char(altered[0] ^ 1);
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, altered));
    QVERIFY_THROWS_EXCEPTION(CipherError, AesGcm(QByteArray(31, 'k')));
  }
};

QTEST_GUILESS_MAIN(PlatformTests)
#include "PlatformTests.moc"
