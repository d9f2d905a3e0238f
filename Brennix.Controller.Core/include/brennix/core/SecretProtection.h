#pragma once
// The process's one secret protector. Start-up installs the keystore-backed one;
// until then a built-in protector applies that keeps nothing in clear: it seals
// with AES-256-GCM under a random key that lives only in this process's memory,
// so what it protected cannot be read back after a restart (callers then ask the
// user again, as they do after a keystore reset).
#include <memory>
#include <optional>

#include <QString>

namespace brennix::core {

// `purpose` names what a value is for (for example the entry it belongs to): a
// protected value opens only for the purpose it was protected for, so a value
// copied to another place in the stored data does not open there.
class ISecretProtector {
 public:
  virtual ~ISecretProtector() = default;
  // nullopt when `clear` is empty or protection fails.
  virtual std::optional<QString> Protect(const QString& clear, const QString& purpose) const = 0;
  // nullopt when the text cannot be turned back into clear text (wrong key,
  // another purpose, damaged text, foreign format).
  virtual std::optional<QString> Unprotect(const QString& protectedText, const QString& purpose) const = 0;
};

class SecretProtection {
 public:
  // Installs the protector (null restores the built-in one). Safe from any thread;
  // calls already running keep the protector they started with.
  static void Configure(std::shared_ptr<const ISecretProtector> protector);
  static std::shared_ptr<const ISecretProtector> Current();

  static std::optional<QString> Protect(const QString& clear, const QString& purpose);
  static std::optional<QString> Unprotect(const QString& protectedText, const QString& purpose);

  // The built-in protector (process-lifetime key).
  static std::shared_ptr<const ISecretProtector> MakeInMemoryProtector();
};

}  // namespace brennix::core
