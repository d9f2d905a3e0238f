/*
 * Keeps AES keys under alias names and encrypts data with AES-GCM. A key lives in the Secret
 * Service when one answers, otherwise in one private file per alias, and GetKey moves a file key
 * into the service when it can. Creation runs under a file lock so that competing processes settle
 * on one key. An absent key is an empty result, while a damaged or unreachable one throws, so that
 * callers do not replace a key that still exists. AesGcm works on raw key bytes and knows nothing
 * of aliases.
 */
#include "brennix/android/KeyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <set>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/file.h>

#include "SecretServiceKeys.h"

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

// The mutex guards the other fields. While probedAddress is unset it equals no address, so the
// next CurrentBackend call has to probe.
struct ServiceState {
  std::mutex mutex;
  std::chrono::milliseconds limit{5000};
  std::optional<std::string> probedAddress;  // the bus address the answer below is for
  bool available = false;
};
ServiceState& Service() {
  static ServiceState state;
  return state;
}
std::chrono::milliseconds ServiceLimit() {
  // Copies the limit out, so the mutex is free again while the service call that uses it runs.
  std::lock_guard lock(Service().mutex);
  return Service().limit;
}

void ValidateAlias(const QString& alias) {
  // The set has no slash and a leading dot is refused, so an alias stays inside the keystore
  // folder and does not make a hidden file.
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
  if (!valid.match(alias).hasMatch() || alias.startsWith(QLatin1Char('.'))) throw KeyStoreError("invalid key alias");
}

bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before size bytes came, which counts as failure: a shortened key
    // must not be returned.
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
    // write may take only part of the data: if 20 of 32 bytes went out, the next round sends the
    // remaining 12.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Aliases name files: keep them to a plain file-name alphabet.
QString KeyPath(const QString& alias) {
  ValidateAlias(alias);
  return QDir(KeyStore::Directory()).filePath(alias + QStringLiteral(".key"));
}

// The keystore folder must be a real folder of this user that nobody else can
// enter: made 0700 when missing, its group and other access removed when found
// open; refused when it is a link, not a folder, another user's, or cannot be
// made private. False when it is missing and `create` is false.
bool EnsurePrivateFolder(bool create) {
  // cleanPath drops a trailing slash; with one, lstat would follow a link instead of showing it.
  const QString folder = QDir::cleanPath(KeyStore::Directory());
  const QByteArray path = QFile::encodeName(folder);
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) {
    if (errno != ENOENT) throw KeyStoreError("keystore folder cannot be examined");
    if (!create) return false;
    // Only the last folder has to be private, so its parents are made with default rights. If they
    // cannot be made, the mkdir below fails and reports it.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    // EEXIST means another process made the folder in the meantime; the second lstat lets the
    // checks below judge what is there now.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
      throw KeyStoreError("keystore folder cannot be created");
    if (::lstat(path.constData(), &info) != 0) throw KeyStoreError("keystore folder cannot be examined");
  }
  if (!S_ISDIR(info.st_mode)) throw KeyStoreError("keystore folder is not a folder");
  if (info.st_uid != ::geteuid()) throw KeyStoreError("keystore folder belongs to another user");
  // 077 covers the group and other bits: 0755 & 077 is 055 and leads to chmod, while 0700 gives 0
  // and is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
    throw KeyStoreError("keystore folder cannot be made private");
  return true;
}

// Serialises key creation across processes: two first uses at once must not make
// two keys, one replacing the other after it was used.
class CreationLock {
 public:
  // The folder must exist already, as the lock file lies in it. The lock belongs to the open
  // descriptor, not to the file's presence, so the file can stay behind. flock waits until another
  // holder lets go, and starts again when a signal interrupts it.
  CreationLock() {
    const QByteArray path = QFile::encodeName(QDir(KeyStore::Directory()).filePath(QStringLiteral(".creation.lock")));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw KeyStoreError("keystore lock cannot be made");
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw KeyStoreError("keystore lock cannot be taken");
      }
    }
  }
  // Closing the descriptor drops the lock. The kernel does the same when a process dies, so a
  // killed creation does not block later ones.
  ~CreationLock() { ::close(fd_); }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

 private:
  int fd_ = -1;
};

// What key creations killed half-way left: a private temporary that may hold a
// key. Call with the creation lock held (a live creation holds it).
void RemoveUnfinishedKeys() {
  const QDir folder(KeyStore::Directory());
  for (const QString& name :
       folder.entryList({QStringLiteral("*.key.new.*")}, QDir::Files | QDir::Hidden | QDir::System)) {
    ::unlink(QFile::encodeName(folder.filePath(name)).constData());
  }
}

// Once per keystore folder and process, at its first use: the temporaries of
// creations that were killed (some are hard links of the live key, so the key
// would outlive its deletion there), under the creation lock, which a live
// creation holds. Before any other use takes that lock: it is not re-entrant.
void RemoveUnfinishedKeysOnce() {
  static std::mutex mutex;
  static std::set<QString> swept;
  const QString folder = QDir::cleanPath(KeyStore::Directory());
  // Held during the whole sweep, so a second thread goes on only after the leftovers are gone.
  std::lock_guard lock(mutex);
  if (swept.count(folder) != 0) return;
  try {
    if (EnsurePrivateFolder(false)) {
      CreationLock creation;
      RemoveUnfinishedKeys();
    }
    // A missing folder is marked too, as it holds no leftovers. A folder that threw is not marked,
    // so the next use tries again.
    swept.insert(folder);
  } catch (const KeyStoreError&) {
    // A folder that cannot be used: the operation itself reports it.
  }
}

// A new entry is a name in the folder: durable once the folder is flushed.
bool SyncFolder() {
  const int fd = ::open(QFile::encodeName(KeyStore::Directory()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL is what fsync gives for a descriptor that does not support flushing; that counts as
  // done, since nothing more can be asked of such a file system.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return synced;
}

// Names the folder in one form, so that /a/b and /a/./b lead to the same service entries.
std::string Scope() {
  return QFile::encodeName(QDir::cleanPath(QDir(KeyStore::Directory()).absolutePath())).toStdString();
}

// Sizes in bytes, for AES with 128, 192 and 256 bits.
bool IsKeySize(qsizetype size) { return size == 16 || size == 24 || size == 32; }

// Gives an empty result only when the folder or the file is missing. Everything else that goes
// wrong throws, so an unreadable key is not taken for an absent one.
std::optional<SecretKey> ReadKeyFile(const QString& alias) {
  const QByteArray path = QFile::encodeName(KeyPath(alias));
  if (!EnsurePrivateFolder(false)) return std::nullopt;
  // O_NOFOLLOW makes a link fail here, and O_NONBLOCK keeps the open from hanging on a named pipe,
  // which the S_ISREG test then refuses.
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw KeyStoreError("key entry cannot be opened");
  }
  struct stat info {};
  SecretKey key;
  // Examines the open descriptor rather than the path, so the file that is checked is the same one
  // that is read.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            IsKeySize(static_cast<qsizetype>(info.st_size));
  // A key file others could read is taken back to this user alone.
  if (ok && (info.st_mode & 077) != 0) ok = ::fchmod(fd, 0600) == 0;
  if (ok) {
    key.bytes.resize(static_cast<qsizetype>(info.st_size));
    ok = ReadAll(fd, reinterpret_cast<unsigned char*>(key.bytes.data()), static_cast<std::size_t>(info.st_size));
  }
  ::close(fd);
  if (!ok) throw KeyStoreError("key entry is not a key");
  return key;
}

std::optional<SecretKey> FindInService(const QString& alias) {
  const auto found = secretservice::Find(Scope(), alias.toStdString(), ServiceLimit());
  if (found.outcome == secretservice::Outcome::Missing) return std::nullopt;
  // A timeout or an error must not look like Missing: GenerateKey takes an empty result as leave
  // to make a new key.
  if (found.outcome != secretservice::Outcome::Done) throw KeyStoreError("the Secret Service did not answer");
  // Keys are stored as Base64 text, 44 characters for 32 bytes. A stray character aborts the
  // decoding instead of being skipped, which would yield a different key.
  auto decoded =
      QByteArray::fromBase64Encoding(QByteArray::fromStdString(found.value), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || !IsKeySize((*decoded).size())) throw KeyStoreError("key entry is not a key");
  return SecretKey{*decoded};
}

bool StoreInService(const QString& alias, const SecretKey& key) {
  return secretservice::Store(Scope(), alias.toStdString(), key.bytes.toBase64().toStdString(), ServiceLimit()) ==
         secretservice::Outcome::Done;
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
  // A directory set by SetDirectory is used as it stands; the keystore subfolder is added only to
  // the environment or application data path.
  if (!DirectoryValue().isEmpty()) return DirectoryValue();
  QString base = qEnvironmentVariable("BRENNIX_DATA_DIR");
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(base).filePath(QStringLiteral("keystore"));
}

KeyStore::Backend KeyStore::CurrentBackend() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string current = address ? address : "";
  auto& state = Service();
  std::lock_guard lock(state.mutex);
  // One probe serves until the bus address changes or SetSecretServiceTimeLimit clears it. The
  // mutex stays locked meanwhile, so other threads wait for this answer; state.limit is read
  // directly because ServiceLimit would lock the same mutex again.
  if (state.probedAddress != current) {
    state.available = secretservice::Available(state.limit);
    state.probedAddress = current;
  }
  return state.available ? Backend::SecretService : Backend::KeyFile;
}

void KeyStore::SetSecretServiceTimeLimit(std::chrono::milliseconds limit) {
  auto& state = Service();
  std::lock_guard lock(state.mutex);
  state.limit = limit;
  state.probedAddress.reset();
}

std::optional<SecretKey> KeyStore::GetKey(const QString& alias) {
  ValidateAlias(alias);
  RemoveUnfinishedKeysOnce();
  if (CurrentBackend() == Backend::KeyFile) return ReadKeyFile(alias);
  if (auto key = FindInService(alias)) return key;
  // A key made while no Secret Service ran moves into it; the file goes only once
  // the service holds the key.
  auto legacy = ReadKeyFile(alias);
  // If the service does not take the key, the file stays and the key is returned all the same; the
  // next GetKey tries the move again.
  if (legacy && StoreInService(alias, *legacy)) ::unlink(QFile::encodeName(KeyPath(alias)).constData());
  return legacy;
}

// Returns the existing key when the alias already has one, whatever its size: bits applies only to
// a newly made key.
SecretKey KeyStore::GenerateKey(const QString& alias, int bits) {
  if (bits != 128 && bits != 192 && bits != 256) throw KeyStoreError("unsupported key size");
  const QString filePath = KeyPath(alias);
  // Has to run before a CreationLock is taken below. GetKey sweeps as well, and a first sweep
  // there would wait for ever on the lock this call holds.
  RemoveUnfinishedKeysOnce();
  EnsurePrivateFolder(true);

  SecretKey key;
  if (CurrentBackend() == Backend::SecretService) {
    CreationLock lock;
    // GetKey also looks for a key file and moves it, so a key from before the service ran is kept
    // rather than replaced.
    if (auto existing = GetKey(alias)) return *existing;  // another process made it first
    key.bytes = AesGcm::RandomBytes(bits / 8);
    if (!StoreInService(alias, key)) throw KeyStoreError("the Secret Service did not store the key");
    return key;
  }
  CreationLock lock;
  RemoveUnfinishedKeys();
  key.bytes = AesGcm::RandomBytes(bits / 8);
  // Write a private temporary entry, then link it in place: the entry appears
  // whole or not at all, and an existing one (another process won) is kept.
  QByteArray path = QFile::encodeName(filePath);
  QByteArray temp = path + ".new." + QByteArray::number(static_cast<qint64>(::getpid()));
  ::unlink(temp.constData());
  int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw KeyStoreError("key entry cannot be created");
  // The bytes are flushed before the link gives them their final name; otherwise a crash could
  // leave an entry with missing content.
  bool ok = WriteAll(fd, reinterpret_cast<const unsigned char*>(key.bytes.constData()),
                     static_cast<std::size_t>(key.bytes.size())) &&
            ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.constData());
    throw KeyStoreError("key entry cannot be written");
  }
  // link fails with EEXIST when the name is taken, where rename would overwrite the other key.
  int linked = ::link(temp.constData(), path.constData());
  // Saved at once, because the unlink that follows may change errno.
  int linkError = errno;
  ::unlink(temp.constData());
  if (linked != 0) {
    if (linkError == EEXIST) {
      if (auto existing = GetKey(alias)) return *existing;
    }
    throw KeyStoreError("key entry cannot be stored");
  }
  // The entry is already in place when this throws; a later GenerateKey finds it and returns that
  // same key.
  if (!SyncFolder()) throw KeyStoreError("key entry cannot be flushed to disk");
  return key;
}

bool KeyStore::DeleteEntry(const QString& alias) {
  const QString path = KeyPath(alias);
  RemoveUnfinishedKeysOnce();  // a leftover hard link would keep the deleted key
  bool removed = false;
  if (CurrentBackend() == Backend::SecretService)
    removed = secretservice::Remove(Scope(), alias.toStdString(), ServiceLimit()) == secretservice::Outcome::Done;
  // A key file may exist beside the service entry, and GetKey would bring it back if it stayed.
  // The unlink stands left of ||, so it runs even when the service has removed its entry. One
  // removal is enough for true.
  return ::unlink(QFile::encodeName(path).constData()) == 0 || removed;
}

AesGcm::AesGcm(QByteArray key) : key_(std::move(key)) {
  // Checked before the context is allocated: a constructor that throws runs no destructor, so the
  // context would leak.
  if (!CipherFor(static_cast<int>(key_.size()))) throw CipherError("invalid AES key size");
  context_ = EVP_CIPHER_CTX_new();
  if (!context_) throw CipherError("cipher context unavailable");
}

AesGcm::~AesGcm() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_));
  key_.fill('\0');
}

void AesGcm::Encrypt(const unsigned char* nonce, const unsigned char* plain, int size, unsigned char* cipher,
                     unsigned char* tag, const QByteArray& associated) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
  int len = 0;
  int aadLen = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  // The order is fixed: the nonce length must be set before the nonce is given, associated data
  // goes in with a null output ahead of the plain text, and the tag exists only after the final
  // step. The first failing call ends the chain. The context is reused by each call, so one object
  // must not serve two threads at once.
  if (EVP_EncryptInit_ex(ctx, CipherFor(static_cast<int>(key_.size())), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce) != 1 ||
      (!associated.isEmpty() &&
       EVP_EncryptUpdate(ctx, nullptr, &aadLen, reinterpret_cast<const unsigned char*>(associated.constData()),
                         static_cast<int>(associated.size())) != 1) ||
      (size > 0 && EVP_EncryptUpdate(ctx, cipher, &len, plain, size) != 1) ||
      EVP_EncryptFinal_ex(ctx, cipher + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1)
    throw CipherError("encryption failed");
}

void AesGcm::Decrypt(const unsigned char* nonce, const unsigned char* cipher, int size, const unsigned char* tag,
                     unsigned char* plain, const QByteArray& associated) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
  int len = 0;
  int aadLen = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  // The plain buffer is filled before the final step compares the tag, so its content must not be
  // used when this throws. The tag has to be set before that step.
  if (EVP_DecryptInit_ex(ctx, CipherFor(static_cast<int>(key_.size())), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nonce) != 1 ||
      (!associated.isEmpty() &&
       EVP_DecryptUpdate(ctx, nullptr, &aadLen, reinterpret_cast<const unsigned char*>(associated.constData()),
                         static_cast<int>(associated.size())) != 1) ||
      (size > 0 && EVP_DecryptUpdate(ctx, plain, &len, cipher, size) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagSize, const_cast<unsigned char*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx, plain + len, &len) != 1)
    throw CipherError("authentication failed");
}

AesGcm::Sealed AesGcm::Seal(const QByteArray& plain, const QByteArray& associated) {
  Sealed out;
  out.iv = RandomBytes(IvSize);
  // The tag follows the cipher text in one array: 5 plain bytes give 5 + TagSize. The associated
  // data is not stored, so Open needs the same bytes again.
  out.sealed.resize(plain.size() + TagSize);
  auto* sealed = reinterpret_cast<unsigned char*>(out.sealed.data());
  Encrypt(reinterpret_cast<const unsigned char*>(out.iv.constData()),
          reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()), sealed,
          sealed + plain.size(), associated);
  return out;
}

QByteArray AesGcm::Open(const QByteArray& iv, const QByteArray& sealed, int tagBits, const QByteArray& associated) {
  if (tagBits != TagSize * 8) throw CipherError("unsupported tag length");
  if (iv.size() != IvSize) throw CipherError("invalid IV");
  // A record of exactly TagSize bytes is valid: it holds empty text, and its tag is still checked.
  if (sealed.size() < TagSize) throw CipherError("record too short for its tag");
  const auto size = static_cast<int>(sealed.size() - TagSize);
  QByteArray plain(size, '\0');
  const auto* data = reinterpret_cast<const unsigned char*>(sealed.constData());
  Decrypt(reinterpret_cast<const unsigned char*>(iv.constData()), data, size, data + size,
          reinterpret_cast<unsigned char*>(plain.data()), associated);
  return plain;
}

QByteArray AesGcm::RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw CipherError("random generator failed");
  return bytes;
}

}  // namespace brennix::android
