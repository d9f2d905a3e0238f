/*
 * Checks three key tables: characters to virtual keys on a US layout, Qt keys to virtual keys, and
 * Android key codes to salon keys. They share one contract: a hit returns a result marked as
 * valid, and a miss returns the default-constructed result. The tests compare whole results, so a
 * miss that left a stray code or shift flag behind would fail too.
 */
#include <QTest>

#include "brennix/core/KeyMaps.h"

using namespace brennix::core;

class KeyMapTests : public QObject {
  Q_OBJECT

 private slots:
  void charactersOnUsLayout_data() {
    QTest::addColumn<QChar>("c");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<bool>("shift");
    QTest::newRow("a") << QChar(u'a') << true << 0x41 << false;
    // Upper and lower case share the key 0x41 and differ only in shift, because a virtual key
    // names a key and not a character.
    QTest::newRow("A") << QChar(u'A') << true << 0x41 << true;
    QTest::newRow("z") << QChar(u'z') << true << 0x5A << false;
    QTest::newRow("0") << QChar(u'0') << true << 0x30 << false;
    QTest::newRow("!") << QChar(u'!') << true << 0x31 << true;
    QTest::newRow("@") << QChar(u'@') << true << 0x32 << true;
    // Follows the US layout, where the closing bracket is shift and 0, hence 0x30. Another layout
    // would put it elsewhere.
    QTest::newRow(")") << QChar(u')') << true << 0x30 << true;
    QTest::newRow("space") << QChar(u' ') << true << 0x20 << false;
    QTest::newRow("newline") << QChar(u'\n') << true << 0x0D << false;
    QTest::newRow("tab") << QChar(u'\t') << true << 0x09 << false;
    QTest::newRow(";") << QChar(u';') << true << 0xBA << false;
    QTest::newRow(":") << QChar(u':') << true << 0xBA << true;
    QTest::newRow("-") << QChar(u'-') << true << 0xBD << false;
    QTest::newRow("_") << QChar(u'_') << true << 0xBD << true;
    QTest::newRow("/") << QChar(u'/') << true << 0xBF << false;
    QTest::newRow("?") << QChar(u'?') << true << 0xBF << true;
    QTest::newRow("'") << QChar(u'\'') << true << 0xDE << false;
    QTest::newRow("\"") << QChar(u'"') << true << 0xDE << true;
    QTest::newRow("~") << QChar(u'~') << true << 0xC0 << true;
    QTest::newRow("e acute") << QChar(u'\u00E9') << false << 0 << false;
    // A QChar is one UTF-16 unit, so an emoji arrives as two surrogates. Neither half is a
    // character of its own, and the mapping has to refuse it.
    QTest::newRow("high surrogate") << QChar(u'\xD83D') << false << 0 << false;
    QTest::newRow("control") << QChar(u'\x01') << false << 0 << false;
  }
  void charactersOnUsLayout() {
    QFETCH(QChar, c);
    QFETCH(bool, ok);
    QFETCH(int, virtualKey);
    QFETCH(bool, shift);
    // For a row that is not ok the expected value is an empty CharKey, so the key and shift
    // columns of that row are not used.
    QCOMPARE(CharKeyMap::TryMap(c), (ok ? CharKey{true, virtualKey, shift} : CharKey{}));
  }

  void everyPrintableAsciiCharacterHasAKey() {
    // Covers 0x20 to 0x7E and stops before 0x7F, which is the delete control character. The
    // failing character is printed, since the loop would not otherwise show it.
    for (char16_t u = 0x20; u < 0x7F; ++u) QVERIFY2(CharKeyMap::TryMap(QChar(u)).Ok, qPrintable(QString(QChar(u))));
  }

  void toolkitKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("virtualKey");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true << 0x1B;
    // Qt::Key_Shift does not say which side was pressed, so the left key is chosen. Control and
    // Alt follow the same rule.
    QTest::newRow("Shift is left shift") << int(Qt::Key_Shift) << true << 0xA0;
    QTest::newRow("Control is left control") << int(Qt::Key_Control) << true << 0xA2;
    QTest::newRow("Alt is left alt") << int(Qt::Key_Alt) << true << 0xA4;
    QTest::newRow("Q") << int(Qt::Key_Q) << true << 0x51;
    QTest::newRow("7") << int(Qt::Key_7) << true << 0x37;
    QTest::newRow("F1") << int(Qt::Key_F1) << true << 0x70;
    QTest::newRow("F12") << int(Qt::Key_F12) << true << 0x7B;
    QTest::newRow("Left") << int(Qt::Key_Left) << true << 0x25;
    QTest::newRow("Down") << int(Qt::Key_Down) << true << 0x28;
    QTest::newRow("Return") << int(Qt::Key_Return) << true << 0x0D;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << 0x0D;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << true << 0x08;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << true << 0x2E;
    QTest::newRow("Backtab is Tab") << int(Qt::Key_Backtab) << true << 0x09;
    QTest::newRow("Comma") << int(Qt::Key_Comma) << true << 0xBC;
    // The result holds no shift flag, so a colon gives the same 0xBA as a semicolon. A caller that
    // needs the shifted character has to send shift as a key of its own.
    QTest::newRow("Colon types on the semicolon key") << int(Qt::Key_Colon) << true << 0xBA;
    QTest::newRow("Exclam types on the 1 key") << int(Qt::Key_Exclam) << true << 0x31;
    QTest::newRow("unknown") << int(Qt::Key_unknown) << false << 0;
    QTest::newRow("Launch0") << int(Qt::Key_Launch0) << false << 0;
  }
  void toolkitKeys() {
    QFETCH(int, key);
    QFETCH(bool, ok);
    QFETCH(int, virtualKey);
    QCOMPARE(KeyboardKeyMap::TryMap(key), (ok ? VirtualKeyResult{true, virtualKey} : VirtualKeyResult{}));
  }

  void salonKeys_data() {
    QTest::addColumn<int>("androidKey");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::newRow("D-pad up") << 19 << false << true << SalonKeys::Up;
    QTest::newRow("D-pad right") << 22 << false << true << SalonKeys::Right;
    QTest::newRow("centre") << 23 << false << true << SalonKeys::Confirm;
    QTest::newRow("back") << 4 << false << true << SalonKeys::Back;
    // This is gamepad button A with code 96, not the letter, whose Android code is 29 and which
    // the last row expects to be unmapped.
    QTest::newRow("A") << 96 << false << true << SalonKeys::Confirm;
    QTest::newRow("B") << 97 << false << true << SalonKeys::Back;
    QTest::newRow("A swapped") << 96 << true << true << SalonKeys::Back;
    QTest::newRow("B swapped") << 97 << true << true << SalonKeys::Confirm;
    // Swapping exchanges the gamepad buttons 96 and 97. The centre of the D-pad still confirms, so
    // the remote control works the same with either setting.
    QTest::newRow("centre not swapped") << 23 << true << true << SalonKeys::Confirm;
    QTest::newRow("start is the menu") << 108 << false << true << SalonKeys::Menu;
    QTest::newRow("letter") << 29 << false << false << 0;
  }
  void salonKeys() {
    QFETCH(int, androidKey);
    QFETCH(bool, swap);
    QFETCH(bool, ok);
    QFETCH(int, code);
    QCOMPARE(AndroidKeyMap::TryMap(androidKey, swap), (ok ? SalonKey{true, code} : SalonKey{}));
  }
};

QTEST_GUILESS_MAIN(KeyMapTests)
#include "KeyMapTests.moc"
