#pragma once
// Mutual challenge-response over the access secret: both sides derive a key from
// the secret and prove knowledge of it over both nonces; the secret itself never
// leaves the device.
#include <array>
#include <cstdint>
#include <string_view>

#include "brennix/client/SessionWire.h"

namespace brennix::client::auth {

using Key = std::array<std::uint8_t, 32>;

// PBKDF2-HMAC-SHA-256 over the secret, salted with the host code.
Key DeriveKey(std::string_view secretUtf8, std::string_view code);
wire::Proof HostProof(const Key& key, std::string_view code, const wire::Nonce& clientNonce,
                      const wire::Nonce& hostNonce);
wire::Proof ClientProof(const Key& key, std::string_view code, const wire::Nonce& clientNonce,
                        const wire::Nonce& hostNonce);
// Constant-time comparison.
bool ProofsEqual(const wire::Proof& a, const wire::Proof& b);
// From the system's secure random generator; throws when it fails.
wire::Nonce RandomNonce();

}  // namespace brennix::client::auth
