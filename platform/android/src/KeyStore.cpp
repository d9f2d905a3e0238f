#include "brennix/android/KeyStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace brennix::android {
namespace {

std::mutex& DirectoryMutex() {
  static std::mutex mutex;
  return mutex;
}
QString& DirectoryValue() {
  static QString directory;
  return directory;
}

// Aliases name files: keep them to a plain file-name alphabet.
QString KeyPath(const QString& alias) {
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
  if (!valid.match(alias).hasMatch() || alias.startsWith(QLatin1Char('.')))
    throw KeyStoreError("invalid key alias");
  return QDir(KeyStore::Directory()).filePath(alias + QStringLiteral(".key"));
}

bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const EVP_CIPHER* CipherFor(int keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
  }
}

}  // namespace

void KeyStore::SetDirectory(const QString& directory) {
  std::lock_guard lock(DirectoryMutex());
  DirectoryValue() = directory;
}

QString KeyStore::Directory() {
  std::lock_guard lock(DirectoryMutex());
  if (!DirectoryValue().isEmpty()) return DirectoryValue();
  QString base = qEnvironmentVariable("BRENNIX_DATA_DIR");
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(base).filePath(QStringLiteral("keystore"));
}

std::optional<SecretKey> KeyStore::GetKey(const QString& alias) {
  QByteArray path = QFile::encodeName(KeyPath(alias));
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw KeyStoreError("key entry cannot be opened");
  }
  struct stat info {};
  SecretKey key;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_size == 16 || info.st_size == 24 || info.st_size == 32);
  if (ok) {
    key.bytes.resize(static_cast<qsizetype>(info.st_size));
    ok = ReadAll(fd, reinterpret_cast<unsigned char*>(key.bytes.data()), static_cast<std::size_t>(info.st_size));
  }
  ::close(fd);
  if (!ok) throw KeyStoreError("key entry is not a key");
  return key;
}

SecretKey KeyStore::GenerateKey(const QString& alias, int bits) {
  if (bits != 128 && bits != 192 && bits != 256) throw KeyStoreError("unsupported key size");
  const QString filePath = KeyPath(alias);
  if (!QDir().mkpath(QFileInfo(filePath).absolutePath())) throw KeyStoreError("keystore folder cannot be created");
  ::chmod(QFile::encodeName(QFileInfo(filePath).absolutePath()).constData(), 0700);

  SecretKey key;
  key.bytes = AesGcm::RandomBytes(bits / 8);
  // Write a private temporary entry, then link it in place: the entry appears
  // whole or not at all, and an existing one (another process won) is kept.
  QByteArray path = QFile::encodeName(filePath);
  QByteArray temp = path + ".new." + QByteArray::number(static_cast<qint64>(::getpid()));
  ::unlink(temp.constData());
  int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw KeyStoreError("key entry cannot be created");
  bool ok = WriteAll(fd, reinterpret_cast<const unsigned char*>(key.bytes.constData()),
                     static_cast<std::size_t>(key.bytes.size())) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.constData());
    throw KeyStoreError("key entry cannot be written");
  }
  int linked = ::link(temp.constData(), path.constData());
  int linkError = errno;
  ::unlink(temp.constData());
  if (linked != 0) {
    if (linkError == EEXIST) {
      if (auto existing = GetKey(alias)) return *existing;
    }
    throw KeyStoreError("key entry cannot be stored");
  }
  return key;
}

bool KeyStore::DeleteEntry(const QString& alias) {
  return ::unlink(QFile::encodeName(KeyPath(alias)).constData()) == 0;
}

AesGcm::AesGcm(QByteArray key) : key_(std::move(key)) {
  if (!CipherFor(static_cast<int>(key_.size()))) throw CipherError("invalid AES key size");
  context_ = EVP_CIPHER_CTX_new();
  if (!context_) throw CipherError("cipher context unavailable");
}

AesGcm::~AesGcm() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_));
  key_.fill('\0');
}

void AesGcm::Encrypt(const unsigned char* nonce, const unsigned char* plain, int size, unsigned char* cipher,
                     unsigned char* tag) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
  int len = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  if (EVP_EncryptInit_ex(ctx, CipherFor(static_cast<int>(key_.size())), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce) != 1 ||
      (size > 0 && EVP_EncryptUpdate(ctx, cipher, &len, plain, size) != 1) ||
      EVP_EncryptFinal_ex(ctx, cipher + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1)
    throw CipherError("encryption failed");
}

void AesGcm::Decrypt(const unsigned char* nonce, const unsigned char* cipher, int size, const unsigned char* tag,
                     unsigned char* plain) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
  int len = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  if (EVP_DecryptInit_ex(ctx, CipherFor(static_cast<int>(key_.size())), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nonce) != 1 ||
      (size > 0 && EVP_DecryptUpdate(ctx, plain, &len, cipher, size) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagSize, const_cast<unsigned char*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx, plain + len, &len) != 1)
    throw CipherError("authentication failed");
}

AesGcm::Sealed AesGcm::Seal(const QByteArray& plain) {
  Sealed out;
  out.iv = RandomBytes(IvSize);
  out.sealed.resize(plain.size() + TagSize);
  auto* sealed = reinterpret_cast<unsigned char*>(out.sealed.data());
  Encrypt(reinterpret_cast<const unsigned char*>(out.iv.constData()),
          reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()), sealed,
          sealed + plain.size());
  return out;
}

QByteArray AesGcm::Open(const QByteArray& iv, const QByteArray& sealed, int tagBits) {
  if (tagBits != TagSize * 8) throw CipherError("unsupported tag length");
  if (iv.size() != IvSize) throw CipherError("invalid IV");
  if (sealed.size() < TagSize) throw CipherError("record too short for its tag");
  const auto size = static_cast<int>(sealed.size() - TagSize);
  QByteArray plain(size, '\0');
  const auto* data = reinterpret_cast<const unsigned char*>(sealed.constData());
  Decrypt(reinterpret_cast<const unsigned char*>(iv.constData()), data, size, data + size,
          reinterpret_cast<unsigned char*>(plain.data()));
  return plain;
}

QByteArray AesGcm::RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw CipherError("random generator failed");
  return bytes;
}

}  // namespace brennix::android
