/*
 * Turns short secrets into storable text and back, using AES-GCM with a key held in the Android
 * key store. Protect and Unprotect share one format: a prefix, then the Base64 of the IV followed
 * by the sealed bytes. The purpose is bound in as associated data. Both report failure as nullopt
 * and let no exception out.
 */
#include "brennix/app/startup/KeystoreSecretProtector.h"

#include <mutex>

namespace brennix::app::startup {

android::SecretKey KeystoreSecretProtector::GetOrCreateKey() {
  // Two first uses at once must not both generate: the second would replace the
  // key the first has just used.
  static std::mutex creation;
  std::lock_guard lock(creation);
  if (auto key = android::KeyStore::GetKey(KeystoreKeyAlias)) return *key;
  return android::KeyStore::GenerateKey(KeystoreKeyAlias, 256);
}

std::optional<QString> KeystoreSecretProtector::Protect(const QString& clear, const QString& purpose) const {
  if (clear.isEmpty()) return std::nullopt;
  try {
    android::AesGcm cipher(GetOrCreateKey().bytes);
    auto sealed = cipher.Seal(clear.toUtf8(), purpose.toUtf8());
    return ProtectedStringPrefix + QString::fromLatin1((sealed.iv + sealed.sealed).toBase64());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<QString> KeystoreSecretProtector::Unprotect(const QString& protectedText, const QString& purpose) const {
  if (!protectedText.startsWith(ProtectedStringPrefix, Qt::CaseSensitive)) return std::nullopt;
  const QByteArray body = protectedText.mid(ProtectedStringPrefix.size()).toLatin1();
  // Padded Base64 comes in groups of four, so a body of 10 characters is refused as cut short.
  if (body.size() % 4 != 0) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray bytes = *decoded;
  // There must be at least one byte after the IV, or nothing is left to open.
  if (bytes.size() <= android::AesGcm::IvSize) return std::nullopt;
  const QByteArray iv = bytes.left(android::AesGcm::IvSize);
  const QByteArray sealed = bytes.mid(android::AesGcm::IvSize);
  try {
    android::AesGcm cipher(GetOrCreateKey().bytes);
    const QByteArray associated = purpose.toUtf8();
    try {
      return QString::fromUtf8(cipher.Open(iv, sealed, 128, associated));
    } catch (const android::CipherError&) {
      // With an empty purpose the second attempt would repeat the first, so the error goes to the
      // outer handler and becomes nullopt.
      if (associated.isEmpty()) throw;
      return QString::fromUtf8(cipher.Open(iv, sealed, 128));  // sealed before purposes were bound
    }
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace brennix::app::startup
