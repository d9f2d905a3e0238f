#include <QtTest>

#include "brennix/core/SecretProtection.h"

using namespace brennix::core;

namespace {
// Marks its output so a test can tell which protector did the work.
class TaggingProtector final : public ISecretProtector {
 public:
  std::optional<QString> Protect(const QString& clear) const override {
    if (clear.isEmpty()) return std::nullopt;
    return "tag:" + QString::fromLatin1(clear.toUtf8().toBase64());
  }
  std::optional<QString> Unprotect(const QString& text) const override {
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
    const auto sealed = SecretProtection::Protect(secret);
    QVERIFY(sealed.has_value());
    QVERIFY(!sealed->contains(secret));
    QVERIFY(!QByteArray::fromBase64(sealed->mid(3).toLatin1()).contains(secret.toUtf8()));
    QCOMPARE(SecretProtection::Protect(secret) == sealed, false);  // fresh IV each time
    QCOMPARE(SecretProtection::Unprotect(*sealed), std::optional<QString>(secret));
  }

  void damagedOrForeignTextDoesNotUnprotect() {
    const auto sealed = *SecretProtection::Protect(QStringLiteral("abc"));
    QString flipped = sealed;
    // A character inside the text: the last ones before the padding also carry
    // bits that decoding discards, so changing them may leave the bytes as they were.
    const auto middle = flipped.size() / 2;
    flipped[middle] = flipped[middle] == 'A' ? 'B' : 'A';
    QCOMPARE(SecretProtection::Unprotect(flipped), std::nullopt);
    QCOMPARE(SecretProtection::Unprotect(QStringLiteral("abc")), std::nullopt);
    QCOMPARE(SecretProtection::Unprotect(QString()), std::nullopt);
    QCOMPARE(SecretProtection::Protect(QString()), std::nullopt);
    // Another process's key (another protector instance) cannot read it back.
    QCOMPARE(SecretProtection::MakeInMemoryProtector()->Unprotect(sealed), std::nullopt);
  }

  void configuredProtectorIsUsedAndNullRestoresTheBuiltIn() {
    SecretProtection::Configure(std::make_shared<TaggingProtector>());
    QVERIFY(SecretProtection::Protect("x")->startsWith("tag:"));
    QCOMPARE(SecretProtection::Unprotect("tag:eA=="), std::optional<QString>("x"));
    SecretProtection::Configure(nullptr);
    QVERIFY(!SecretProtection::Protect("x")->startsWith("tag:"));
  }
};

QTEST_GUILESS_MAIN(SecretProtectionTests)
#include "SecretProtectionTests.moc"
