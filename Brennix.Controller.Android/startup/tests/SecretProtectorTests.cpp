// The protected-string format, its round trip and every way a stored value can
// fail to come back; the key file it lives on.
#include <sys/stat.h>

#include <thread>

#include <QtTest>

#include "brennix/android/KeyStore.h"
#include "brennix/app/startup/KeystoreSecretProtector.h"

using namespace brennix;
namespace brennix::app::startup {

namespace {
// What the tests protect values for. Unprotect needs the same text again, so the tests pass this
// one on both sides unless a mismatch is the point.
const QString kPurpose = QStringLiteral("saved-entry:123456789");
}

// Seals text with the protector, takes the stored string apart and checks that it opens only when
// whole, with the same key and for the same purpose. The string is a three-character prefix and
// the Base64 of a 12-byte IV, the ciphertext and a 16-byte tag. The tests share one key directory
// that is not cleared between them, so those that delete or spoil the key file must leave a state
// from which the next can make a key.
class SecretProtectorTests : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  KeystoreSecretProtector protector_;

  // Mirrors where the key store puts the key, so that tests can inspect, spoil or remove the file
  // behind the protector's back.
  QString KeyFile() const { return dir_.path() + "/keystore/" + KeystoreSecretProtector::KeystoreKeyAlias + ".key"; }

 private slots:
  void initTestCase() {
    // Must come before the first use of a key, or a session bus could lead to a key kept somewhere
    // other than in this file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // the key file, as wherever no Secret Service runs
    QVERIFY(dir_.isValid());
    android::KeyStore::SetDirectory(dir_.path() + "/keystore");
    // The tests cut the prefix off with mid(3) and add 3 to the expected lengths, so its size is
    // pinned here.
    QCOMPARE(KeystoreSecretProtector::ProtectedStringPrefix.size(), 3);
    QCOMPARE(KeystoreSecretProtector::KeystoreKeyAlias.size(), 14);
  }

  void roundTrip_data() {
    QTest::addColumn<QString>("clear");
    QTest::addColumn<int>("length");
    // IV and tag add 28 bytes: 1 + 28 = 29 bytes fill 10 Base64 groups of 4 characters, and 40 + 3
    // gives 43. Three bytes make 31, which needs 11 groups, so 47.
    QTest::newRow("1 byte") << "a" << 43;
    QTest::newRow("2 bytes") << "ab" << 43;
    QTest::newRow("3 bytes") << "abc" << 47;
    QTest::newRow("outside Basic Latin (3 + 4 bytes)") << QString::fromUtf8("é😀") << 3 + 4 * ((28 + 6 + 2) / 3);
    // Adding 2 before dividing by 3 rounds up: 1028 bytes take 343 groups, so 1372 + 3 = 1375
    // characters.
    QTest::newRow("long secret") << QString(1000, 'x') << 3 + 4 * ((28 + 1000 + 2) / 3);
  }
  void roundTrip() {
    QFETCH(QString, clear);
    QFETCH(int, length);
    auto sealed = protector_.Protect(clear, kPurpose);
    QVERIFY(sealed);
    QCOMPARE(sealed->size(), length);
    QVERIFY(sealed->startsWith(KeystoreSecretProtector::ProtectedStringPrefix));
    // Short text is left out because a letter or two can turn up in Base64 by chance.
    if (clear.size() >= 8) QVERIFY(!sealed->contains(clear));
    QCOMPARE(protector_.Unprotect(*sealed, kPurpose), std::optional<QString>(clear));
    // A fresh IV every time.
    auto again = protector_.Protect(clear, kPurpose);
    QVERIFY(again && *again != *sealed);
    QByteArray a = QByteArray::fromBase64(sealed->mid(3).toLatin1());
    QByteArray b = QByteArray::fromBase64(again->mid(3).toLatin1());
    // The first 12 bytes are the IV. Using one twice with the same key would break AES-GCM, so
    // equal text must still get a new one.
    QVERIFY(a.left(12) != b.left(12));
  }

  void keyFileIsPrivate() {
    QVERIFY(protector_.Protect("x", kPurpose));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(KeyFile()).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // 32 raw bytes are a 256-bit AES key, with no header or encoding around them.
    QCOMPARE(int(info.st_size), 32);
  }

  void rejected_data() {
    QTest::addColumn<QString>("text");
    const QString p = KeystoreSecretProtector::ProtectedStringPrefix;
    QTest::newRow("empty") << "";
    QTest::newRow("no prefix") << QString::fromLatin1(QByteArray(40, 'a').toBase64());
    QTest::newRow("prefix in another case") << p.toUpper() + QString::fromLatin1(QByteArray(40, 'a').toBase64());
    QTest::newRow("not Base64") << p + "!!!!";
    // 40 bytes encode with two padding characters, so removing them changes the text, and the
    // decoder has to be strict to notice.
    QTest::newRow("unpadded Base64") << p + QString::fromLatin1(QByteArray(40, 'a').toBase64()).remove('=');
    QTest::newRow("12 bytes") << p + QString::fromLatin1(QByteArray(12, 'a').toBase64());
    QTest::newRow("13 bytes: too short for a tag") << p + QString::fromLatin1(QByteArray(13, 'a').toBase64());
    // One byte short of the 28 that the IV and tag alone take up.
    QTest::newRow("27 bytes") << p + QString::fromLatin1(QByteArray(27, 'a').toBase64());
    // Long enough and properly encoded, so only the tag check can turn it down.
    QTest::newRow("random record") << p + QString::fromLatin1(QByteArray(60, 'a').toBase64());
  }
  void rejected() {
    QFETCH(QString, text);
    QCOMPARE(protector_.Unprotect(text, kPurpose), std::nullopt);
  }

  void tamperingIsDetected() {
    const QString sealed = *protector_.Protect("the access secret", kPurpose);
    QByteArray record = QByteArray::fromBase64(sealed.mid(3).toLatin1());
    // The clear text has 17 bytes, so the record has 45. The indexes hit the first and last IV
    // byte (0, 11), the first and last ciphertext byte (12, 28) and the last tag byte (44).
    for (int index : {0, 11, 12, int(record.size()) - 17, int(record.size()) - 1}) {
      QByteArray altered = record;
      altered[index] = char(altered[index] ^ 0x01);
      QCOMPARE(protector_.Unprotect("bk1" + QString::fromLatin1(altered.toBase64()), kPurpose), std::nullopt);
    }
    QCOMPARE(protector_.Unprotect("bk1" + QString::fromLatin1(record.left(record.size() - 1).toBase64()), kPurpose),
             std::nullopt);
    // Empty text is not sealed at all; the caller gets no value, just as on failure.
    QCOMPARE(protector_.Protect("", kPurpose), std::nullopt);
  }

  // A value opens only for what it was protected for; one protected before
  // purposes were bound (no associated data, the same form) still opens.
  void valuesAreBoundToTheirPurpose() {
    const QString sealed = *protector_.Protect("the access secret", kPurpose);
    QCOMPARE(protector_.Unprotect(sealed, kPurpose), std::optional<QString>("the access secret"));
    QCOMPARE(protector_.Unprotect(sealed, "saved-entry:987654321"), std::nullopt);
    QCOMPARE(protector_.Unprotect(sealed, "account-token"), std::nullopt);
    // Values without a purpose can still be opened, but that must not become a way round the
    // binding: leaving the purpose out does not open a value that has one.
    QCOMPARE(protector_.Unprotect(sealed, QString()), std::nullopt);

    // Builds the older form by hand with the same key: sealed without associated data, then IV and
    // sealed bytes joined. 28 + 23 = 51 bytes give 17 groups, so 71 characters.
    android::AesGcm cipher(KeystoreSecretProtector::GetOrCreateKey().bytes);
    const auto old = cipher.Seal(QByteArray("from an earlier version"));
    const QString legacy =
        KeystoreSecretProtector::ProtectedStringPrefix + QString::fromLatin1((old.iv + old.sealed).toBase64());
    QCOMPARE(legacy.size(), 3 + 4 * ((28 + 23 + 2) / 3));
    QCOMPARE(protector_.Unprotect(legacy, kPurpose), std::optional<QString>("from an earlier version"));
  }

  void lostKeyMakesOldValuesUnreadable() {
    const QString old = *protector_.Protect("secret", kPurpose);
    QVERIFY(android::KeyStore::DeleteEntry(KeystoreSecretProtector::KeystoreKeyAlias));
    QCOMPARE(protector_.Unprotect(old, kPurpose), std::nullopt);  // and a new key is made on the way
    const QString fresh = *protector_.Protect("secret", kPurpose);
    QCOMPARE(protector_.Unprotect(fresh, kPurpose), std::optional<QString>("secret"));
    // Checked again now that a new key certainly exists: it must not open what the deleted one
    // sealed.
    QCOMPARE(protector_.Unprotect(old, kPurpose), std::nullopt);
  }

  void unusableKeystoreGivesNull() {
    QFile::remove(KeyFile());
    QFile broken(KeyFile());
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("short");  // not a key
    broken.close();
    QCOMPARE(protector_.Protect("x", kPurpose), std::nullopt);
    // Takes the spoiled file away again, since the next use of the key store would otherwise meet
    // it.
    QFile::remove(KeyFile());
  }

  void firstUsesAtOnceShareOneKey() {
    // Without a key file, all eight threads may find none and try to make one. If each kept its
    // own, values sealed with a key that was then replaced would not open below.
    QFile::remove(KeyFile());
    std::vector<std::optional<QString>> results(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element of a vector sized beforehand, so no lock is needed.
    for (std::size_t i = 0; i < results.size(); ++i)
      threads.emplace_back([&, i] { results[i] = protector_.Protect(QStringLiteral("value %1").arg(i), kPurpose); });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
      QVERIFY(results[i]);
      QCOMPARE(protector_.Unprotect(*results[i], kPurpose), std::optional<QString>(QStringLiteral("value %1").arg(i)));
    }
  }

  // An alias becomes part of a file name, so one with a path in it or a leading dot is refused,
  // both when reading a key and when making one.
  void keyStoreRefusesPathAliases() {
    QVERIFY_THROWS_EXCEPTION(android::KeyStoreError, android::KeyStore::GetKey("../escape"));
    QVERIFY_THROWS_EXCEPTION(android::KeyStoreError, android::KeyStore::GenerateKey(".hidden"));
  }
};

}  // namespace brennix::app::startup

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(brennix::app::startup::SecretProtectorTests)
#include "SecretProtectorTests.moc"
