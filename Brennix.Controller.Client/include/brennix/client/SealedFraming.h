#pragma once
// Sealed frames (docs/protocol.md, "Framing and versioning"): after the key exchange
// every frame is `u32 length` ‖ AES-256-GCM(type ‖ payload) ‖ tag, its nonce the
// direction's frame counter and its length prefix the associated data. One sealer
// per sending direction, one opener per receiving one; neither is thread-safe.
#include <array>
#include <cstdint>
#include <span>

#include <QByteArray>

#include "brennix/client/SessionWire.h"

struct evp_cipher_ctx_st;

namespace brennix::client::wire {

inline constexpr std::size_t SealTagBytes = SealedTagBytes;

using SealKey = std::array<std::uint8_t, 32>;

class FrameSealer {
 public:
  explicit FrameSealer(const SealKey& key);
  ~FrameSealer();
  FrameSealer(const FrameSealer&) = delete;
  FrameSealer& operator=(const FrameSealer&) = delete;
  // `frame` is a whole clear frame as Encode makes it; returns the sealed frame.
  QByteArray Seal(const QByteArray& frame);
  std::uint64_t Counter() const { return counter_; }

 private:
  evp_cipher_ctx_st* ctx_ = nullptr;
  std::uint64_t counter_ = 0;
};

class FrameOpener {
 public:
  explicit FrameOpener(const SealKey& key);
  ~FrameOpener();
  FrameOpener(const FrameOpener&) = delete;
  FrameOpener& operator=(const FrameOpener&) = delete;
  // `sealed` is one whole sealed frame (length prefix included). Throws
  // ProtocolError when it does not open with the next counter (forged, changed,
  // reordered, replayed or cut), or when the type or its cap is wrong.
  FrameReader::Frame Open(std::span<const std::uint8_t> sealed);
  std::uint64_t Counter() const { return counter_; }

 private:
  evp_cipher_ctx_st* ctx_ = nullptr;
  std::uint64_t counter_ = 0;
};

}  // namespace brennix::client::wire
