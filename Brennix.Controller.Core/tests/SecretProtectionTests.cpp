#include <QtTest>

#include "brennix/core/SecretProtection.h"

using namespace brennix::core;

namespace {
const QString kPurpose = QStringLiteral("saved-entry:123456789");

// Marks its output so a test can tell which protector did the work.
class TaggingProtector final : public ISecretProtector {
 public:
  std::optional<QString> Protect(const QString& clear, const QString&) const override {
    if (clear.isEmpty()) return std::nullopt;
    return "tag:" + QString::fromLatin1(clear.toUtf8().toBase64());
  }
  std::optional<QString> Unprotect(const QString& text, const QString&) const override {
    if (!text.startsWith("tag:")) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromBase64(text.mid(4).toLatin1()));
  }
};
}  // namespace

class SecretProtectionTests : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { SecretProtection::Configure(nullptr); }

  void builtInProtectorNeverKeepsTheClearText() {
    const QString secret = QStringLiteral("s3cret-pässword");
    const auto sealed = SecretProtection::Protect(secret, kPurpose);
    QVERIFY(sealed.has_value());
    QVERIFY(!sealed->contains(secret));
    QVERIFY(!QByteArray::fromBase64(sealed->mid(3).toLatin1()).contains(secret.toUtf8()));
    QCOMPARE(SecretProtection::Protect(secret, kPurpose) == sealed, false);  // fresh IV each time
    QCOMPARE(SecretProtection::Unprotect(*sealed, kPurpose), std::optional<QString>(secret));
  }

  void damagedOrForeignTextDoesNotUnprotect() {
    const auto sealed = *SecretProtection::Protect(QStringLiteral("abc"), kPurpose);
    QString flipped = sealed;
    // A character inside the text: the last ones before the padding also carry
    // bits that decoding discards, so changing them may leave the bytes as they were.
    const auto middle = flipped.size() / 2;
    flipped[middle] = flipped[middle] == 'A' ? 'B' : 'A';
    QCOMPARE(SecretProtection::Unprotect(flipped, kPurpose), std::nullopt);
    QCOMPARE(SecretProtection::Unprotect(QStringLiteral("abc"), kPurpose), std::nullopt);
    QCOMPARE(SecretProtection::Unprotect(QString(), kPurpose), std::nullopt);
    QCOMPARE(SecretProtection::Protect(QString(), kPurpose), std::nullopt);
    // Another process's key (another protector instance) cannot read it back.
    QCOMPARE(SecretProtection::MakeInMemoryProtector()->Unprotect(sealed, kPurpose), std::nullopt);
  }

  // A value opens only for the purpose it was sealed for.
  void aSealedValueIsBoundToItsPurpose() {
    const auto sealed = *SecretProtection::Protect(QStringLiteral("abc"), kPurpose);
    QCOMPARE(SecretProtection::Unprotect(sealed, kPurpose), std::optional<QString>("abc"));
    QCOMPARE(SecretProtection::Unprotect(sealed, QStringLiteral("saved-entry:987654321")), std::nullopt);
    QCOMPARE(SecretProtection::Unprotect(sealed, QString()), std::nullopt);
  }

  void configuredProtectorIsUsedAndNullRestoresTheBuiltIn() {
    SecretProtection::Configure(std::make_shared<TaggingProtector>());
    QVERIFY(SecretProtection::Protect("x", kPurpose)->startsWith("tag:"));
    QCOMPARE(SecretProtection::Unprotect("tag:eA==", kPurpose), std::optional<QString>("x"));
    SecretProtection::Configure(nullptr);
    QVERIFY(!SecretProtection::Protect("x", kPurpose)->startsWith("tag:"));
  }
};

QTEST_GUILESS_MAIN(SecretProtectionTests)
#include "SecretProtectionTests.moc"
