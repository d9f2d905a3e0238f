/*
 * Cuts a byte stream into NAL units and reads bit fields from them. SplitNalUnits gives offsets
 * into the caller's bytes, Unescape copies a unit without its escapes, and BitReader reads from
 * such a copy. A failed read stays flagged, so a caller can read several fields and then check
 * Failed().
 */
#include "AnnexB.h"

namespace brennix::media::detail {

std::vector<NalUnit> SplitNalUnits(std::span<const std::uint8_t> data) {
  std::vector<NalUnit> units;
  const size_t size = data.size();
  size_t i = 0;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      // In 00 00 00 01 the match is at the second zero, so the start moves back one.
      size_t start = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
      if (!units.empty()) units.back().end = start;
      units.push_back(NalUnit{start, i + 3, size});
      i += 3;
    } else {
      ++i;
    }
  }
  // A zero byte before the next start code is trailing padding of the unit before.
  for (NalUnit& unit : units) {
    while (unit.end > unit.payloadOffset && data[unit.end - 1] == 0) --unit.end;
  }
  return units;
}

std::uint32_t BitReader::Bits(int count) {
  std::uint32_t value = 0;
  for (int n = 0; n < count; ++n) {
    size_t byte = position_ / 8;
    if (byte >= data_.size()) {
      failed_ = true;
      return 0;
    }
    value = (value << 1) | ((data_[byte] >> (7 - position_ % 8)) & 1u);
    ++position_;
  }
  return value;
}

std::uint32_t BitReader::UnsignedExpGolomb() {
  int zeros = 0;
  // Leading zeros give the length: 00101 has two, so the value is 3 + 1 = 4.
  while (!failed_ && Bits(1) == 0) {
    if (++zeros > 31) {
      failed_ = true;
      return 0;
    }
  }
  if (failed_) return 0;
  if (zeros == 0) return 0;
  std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + Bits(zeros);
  return value > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(value);
}

std::int32_t BitReader::SignedExpGolomb() {
  std::uint32_t code = UnsignedExpGolomb();
  // Codes 1, 2, 3, 4 become 1, -1, 2, -2.
  std::int64_t magnitude = (static_cast<std::int64_t>(code) + 1) / 2;
  return static_cast<std::int32_t>((code & 1) ? magnitude : -magnitude);
}

std::vector<std::uint8_t> Unescape(std::span<const std::uint8_t> nal, size_t limit) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size() < limit ? nal.size() : limit);
  int zeros = 0;
  for (std::uint8_t byte : nal) {
    if (out.size() >= limit) break;
    // 00 00 03 01 becomes 00 00 01; the zero count restarts after the dropped byte.
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

}  // namespace brennix::media::detail
