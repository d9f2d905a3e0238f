/*
 * Keeps capability codes in a sorted vector without duplicates and converts them to and from
 * bytes. The constructors that take codes sort them, which the binary search in Supports and the
 * comparison by value rely on. Decoding ends in such a constructor too, and the codec wraps the
 * result in a shared object.
 */
#include "brennix/protocol/CapabilitySet.h"

#include <algorithm>

namespace brennix::protocol {

namespace {
void SortUnique(std::vector<std::uint16_t>& codes) {
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

// The caller ensures that at + 1 is in range. The unsigned casts keep bytes from 0x80 up from
// sign-extending: 01 80 gives 0x8001.
std::uint16_t ReadU16(QByteArrayView bytes, qsizetype at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

void AppendU16(QByteArray& out, std::uint16_t value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>(value >> 8));
}
}  // namespace

CapabilitySet::CapabilitySet(std::initializer_list<std::uint16_t> codes) : codes_(codes) { SortUnique(codes_); }

CapabilitySet::CapabilitySet(std::vector<std::uint16_t> codes) : codes_(std::move(codes)) { SortUnique(codes_); }

bool CapabilitySet::Supports(std::uint16_t code) const {
  return std::binary_search(codes_.begin(), codes_.end(), code);
}

QByteArray CapabilitySet::Encode() const {
  QByteArray out;
  out.reserve(2 + 2 * static_cast<qsizetype>(codes_.size()));
  AppendU16(out, static_cast<std::uint16_t>(codes_.size()));
  for (std::uint16_t code : codes_) AppendU16(out, code);
  return out;
}

std::optional<CapabilitySet> CapabilitySet::Decode(QByteArrayView bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const int count = ReadU16(bytes, 0);
  // The exact size keeps the reads below in range and refuses trailing bytes: a count of 2 needs 6
  // bytes.
  if (count > MaxCodes || bytes.size() != 2 + 2 * static_cast<qsizetype>(count)) return std::nullopt;
  std::vector<std::uint16_t> codes;
  codes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) codes.push_back(ReadU16(bytes, 2 + 2 * i));
  // Unsorted or repeated codes are accepted from the wire; Count() may then be lower than the
  // count sent.
  return CapabilitySet(std::move(codes));
}

bool CapabilitySetCodec::Decode(QByteArrayView bytes, std::shared_ptr<const ProtocolObject>& value) const {
  std::optional<CapabilitySet> set = CapabilitySet::Decode(bytes);
  if (!set) {
    value = nullptr;
    return false;
  }
  value = std::make_shared<const CapabilitySet>(std::move(*set));
  return true;
}

}  // namespace brennix::protocol
