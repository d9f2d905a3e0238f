#pragma once
// The keystore stand-in: AES keys by alias, each in its own key file (mode 0600,
// created with O_EXCL) under the keystore folder, and AES-GCM through OpenSSL.
// There is no built-in key: a key exists only after GenerateKey made it.
#include <mutex>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace brennix::android {

class KeyStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SecretKey {
  QByteArray bytes;
};

class KeyStore {
 public:
  // The folder of the key files; default $BRENNIX_DATA_DIR/keystore, else the
  // user's application-data folder.
  static void SetDirectory(const QString& directory);
  static QString Directory();

  // The key under `alias`, or nullopt when there is none. Throws KeyStoreError
  // when the entry exists but cannot be read or is not a key.
  static std::optional<SecretKey> GetKey(const QString& alias);
  // Makes and stores a new AES key of `bits`; when another process created the
  // entry first, that key is returned. Throws KeyStoreError.
  static SecretKey GenerateKey(const QString& alias, int bits = 256);
  static bool DeleteEntry(const QString& alias);
};

// AES-GCM with a 16-byte tag, no associated data.
class AesGcm {
 public:
  static constexpr int IvSize = 12;
  static constexpr int TagSize = 16;

  explicit AesGcm(QByteArray key);  // 16, 24 or 32 bytes; throws CipherError otherwise
  ~AesGcm();
  AesGcm(const AesGcm&) = delete;
  AesGcm& operator=(const AesGcm&) = delete;

  // Fills `cipher` (plain.size() bytes) and `tag` (TagSize bytes).
  void Encrypt(const unsigned char* nonce, const unsigned char* plain, int size, unsigned char* cipher, unsigned char* tag);
  // Throws CipherError when the tag does not verify.
  void Decrypt(const unsigned char* nonce, const unsigned char* cipher, int size, const unsigned char* tag, unsigned char* plain);

  // A fresh random IV per call; the result is ciphertext followed by the tag.
  struct Sealed {
    QByteArray iv;
    QByteArray sealed;
  };
  Sealed Seal(const QByteArray& plain);
  // `sealed` is ciphertext followed by a tag of `tagBits` (only 128 is accepted).
  QByteArray Open(const QByteArray& iv, const QByteArray& sealed, int tagBits = 128);

  static QByteArray RandomBytes(int count);  // throws CipherError

 private:
  QByteArray key_;
  void* context_ = nullptr;  // EVP_CIPHER_CTX, reused across calls
};

}  // namespace brennix::android
