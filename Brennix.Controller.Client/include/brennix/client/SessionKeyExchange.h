#pragma once
// The session's key exchange: CPace (ristretto255, SHA-512) over the access secret,
// a transcript of every handshake byte, the key confirmation tags and the two
// per-direction keys (docs/protocol.md, "Handshake: key exchange and confirmation").
// Shared by the client and the test host.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QByteArray>

namespace brennix::client::kex {

inline constexpr std::size_t SidBytes = 16;
inline constexpr std::size_t ElementBytes = 32;
inline constexpr std::size_t ScalarBytes = 32;
inline constexpr std::size_t IskBytes = 64;
inline constexpr std::size_t TagBytes = 32;
inline constexpr std::size_t KeyBytes = 32;

using Sid = std::array<std::uint8_t, SidBytes>;
using Element = std::array<std::uint8_t, ElementBytes>;
using Scalar = std::array<std::uint8_t, ScalarBytes>;
using Isk = std::array<std::uint8_t, IskBytes>;
using Tag = std::array<std::uint8_t, TagBytes>;
using Key = std::array<std::uint8_t, KeyBytes>;
using Bytes = std::vector<std::uint8_t>;

// ---- CPace building blocks (named as in the CFRG document) ----
Bytes PrependLength(std::span<const std::uint8_t> data);
Bytes GeneratorString(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                      std::span<const std::uint8_t> sid);
Element CalculateGenerator(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                           std::span<const std::uint8_t> sid);
Scalar RandomScalar();
// y·X; empty when X is not a valid encoding or the product is the neutral element.
std::optional<Element> ScalarMultVfy(const Scalar& y, const Element& x);
// The initiator-responder ISK.
Isk IntermediateKey(const Sid& sid, const Element& k, const Element& ya, std::span<const std::uint8_t> ada,
                    const Element& yb, std::span<const std::uint8_t> adb);

// The channel identifier this protocol binds: lv_cat("BRNX-session-v2", code).
Bytes ChannelIdentifier(std::string_view code);
Sid RandomSid();
bool TagsEqual(const Tag& a, const Tag& b);

struct TrafficKeys {
  Key clientToHost{};
  Key hostToClient{};
  ~TrafficKeys();
};

// One side's run of the exchange. Wipes its secrets when destroyed.
class Handshake {
 public:
  // `scalar` only for tests (the document's vectors); otherwise a fresh random one.
  Handshake(std::string_view secretUtf8, std::string_view code, const Sid& sid,
            std::optional<Scalar> scalar = std::nullopt);
  ~Handshake();
  Handshake(const Handshake&) = delete;
  Handshake& operator=(const Handshake&) = delete;

  const Element& Share() const { return share_; }
  // Appends one whole frame, exactly as sent or received, to the transcript.
  void Absorb(const QByteArray& frame);
  // Derives the key from the peer's share; false (and nothing derived) when the
  // share is invalid. `weAreClient` orders the shares as initiator, responder.
  bool Complete(const Element& peerShare, bool weAreClient);
  bool Completed() const { return completed_; }
  // Host tag over the transcript so far (after ClientHello and HostHello).
  Tag HostTag() const;
  // Client tag over the transcript so far (after HostConfirm).
  Tag ClientTag() const;
  // The per-direction keys over the transcript so far (after ClientConfirm).
  TrafficKeys Keys() const;
  const Isk& IntermediateKeyForTests() const { return isk_; }

 private:
  std::array<std::uint8_t, 64> TranscriptHash() const;
  Key Expand(std::string_view label, std::span<const std::uint8_t> context) const;

  Scalar scalar_{};
  Element generator_{};
  Element share_{};
  Sid sid_{};
  Isk isk_{};
  Key secret_{};  // HKDF-Extract over the ISK
  QByteArray transcript_;
  bool completed_ = false;
};

}  // namespace brennix::client::kex
