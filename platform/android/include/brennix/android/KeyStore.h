#pragma once
// The keystore stand-in: AES keys by alias, and AES-GCM through OpenSSL. Keys are
// kept by the desktop's Secret Service (libsecret) when one runs on the session
// bus; only where none does, each key is a file (mode 0600, created with O_EXCL)
// in the keystore folder, which must be this user's own and is kept private
// (0700). A key file left from a run without the Secret Service moves into it
// when it is there. There is no built-in key: a key exists only after GenerateKey
// made it.
#include <chrono>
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
  // user's application-data folder. It also names the keystore in the Secret
  // Service, so keystores of different folders stay apart.
  static void SetDirectory(const QString& directory);
  static QString Directory();

  enum class Backend { SecretService, KeyFile };
  // Where keys are kept now: the Secret Service when a session bus answers and the
  // service runs on it, else the key files. Probed once per bus address, within
  // the time limit.
  static Backend CurrentBackend();
  // The longest wait for the session bus or the Secret Service, per operation.
  static void SetSecretServiceTimeLimit(std::chrono::milliseconds limit);

  // The key under `alias`, or nullopt when there is none. Throws KeyStoreError
  // when the entry exists but cannot be read or is not a key, when the Secret
  // Service runs but does not answer in time, or when the keystore folder belongs
  // to another user or cannot be made private.
  static std::optional<SecretKey> GetKey(const QString& alias);
  // Makes and stores a new AES key of `bits`; when another process created the
  // entry first, that key is returned. Throws KeyStoreError.
  static SecretKey GenerateKey(const QString& alias, int bits = 256);
  static bool DeleteEntry(const QString& alias);
};

// AES-GCM with a 16-byte tag; the associated data (authenticated, not encrypted)
// binds a sealed value to what it is for.
class AesGcm {
 public:
  static constexpr int IvSize = 12;
  static constexpr int TagSize = 16;

  explicit AesGcm(QByteArray key);  // 16, 24 or 32 bytes; throws CipherError otherwise
  ~AesGcm();
  AesGcm(const AesGcm&) = delete;
  AesGcm& operator=(const AesGcm&) = delete;

  // Fills `cipher` (plain.size() bytes) and `tag` (TagSize bytes).
  void Encrypt(const unsigned char* nonce, const unsigned char* plain, int size, unsigned char* cipher,
               unsigned char* tag, const QByteArray& associated = {});
  // Throws CipherError when the tag does not verify.
  void Decrypt(const unsigned char* nonce, const unsigned char* cipher, int size, const unsigned char* tag,
               unsigned char* plain, const QByteArray& associated = {});

  // A fresh random IV per call; the result is ciphertext followed by the tag.
  struct Sealed {
    QByteArray iv;
    QByteArray sealed;
  };
  Sealed Seal(const QByteArray& plain, const QByteArray& associated = {});
  // `sealed` is ciphertext followed by a tag of `tagBits` (only 128 is accepted);
  // `associated` must be what it was sealed with.
  QByteArray Open(const QByteArray& iv, const QByteArray& sealed, int tagBits = 128, const QByteArray& associated = {});

  static QByteArray RandomBytes(int count);  // throws CipherError

 private:
  QByteArray key_;
  void* context_ = nullptr;  // EVP_CIPHER_CTX, reused across calls
};

}  // namespace brennix::android
