/*
 * Runs a password-authenticated key exchange over ristretto255 and derives the session keys from
 * it. A Handshake turns the secret, the code and the session id into a generator and a public
 * share; Complete combines the peer's share with the own scalar into an intermediate key, from
 * which HKDF extracts a secret. Confirmation tags and traffic keys are then expanded from that
 * secret and bound to the frames given to Absorb. Both ends must absorb the same bytes in the same
 * order before they compute a tag or the keys, or their results differ.
 */
#include "brennix/client/SessionKeyExchange.h"

#include <stdexcept>
#include <string>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

namespace brennix::client::kex {

namespace {
constexpr std::string_view kDsi = "CPaceRistretto255";
constexpr std::string_view kDsiIsk = "CPaceRistretto255_ISK";
constexpr std::string_view kChannel = "BRNX-session-v2";
constexpr std::string_view kExtractSalt = "BRNX-session-v2";
constexpr std::size_t kHashBlockBytes = 128;  // SHA-512's input block

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void Append(Bytes& out, std::span<const std::uint8_t> data) { out.insert(out.end(), data.begin(), data.end()); }

// The static is initialised once, even with several threads calling, and a failure is remembered,
// so later calls throw as well.
void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// HKDF (RFC 5869) with SHA-256 through OpenSSL's KDF interface.
void Hkdf(int mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> saltOrInfo,
          std::span<std::uint8_t> out) {
  // Fetched once: looking the algorithm up is most of an HKDF's cost.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) throw std::runtime_error("HKDF is not available");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  if (!ctx) throw std::runtime_error("HKDF context failed");
  // OpenSSL takes the digest name through a non-const pointer, hence the local array; the size of
  // 0 passed below makes it measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  int n = 0;
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] =
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size());
  // Extract takes a salt in this place and expand takes the info, so one function serves both
  // steps.
  params[n++] = OSSL_PARAM_construct_octet_string(
      mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO,
      const_cast<std::uint8_t*>(saltOrInfo.data()), saltOrInfo.size());
  params[n] = OSSL_PARAM_construct_end();
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  // Freed before the result is checked, so that the throw below doesn't leak the context.
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) throw std::runtime_error("HKDF failed");
}
}  // namespace

Bytes PrependLength(std::span<const std::uint8_t> data) {
  Bytes out;
  std::size_t length = data.size();
  do {  // LEB128
    const auto low = static_cast<std::uint8_t>(length & 0x7F);
    length >>= 7;
    // The high bit says that another byte follows: 300 becomes 0xAC 0x02, while 0 still writes a
    // single 0x00.
    out.push_back(length ? static_cast<std::uint8_t>(low | 0x80) : low);
  } while (length);
  Append(out, data);
  return out;
}

// Each part carries its length, so bytes can't move from one part to its neighbour and still give
// the same string.
Bytes GeneratorString(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                      std::span<const std::uint8_t> sid) {
  const Bytes dsi = PrependLength(AsBytes(kDsi));
  const Bytes password = PrependLength(prs);
  // Zero padding so that DSI and PRS fill the first hash block.
  const std::size_t used = 1 + dsi.size() + password.size();
  // The 1 in the sum is the padding's own length byte. The DSI takes 18 bytes and a 10-byte
  // password 11, so used is 30 and 98 zeros fill the block to 128. Once used reaches 128 no zeros
  // are added and just the zero length byte remains.
  const Bytes zpad(used < kHashBlockBytes ? kHashBlockBytes - used : 0, 0);
  Bytes out = dsi;
  Append(out, password);
  Append(out, PrependLength(zpad));
  Append(out, PrependLength(ci));
  Append(out, PrependLength(sid));
  return out;
}

Element CalculateGenerator(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                           std::span<const std::uint8_t> sid) {
  EnsureSodium();
  Bytes text = GeneratorString(prs, ci, sid);
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> hash{};
  crypto_hash_sha512(hash.data(), text.data(), text.size());
  // This buffer holds the password, and the hash below determines the generator, so both are wiped
  // as soon as they have been used, before the error check can throw.
  sodium_memzero(text.data(), text.size());
  Element g{};
  const int rc = crypto_core_ristretto255_from_hash(g.data(), hash.data());
  sodium_memzero(hash.data(), hash.size());
  if (rc != 0) throw std::runtime_error("the generator could not be derived");
  return g;
}

Scalar RandomScalar() {
  EnsureSodium();
  Scalar s{};
  crypto_core_ristretto255_scalar_random(s.data());
  return s;
}

std::optional<Element> ScalarMultVfy(const Scalar& y, const Element& x) {
  EnsureSodium();
  Element out{};
  // Fails on a non-canonical or invalid encoding and on the neutral element.
  if (crypto_scalarmult_ristretto255(out.data(), y.data(), x.data()) != 0) return std::nullopt;
  return out;
}

Isk IntermediateKey(const Sid& sid, const Element& k, const Element& ya, std::span<const std::uint8_t> ada,
                    const Element& yb, std::span<const std::uint8_t> adb) {
  Bytes input = PrependLength(AsBytes(kDsiIsk));
  Append(input, PrependLength(sid));
  Append(input, PrependLength(k));
  Append(input, PrependLength(ya));
  Append(input, PrependLength(ada));
  Append(input, PrependLength(yb));
  Append(input, PrependLength(adb));
  Isk isk{};
  crypto_hash_sha512(isk.data(), input.data(), input.size());
  sodium_memzero(input.data(), input.size());
  return isk;
}

Bytes ChannelIdentifier(std::string_view code) {
  Bytes ci = PrependLength(AsBytes(kChannel));
  Append(ci, PrependLength(AsBytes(code)));
  return ci;
}

Sid RandomSid() {
  EnsureSodium();
  Sid sid{};
  randombytes_buf(sid.data(), sid.size());
  return sid;
}

// Takes the same time wherever the tags differ, so the timing doesn't tell how many leading bytes
// matched.
bool TagsEqual(const Tag& a, const Tag& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

TrafficKeys::~TrafficKeys() {
  OPENSSL_cleanse(clientToHost.data(), clientToHost.size());
  OPENSSL_cleanse(hostToClient.data(), hostToClient.size());
}

// Both sides need the same secret, code and sid, since all three go into the generator. A mismatch
// raises no error here; it shows later, when the confirmation tags differ. A scalar passed in
// makes the share reproducible, otherwise a random one is drawn.
Handshake::Handshake(std::string_view secretUtf8, std::string_view code, const Sid& sid, std::optional<Scalar> scalar)
    : sid_(sid) {
  scalar_ = scalar ? *scalar : RandomScalar();
  generator_ = CalculateGenerator(AsBytes(secretUtf8), ChannelIdentifier(code), sid_);
  auto share = ScalarMultVfy(scalar_, generator_);
  if (!share) throw std::runtime_error("the key share could not be computed");
  share_ = *share;
}

Handshake::~Handshake() {
  OPENSSL_cleanse(scalar_.data(), scalar_.size());
  OPENSSL_cleanse(generator_.data(), generator_.size());
  OPENSSL_cleanse(isk_.data(), isk_.size());
  OPENSSL_cleanse(secret_.data(), secret_.size());
}

// Tags and keys hash what has been absorbed so far, so a frame added between two such calls
// changes the later result.
void Handshake::Absorb(const QByteArray& frame) { transcript_.append(frame); }

// Returns false if the peer's share is invalid or leads to the neutral element; the handshake then
// stays incomplete and no keys can be expanded. After a success the scalar is wiped, so a second
// call can't work and throws.
bool Handshake::Complete(const Element& peerShare, bool weAreClient) {
  if (completed_) throw std::logic_error("the key exchange ran twice");
  auto k = ScalarMultVfy(scalar_, peerShare);
  if (!k) return false;
  const Bytes none;
  // The client's share goes first on both sides, so that both hash the same input; swapping by
  // role here is what makes the two keys agree.
  isk_ = weAreClient ? IntermediateKey(sid_, *k, share_, none, peerShare, none)
                     : IntermediateKey(sid_, *k, peerShare, none, share_, none);
  OPENSSL_cleanse(k->data(), k->size());
  Hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, isk_, AsBytes(kExtractSalt), secret_);
  OPENSSL_cleanse(scalar_.data(), scalar_.size());
  completed_ = true;
  return true;
}

std::array<std::uint8_t, 64> Handshake::TranscriptHash() const {
  std::array<std::uint8_t, 64> hash{};
  unsigned int length = 0;
  if (EVP_Digest(transcript_.constData(), static_cast<std::size_t>(transcript_.size()), hash.data(), &length,
                 EVP_sha512(), nullptr) != 1) {
    throw std::runtime_error("SHA-512 failed");
  }
  return hash;
}

// Different labels give separate keys from the one secret. The context is empty for the tag keys
// and the transcript hash for the traffic keys. Throws until Complete has succeeded.
Key Handshake::Expand(std::string_view label, std::span<const std::uint8_t> context) const {
  if (!completed_) throw std::logic_error("no key yet");
  Bytes info(label.begin(), label.end());
  Append(info, context);
  Key out{};
  Hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, secret_, info, out);
  return out;
}

namespace {
// The key comes by value so that this copy can be wiped, and that happens before the result is
// checked so that a failure clears it too.
Tag Mac(Key key, std::span<const std::uint8_t> data) {
  Tag tag{};
  unsigned int length = 0;
  const bool ok = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), tag.data(),
                       &length) != nullptr &&
                  length == tag.size();
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) throw std::runtime_error("HMAC-SHA-256 failed");
  return tag;
}
}  // namespace

// Host and client use different labels, so their tags differ even over the same transcript and one
// can't stand in for the other.
Tag Handshake::HostTag() const { return Mac(Expand("host confirm", {}), TranscriptHash()); }

Tag Handshake::ClientTag() const { return Mac(Expand("client confirm", {}), TranscriptHash()); }

// One transcript hash serves both directions, and the labels keep the two keys apart.
TrafficKeys Handshake::Keys() const {
  const auto th = TranscriptHash();
  TrafficKeys keys;
  keys.clientToHost = Expand("client to host", th);
  keys.hostToClient = Expand("host to client", th);
  return keys;
}

}  // namespace brennix::client::kex
