#pragma once
// What a host offers, as a set of 16-bit capability codes. Immutable; compared by
// value. On the wire: a little-endian 16-bit count, then that many little-endian
// 16-bit codes.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

#include "brennix/protocol/ProtocolValue.h"

namespace brennix::protocol {

// Capability codes the controller asks about. Numeric-option values (the host
// option table of the core library) are capability codes of their own, below
// 0x8000; feature codes live at 0x8000 and above so the two never collide.
namespace CapabilityCodes {
inline constexpr std::uint16_t HostModeDetail = 0x8001;
inline constexpr std::uint16_t HostModeFluid = 0x8002;
inline constexpr std::uint16_t HostModeFluidHigh = 0x8003;
inline constexpr std::uint16_t HostModeLite = 0x8004;
}  // namespace CapabilityCodes

class CapabilitySet final : public ProtocolObject {
 public:
  // Longest set a peer may send; a larger count is a malformed message.
  static constexpr int MaxCodes = 1024;

  CapabilitySet() = default;
  CapabilitySet(std::initializer_list<std::uint16_t> codes);
  explicit CapabilitySet(std::vector<std::uint16_t> codes);

  bool Supports(std::uint16_t code) const;
  // Number of distinct codes.
  int Count() const { return static_cast<int>(codes_.size()); }
  // Sorted ascending, without duplicates.
  const std::vector<std::uint16_t>& Codes() const { return codes_; }

  QByteArray Encode() const;
  // Empty when the bytes are not exactly one well-formed set.
  static std::optional<CapabilitySet> Decode(QByteArrayView bytes);

  bool operator==(const CapabilitySet& other) const { return codes_ == other.codes_; }

 private:
  std::vector<std::uint16_t> codes_;
};

// Decodes a CapabilitySet from its wire form.
class CapabilitySetCodec final : public ProtocolCodec {
 public:
  bool Decode(QByteArrayView bytes, std::shared_ptr<const ProtocolObject>& value) const override;
};

}  // namespace brennix::protocol
