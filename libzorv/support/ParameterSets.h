// Hand-made H.264 parameter sets and key frames, for what no encoder writes: a
// host that lies about its picture size, sizes past any level, sets of every
// length. Used by the bitstream tests and the test host's faults.
#pragma once

#include <cstdint>
#include <vector>

namespace brennix::zorv {

struct H264SpsFields {
  int profile = 66;  // 100 and above carry the chroma format and bit depths
  int level = 51;
  int chromaFormat = 1;  // 0 monochrome .. 3 for 4:4:4
  bool separatePlanes = false;
  int bitDepth = 8;
  std::uint32_t widthMbs = 1;
  std::uint32_t heightMbs = 1;                  // frame macroblocks only
  std::uint32_t cropRight = 0, cropBottom = 0;  // in crop units
  // Above 0: picture order type 1 with this many reference frame offsets, each
  // a long code, so that the size fields stand far into the set.
  int pocCycle = 0;
  // Bytes of VUI-like trailing data after the size fields (a long but sound set).
  int trailingBytes = 0;
};

// One sequence parameter set NAL unit, start code first, escaped.
std::vector<std::uint8_t> H264Sps(const H264SpsFields& fields);
// The parameter sets given, a picture parameter set and an IDR slice of one intra
// macroblock (a decoder sets itself up for the last set before it gives up).
std::vector<std::uint8_t> H264KeyFrame(const std::vector<std::vector<std::uint8_t>>& sequenceSets,
                                       const H264SpsFields& sliceFields);

}  // namespace brennix::zorv
