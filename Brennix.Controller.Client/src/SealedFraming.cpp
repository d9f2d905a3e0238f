/*
 * Seals and opens frames with AES-256-GCM, one object for each direction. A sealed frame is a
 * four-byte length in clear, then the encrypted type and payload, then the tag. The nonce is not
 * sent: both ends count frames, so frames must be opened in exactly the order in which they were
 * sealed. Neither class takes a lock.
 */
#include "brennix/client/SealedFraming.h"

#include <limits>
#include <stdexcept>

#include <openssl/evp.h>

namespace brennix::client::wire {

namespace {
constexpr std::size_t kNonceBytes = 12;

// Puts the counter big-endian into the last eight bytes and leaves the first four zero. Counter
// 258 gives 1 in byte 10 and 2 in byte 11.
std::array<unsigned char, kNonceBytes> Nonce(std::uint64_t counter) {
  std::array<unsigned char, kNonceBytes> n{};
  for (int i = 0; i < 8; ++i) n[static_cast<std::size_t>(11 - i)] = static_cast<unsigned char>(counter >> (8 * i));
  return n;
}

// Sets cipher, key and nonce length once; each frame later supplies just its nonce. The caller
// owns the context and must free it.
evp_cipher_ctx_st* MakeContext(const SealKey& key, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) throw std::runtime_error("no cipher context");
  const int ok = encrypt ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr)
                         : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
  if (ok != 1 || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("AES-256-GCM is not available");
  }
  return ctx;
}

void PutLength(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
}  // namespace

FrameSealer::FrameSealer(const SealKey& key) : ctx_(MakeContext(key, true)) {}
FrameSealer::~FrameSealer() { EVP_CIPHER_CTX_free(ctx_); }

QByteArray FrameSealer::Seal(const QByteArray& frame) {
  // Four length bytes and one type byte are the least a frame can have.
  if (frame.size() < 5) throw std::logic_error("not a frame");
  // Wrapping round would repeat a nonce under the same key, which breaks GCM.
  if (counter_ == std::numeric_limits<std::uint64_t>::max()) throw ProtocolError("frame counter exhausted");
  // The old length prefix is dropped. A new one counts the tag too, so a 5-byte frame gets the
  // length 1 + SealTagBytes.
  const auto clearSize = static_cast<std::size_t>(frame.size()) - 4;
  const auto bodySize = clearSize + SealTagBytes;
  QByteArray out(static_cast<qsizetype>(4 + bodySize), Qt::Uninitialized);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  PutLength(o, static_cast<std::uint32_t>(bodySize));
  const auto nonce = Nonce(counter_);
  int n = 0;
  // An update with no output buffer feeds in authenticated data: the length stays readable, but
  // changing it makes the tag fail.
  bool ok = EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            EVP_EncryptUpdate(ctx_, nullptr, &n, o, 4) == 1 &&
            EVP_EncryptUpdate(ctx_, o + 4, &n, reinterpret_cast<const unsigned char*>(frame.constData()) + 4,
                              static_cast<int>(clearSize)) == 1;
  int tail = 0;
  ok = ok && EVP_EncryptFinal_ex(ctx_, o + 4 + n, &tail) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, SealTagBytes, o + 4 + clearSize) == 1;
  if (!ok) throw std::runtime_error("sealing a frame failed");
  ++counter_;
  return out;
}

FrameOpener::FrameOpener(const SealKey& key) : ctx_(MakeContext(key, false)) {}
FrameOpener::~FrameOpener() { EVP_CIPHER_CTX_free(ctx_); }

FrameReader::Frame FrameOpener::Open(std::span<const std::uint8_t> sealed) {
  // Keeps the subtraction below from wrapping and makes sure there is a type byte to read.
  if (sealed.size() < 4 + SealTagBytes + 1) throw ProtocolError("a sealed frame too short to open");
  if (counter_ == std::numeric_limits<std::uint64_t>::max()) throw ProtocolError("frame counter exhausted");
  const std::size_t clearSize = sealed.size() - 4 - SealTagBytes;
  QByteArray clear(static_cast<qsizetype>(clearSize), Qt::Uninitialized);
  auto* c = reinterpret_cast<unsigned char*>(clear.data());
  const auto nonce = Nonce(counter_);
  int n = 0, tail = 0;
  auto* tag = const_cast<unsigned char*>(sealed.data() + 4 + clearSize);
  // The tag must be set before the final call, which does the comparison. Until that succeeds, the
  // bytes in the buffer are unverified and must not be used.
  const bool ok = EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
                  EVP_DecryptUpdate(ctx_, nullptr, &n, sealed.data(), 4) == 1 &&
                  EVP_DecryptUpdate(ctx_, c, &n, sealed.data() + 4, static_cast<int>(clearSize)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, SealTagBytes, tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx_, c + n, &tail) == 1;
  if (!ok) throw ProtocolError("a frame that does not open (forged, changed, out of order or repeated)");
  ++counter_;
  const std::uint8_t type = c[0];
  // Type and size limit can be checked only now, because the type travels encrypted.
  if (!IsKnownType(type)) throw ProtocolError("unknown message type " + std::to_string(type));
  if (clearSize > MaxFrameBytes(type)) throw ProtocolError("frame too large");
  FrameReader::Frame frame;
  frame.type = type;
  frame.payload = clear.sliced(1);
  return frame;
}

}  // namespace brennix::client::wire
