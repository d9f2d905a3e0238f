/*
 * Holds the protector in use for the whole process behind a mutex and passes Protect and Unprotect
 * calls on to it. Until Configure installs another one, that is an in-memory protector whose key
 * is gone when the object is destroyed, so its sealed texts do not outlive it. Current hands out a
 * shared_ptr copy, so the lock covers just the copy, and a protector replaced meanwhile lives on
 * until the running call ends.
 */
#include "brennix/core/SecretProtection.h"

#include <array>
#include <mutex>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <QByteArray>

namespace brennix::core {
namespace {

// Seals with AES-256-GCM under a key drawn once per process, the purpose as
// associated data. Form: "bm1" + Base64(12-byte IV | ciphertext | 16-byte tag).
class InMemorySecretProtector final : public ISecretProtector {
 public:
  // If the random source fails, ok_ stays false and both methods refuse to work, so the unfilled
  // key is not used.
  InMemorySecretProtector() { ok_ = RAND_bytes(key_.data(), static_cast<int>(key_.size())) == 1; }
  ~InMemorySecretProtector() override { OPENSSL_cleanse(key_.data(), key_.size()); }

  // A fresh IV is drawn per call because GCM breaks down when an IV repeats under one key; sealing
  // the same text twice therefore gives different results.
  std::optional<QString> Protect(const QString& clear, const QString& purpose) const override {
    if (clear.isEmpty() || !ok_) return std::nullopt;
    const QByteArray plain = clear.toUtf8();
    std::array<unsigned char, kIv> iv{};
    if (RAND_bytes(iv.data(), kIv) != 1) return std::nullopt;
    // Example: 5 bytes of text need 12 + 5 + 16 = 33 bytes, which become 44 Base64 characters, or
    // 47 with the prefix.
    std::vector<unsigned char> out(kIv + static_cast<std::size_t>(plain.size()) + kTag);
    std::copy(iv.begin(), iv.end(), out.begin());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    int len = 0;
    int total = 0;
    const QByteArray associated = purpose.toUtf8();
    // A null output pointer tells OpenSSL that the input is associated data. An empty purpose
    // skips that call, and Unprotect must do the same for the tags to match.
    bool good = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_.data(), iv.data()) == 1 &&
                (associated.isEmpty() ||
                 EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(associated.data()),
                                   static_cast<int>(associated.size())) == 1) &&
                EVP_EncryptUpdate(ctx, out.data() + kIv, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size())) == 1;
    total = len;
    good = good && EVP_EncryptFinal_ex(ctx, out.data() + kIv + total, &len) == 1;
    total += len;
    // The tag exists only after the final step, so this order matters.
    good = good && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, out.data() + kIv + total) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!good) return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
    return QString::fromLatin1(kPrefix) + QString::fromLatin1(bytes.toBase64());
  }

  std::optional<QString> Unprotect(const QString& protectedText, const QString& purpose) const override {
    if (!ok_ || !protectedText.startsWith(QLatin1String(kPrefix))) return std::nullopt;
    // The 3 is the length of kPrefix. Characters outside Base64 make decoding fail instead of
    // being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(protectedText.mid(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& bytes = *decoded;
    if (bytes.size() < kIv + kTag) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const int cipherLen = static_cast<int>(bytes.size()) - kIv - kTag;
    // The extra byte keeps the buffer pointer valid when the ciphertext is empty.
    std::vector<unsigned char> plain(static_cast<std::size_t>(cipherLen) + 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    int len = 0;
    int total = 0;
    const QByteArray associated = purpose.toUtf8();
    bool good = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_.data(), data) == 1 &&
                (associated.isEmpty() ||
                 EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(associated.data()),
                                   static_cast<int>(associated.size())) == 1) &&
                EVP_DecryptUpdate(ctx, plain.data(), &len, data + kIv, cipherLen) == 1;
    total = len;
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes are unverified; another key, another purpose or a changed byte fails there.
    good = good && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag,
                                       const_cast<unsigned char*>(data + kIv + cipherLen)) == 1;
    good = good && EVP_DecryptFinal_ex(ctx, plain.data() + total, &len) == 1;
    total += len;
    EVP_CIPHER_CTX_free(ctx);
    if (!good) return std::nullopt;
    QString clear = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), total);
    OPENSSL_cleanse(plain.data(), plain.size());
    return clear;
  }

 private:
  // 12 bytes is OpenSSL's default IV length for GCM, so no call sets it; another length would need
  // one.
  static constexpr int kIv = 12;
  static constexpr int kTag = 16;
  static constexpr const char* kPrefix = "bm1";
  std::array<unsigned char, 32> key_{};
  bool ok_ = false;
};

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ISecretProtector>& Slot() {
  static std::shared_ptr<const ISecretProtector> slot = SecretProtection::MakeInMemoryProtector();
  return slot;
}

}  // namespace

// Null installs a new in-memory protector with a new key, so texts sealed by the previous one no
// longer open.
void SecretProtection::Configure(std::shared_ptr<const ISecretProtector> protector) {
  if (!protector) protector = MakeInMemoryProtector();
  std::lock_guard lock(Mutex());
  Slot() = std::move(protector);
}

std::shared_ptr<const ISecretProtector> SecretProtection::Current() {
  std::lock_guard lock(Mutex());
  return Slot();
}

std::optional<QString> SecretProtection::Protect(const QString& clear, const QString& purpose) {
  if (clear.isEmpty()) return std::nullopt;
  return Current()->Protect(clear, purpose);
}

std::optional<QString> SecretProtection::Unprotect(const QString& protectedText, const QString& purpose) {
  if (protectedText.isEmpty()) return std::nullopt;
  return Current()->Unprotect(protectedText, purpose);
}

std::shared_ptr<const ISecretProtector> SecretProtection::MakeInMemoryProtector() {
  return std::make_shared<InMemorySecretProtector>();
}

}  // namespace brennix::core
