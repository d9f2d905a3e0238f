/*
 * Lets both sides of a session prove that they know the same secret without sending it. DeriveKey
 * stretches the secret into a key, and each side's proof is an HMAC over its role, the code and
 * both nonces. Fresh nonces make a proof useless in another session.
 */
#include "brennix/client/SessionAuth.h"

#include <stdexcept>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace brennix::client::auth {

namespace {
// Both sides must use the same count and salt prefix, or their keys differ and no proof matches.
constexpr int kIterations = 20000;
constexpr std::string_view kSaltPrefix = "brennix-session-v1:";

wire::Proof Mac(const Key& key, std::string_view label, std::string_view code, const wire::Nonce& clientNonce,
                const wire::Nonce& hostNonce) {
  std::string input;
  input.reserve(label.size() + code.size() + 2 * wire::NonceBytes);
  input.append(label).append(code);
  input.append(reinterpret_cast<const char*>(clientNonce.data()), clientNonce.size());
  input.append(reinterpret_cast<const char*>(hostNonce.data()), hostNonce.size());
  wire::Proof out{};
  unsigned int length = 0;
  // The length check makes sure that the digest fills the whole proof.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
            input.size(), out.data(), &length) ||
      length != out.size()) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  OPENSSL_cleanse(input.data(), input.size());
  return out;
}
}  // namespace

Key DeriveKey(std::string_view secretUtf8, std::string_view code) {
  // The code is part of the salt, so one secret gives different keys for different codes.
  std::string salt(kSaltPrefix);
  salt.append(code);
  Key key{};
  if (PKCS5_PBKDF2_HMAC(secretUtf8.data(), static_cast<int>(secretUtf8.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kIterations,
                        EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1) {
    throw std::runtime_error("key derivation failed");
  }
  return key;
}

wire::Proof HostProof(const Key& key, std::string_view code, const wire::Nonce& clientNonce,
                      const wire::Nonce& hostNonce) {
  // The role label keeps a host proof from passing as a client proof over the same nonces.
  return Mac(key, "host", code, clientNonce, hostNonce);
}

wire::Proof ClientProof(const Key& key, std::string_view code, const wire::Nonce& clientNonce,
                        const wire::Nonce& hostNonce) {
  return Mac(key, "client", code, clientNonce, hostNonce);
}

// The comparison takes the same time wherever the first difference lies.
bool ProofsEqual(const wire::Proof& a, const wire::Proof& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

wire::Nonce RandomNonce() {
  wire::Nonce n{};
  // Throws rather than hand out the all-zero nonce.
  if (RAND_bytes(n.data(), static_cast<int>(n.size())) != 1) throw std::runtime_error("no secure random bytes");
  return n;
}

}  // namespace brennix::client::auth
