#pragma once
// NAL units of an Annex-B byte stream, and the bit reader for parameter sets.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brennix::media::detail {

struct NalUnit {
  size_t startCodeOffset = 0;  // where its start code begins
  size_t payloadOffset = 0;    // first byte after the start code (the NAL header)
  size_t end = 0;              // one past its last byte
};

// Every NAL unit after a 00 00 01 or 00 00 00 01 start code; bytes before the
// first start code belong to none.
std::vector<NalUnit> SplitNalUnits(std::span<const std::uint8_t> data);

// Reads bits MSB first from an RBSP (emulation prevention already removed);
// reading past the end sets Failed() and yields zeros.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint32_t Bits(int count);
  std::uint32_t UnsignedExpGolomb();
  std::int32_t SignedExpGolomb();
  bool Failed() const { return failed_; }

 private:
  std::span<const std::uint8_t> data_;
  size_t position_ = 0;
  bool failed_ = false;
};

// The RBSP of a NAL unit (its 00 00 03 escapes removed), at most `limit` bytes.
std::vector<std::uint8_t> Unescape(std::span<const std::uint8_t> nal, size_t limit);

}  // namespace brennix::media::detail
