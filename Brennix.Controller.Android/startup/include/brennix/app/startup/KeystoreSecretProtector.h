#pragma once
// Protects stored secrets with AES-256-GCM under a key kept in the keystore, the
// purpose as associated data: a value opens only for what it was protected for.
// Protected form: ProtectedStringPrefix + Base64(12-byte IV | ciphertext | 16-byte tag).
// Values protected before purposes were bound (no associated data) still open, for
// any purpose: they cannot be told apart by their form, and refusing them would
// lose every remembered secret; no new value is made that way.
// Every failure gives nullopt and logs nothing; no key is built in.
#include <optional>

#include <QString>

#include "brennix/core/SecretProtection.h"

#include "brennix/android/KeyStore.h"

namespace brennix::app::startup {

class KeystoreSecretProtector : public core::ISecretProtector {
 public:
  static inline const QString ProtectedStringPrefix = QStringLiteral("bk1");
  static inline const QString KeystoreKeyAlias = QStringLiteral("brennix_secret");

  KeystoreSecretProtector() = default;

  // nullopt for the empty text or when the keystore or cipher fails.
  std::optional<QString> Protect(const QString& clear, const QString& purpose) const override;
  // nullopt unless `protectedText` is a protected string that verifies under the
  // key for `purpose` (or is an older value without one).
  std::optional<QString> Unprotect(const QString& protectedText, const QString& purpose) const override;

  // The key under KeystoreKeyAlias, made on first use; creation is serialised.
  static android::SecretKey GetOrCreateKey();
};

}  // namespace brennix::app::startup
