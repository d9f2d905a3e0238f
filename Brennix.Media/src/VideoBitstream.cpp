/*
 * Reads just enough of H.264, HEVC and AV1 packets to tell key frames, strip padding units from
 * H.264, and learn the picture sizes a packet's parameter sets announce. H.264 and HEVC packets
 * are first split into NAL units, while AV1 packets are walked OBU by OBU through one shared
 * position. The set parsers read fields strictly in stream order, since a skipped field shifts all
 * that follow, and test the bit reader for failure before they return a result. Nothing is kept
 * between calls, so each answer rests on the one packet passed in.
 */
#include "brennix/media/VideoBitstream.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "AnnexB.h"

namespace brennix::media {
namespace {

using detail::BitReader;
using detail::NalUnit;
using detail::SplitNalUnits;

constexpr int kH264Idr = 5;
constexpr int kH264Sps = 7;
constexpr int kH264EndOfSequence = 10;
constexpr int kH264EndOfStream = 11;
constexpr int kH264Filler = 12;

// The type sits in the low five bits of the first payload byte, so 0x65 gives 5. An empty unit
// gives -1, which equals none of the constants above.
int H264Type(std::span<const std::uint8_t> data, const NalUnit& unit) {
  return unit.payloadOffset < unit.end ? data[unit.payloadOffset] & 0x1f : -1;
}

bool HevcHasRandomAccessPicture(std::span<const std::uint8_t> data) {
  for (const NalUnit& unit : SplitNalUnits(data)) {
    // The HEVC header takes two bytes; a unit cut inside it is passed over, not judged by its
    // first byte alone.
    if (unit.payloadOffset + 2 > unit.end) continue;
    int type = (data[unit.payloadOffset] >> 1) & 0x3f;
    if (type >= 16 && type <= 21) return true;  // BLA, IDR, CRA
  }
  return false;
}

// LEB128 as AV1 sizes its OBUs; false when it runs past the end or past 8 bytes.
bool ReadLeb128(std::span<const std::uint8_t> data, size_t& position, std::uint64_t& value) {
  // Cleared even when the read then fails, so a caller must not use the value after false.
  value = 0;
  for (int i = 0; i < 8; ++i) {
    if (position >= data.size()) return false;
    std::uint8_t byte = data[position++];
    // Seven bits a byte, lowest group first: 0x80 0x01 gives 0 + (1 << 7) = 128. Eight bytes make
    // 56 bits, so the shift stays within 64.
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

constexpr int kAv1SequenceHeader = 1;

struct Obu {
  int type = 0;
  std::span<const std::uint8_t> payload;
};

// The OBU at `position` (moved past it); false when its framing runs past the data.
bool NextObu(std::span<const std::uint8_t> data, size_t& position, Obu& obu) {
  // Needs position < data.size(); both callers test that in their loop condition.
  const std::uint8_t header = data[position++];
  if (header & 0x80) return false;  // forbidden bit
  obu.type = (header >> 3) & 0x0f;
  if (header & 0x04) {  // extension byte
    if (position >= data.size()) return false;
    ++position;
  }
  // An OBU without a size field runs to the end of the data, so this stands unless the 0x02 bit
  // brings a size of its own.
  std::uint64_t size = data.size() - position;
  if ((header & 0x02) && !ReadLeb128(data, position, size)) return false;
  // Compared with what is left instead of adding to position, as a size of up to 56 bits could
  // wrap the sum where size_t is narrow.
  if (size > data.size() - position) return false;
  obu.payload = data.subspan(position, static_cast<size_t>(size));
  position += static_cast<size_t>(size);
  return true;
}

// The first frame OBU after a readable sequence header decides the answer. Broken framing before
// that point, or a frame with no sequence header ahead of it, gives false.
bool Av1IsKeyFrame(std::span<const std::uint8_t> data) {
  constexpr int kFrameHeader = 3;
  constexpr int kFrame = 6;
  bool sequenceHeader = false;
  bool reducedStillPicture = false;
  size_t position = 0;
  Obu obu;
  while (position < data.size()) {
    if (!NextObu(data, position, obu)) return false;
    if (obu.type == kAv1SequenceHeader && !obu.payload.empty()) {
      BitReader reader(obu.payload);
      reader.Bits(3);  // seq_profile
      reader.Bits(1);  // still_picture
      reducedStillPicture = reader.Bits(1) == 1;
      // A header too short for its first five bits does not count, and the frames after it are
      // then passed over.
      sequenceHeader = !reader.Failed();
    } else if ((obu.type == kFrameHeader || obu.type == kFrame) && sequenceHeader) {
      if (reducedStillPicture) return true;  // only key frames exist then
      BitReader reader(obu.payload);
      // Such a header repeats a frame decoded earlier and carries no frame type, so the next two
      // bits must not be read as one.
      if (reader.Bits(1)) return false;  // show_existing_frame
      std::uint32_t frameType = reader.Bits(2);
      return !reader.Failed() && frameType == 0;  // KEY_FRAME
    }
  }
  return false;
}

// These profiles put chroma format, bit depths and scaling matrices ahead of the size fields. A
// profile missing here would have those bits read as later fields, and so give a wrong size.
bool IsHighProfile(std::uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
  }
}

// Keeps none of the values; it has to follow the deltas because their number depends on them. Once
// next reaches 0 the rest of the list repeats last and no more deltas are in the stream.
void SkipScalingList(BitReader& reader, int size) {
  std::int32_t last = 8, next = 8;
  for (int j = 0; j < size && !reader.Failed(); ++j) {
    if (next != 0) {
      // delta_scale is -128..127 in a sound stream; any other value must not overflow.
      const std::int64_t delta = reader.SignedExpGolomb();
      // The second modulo brings negative sums back into 0..255: last 8 with delta -10 gives -2,
      // then 254.
      next = static_cast<std::int32_t>(((last + delta) % 256 + 256) % 256);
    }
    last = next == 0 ? last : next;
  }
}

// Enough of a parameter set to reach its size fields whatever comes before them (a
// High-profile set's scaling lists, a long picture order cycle); the VUI after them
// may be as long as it likes.
constexpr size_t kParameterSetPrefix = 8192;
// No codec's picture is wider or taller; a set that says so is not read as a size.
constexpr std::int64_t kLargestSide = 65535;

// Turns a side outside 1..65535 into 0, the mark for unknown that Add and ParseHevcSps test for.
// The argument is 64 bits wide so that callers can pass sums that went negative or past 32 bits.
std::int32_t PictureSide(std::int64_t side) {
  return side > 0 && side <= kLargestSide ? static_cast<std::int32_t>(side) : 0;
}

// Takes the unit with its header byte, so nal must not be empty; both callers have already read
// type 7 from that byte. nalCount is only passed through to the result. An out-of-range side still
// returns a result, with 0 for that side.
std::optional<VideoPacketInfo> ParseSps(std::span<const std::uint8_t> nal, int nalCount) {
  std::vector<std::uint8_t> rbsp = detail::Unescape(nal.subspan(1), kParameterSetPrefix);
  BitReader r(rbsp);
  VideoPacketInfo info;
  info.NalUnitCount = nalCount;
  info.ProfileIdc = static_cast<std::int32_t>(r.Bits(8));
  r.Bits(8);  // constraint flags
  info.LevelIdc = static_cast<std::int32_t>(r.Bits(8));
  r.UnsignedExpGolomb();  // seq_parameter_set_id
  // Profiles without the field are 4:2:0, and the crop units below depend on that.
  std::uint32_t chroma = 1;
  if (IsHighProfile(static_cast<std::uint32_t>(info.ProfileIdc))) {
    chroma = r.UnsignedExpGolomb();
    if (chroma > 3) return std::nullopt;
    // 4:4:4 alone has one more bit here, for separately coded colour planes.
    if (chroma == 3) r.Bits(1);
    r.UnsignedExpGolomb();  // bit depths
    r.UnsignedExpGolomb();
    r.Bits(1);
    if (r.Bits(1)) {  // scaling matrices
      // Six 4x4 lists of 16 entries come first, then the 8x8 lists of 64: two of them, or six in
      // 4:4:4.
      for (int i = 0; i < (chroma == 3 ? 12 : 8) && !r.Failed(); ++i) {
        if (r.Bits(1)) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  r.UnsignedExpGolomb();  // log2_max_frame_num_minus4
  // The type decides how many fields follow before the sizes. Type 2 means output order equals
  // decoding order, which is what MayReorder reports below.
  std::uint32_t pocType = r.UnsignedExpGolomb();
  if (pocType == 0) {
    r.UnsignedExpGolomb();
  } else if (pocType == 1) {
    r.Bits(1);
    r.SignedExpGolomb();
    r.SignedExpGolomb();
    std::uint32_t cycle = r.UnsignedExpGolomb();
    if (cycle > 255) return std::nullopt;  // past it, where the size fields stand is unknown
    for (std::uint32_t i = 0; i < cycle && !r.Failed(); ++i) r.SignedExpGolomb();
  }
  std::uint32_t refs = r.UnsignedExpGolomb();
  r.Bits(1);  // gaps_in_frame_num_value_allowed_flag
  // Widened before the addition, since a 32-bit value at its maximum would wrap to 0.
  const std::int64_t widthMbs = std::int64_t{r.UnsignedExpGolomb()} + 1;
  const std::int64_t heightUnits = std::int64_t{r.UnsignedExpGolomb()} + 1;
  // Kept as a number, for 2 - frameMbsOnly is the factor that turns field units into frame rows.
  const std::int64_t frameMbsOnly = r.Bits(1);
  if (!frameMbsOnly) r.Bits(1);
  r.Bits(1);  // direct_8x8_inference_flag
  std::uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (r.Bits(1)) {
    cropLeft = r.UnsignedExpGolomb();
    cropRight = r.UnsignedExpGolomb();
    cropTop = r.UnsignedExpGolomb();
    cropBottom = r.UnsignedExpGolomb();
  }
  // The reads above go unchecked, so this test must come before the sizes are worked out.
  if (r.Failed()) return std::nullopt;
  // Crop offsets count chroma samples, and row pairs when fields are allowed. For 4:2:0 with
  // frameMbsOnly 0, 34 height units make 34 * 16 * 2 = 1088 rows; cropY is 4, so a bottom crop of
  // 2 leaves 1080.
  const std::int64_t cropX = chroma == 0 || chroma == 3 ? 1 : 2;
  const std::int64_t cropY = (chroma == 1 ? 2 : 1) * (2 - frameMbsOnly);
  const std::int64_t width = widthMbs * 16 - cropX * (std::int64_t{cropLeft} + cropRight);
  const std::int64_t height = heightUnits * 16 * (2 - frameMbsOnly) - cropY * (std::int64_t{cropTop} + cropBottom);
  info.Width = PictureSide(width);
  info.Height = PictureSide(height);
  info.MayReorder = pocType != 2 ? 1 : 0;
  // Capped before the cast, as a large unsigned count would turn negative.
  info.MaxRefFrames = static_cast<std::int32_t>(refs > 32 ? 32 : refs);
  return info;
}

constexpr int kHevcSps = 33;

// HEVC sequence parameter set (after its two-byte header): the luma size less the
// conformance window.
std::optional<PictureSize> ParseHevcSps(std::span<const std::uint8_t> nal) {
  // Drops the two-byte header, so nal must hold at least two bytes; Declared checks that before
  // the call.
  std::vector<std::uint8_t> rbsp = detail::Unescape(nal.subspan(2), kParameterSetPrefix);
  BitReader r(rbsp);
  r.Bits(4);                                  // sps_video_parameter_set_id
  const std::uint32_t subLayers = r.Bits(3);  // sps_max_sub_layers_minus1
  r.Bits(1);                                  // temporal id nesting
  // profile_tier_level: the general part, then what each sub-layer says it carries.
  r.Bits(8);
  r.Bits(32);
  r.Bits(32);
  r.Bits(24);  // flags, then general_level_idc
  // Three bits give at most 7 sub-layers, so index 7 is never reached by the loops that fill and
  // read these.
  bool profile[8] = {}, level[8] = {};
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    profile[i] = r.Bits(1) == 1;
    level[i] = r.Bits(1) == 1;
  }
  if (subLayers > 0) {
    // The presence bits are padded to eight pairs: with 2 sub-layers, 6 more pairs are skipped.
    // With none there is no padding.
    for (std::uint32_t i = subLayers; i < 8; ++i) r.Bits(2);
  }
  // The contents follow after all the presence bits, hence the second loop: 88 bits of profile and
  // 8 of level, where present.
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    if (profile[i]) {
      r.Bits(32);
      r.Bits(32);
      r.Bits(24);
    }
    if (level[i]) r.Bits(8);
  }
  r.UnsignedExpGolomb();  // sps_seq_parameter_set_id
  const std::uint32_t chroma = r.UnsignedExpGolomb();
  if (chroma == 3) r.Bits(1);
  // Already in luma samples, unlike the macroblock counts of H.264.
  const std::int64_t width = r.UnsignedExpGolomb();
  const std::int64_t height = r.UnsignedExpGolomb();
  std::int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.Bits(1)) {
    left = r.UnsignedExpGolomb();
    right = r.UnsignedExpGolomb();
    top = r.UnsignedExpGolomb();
    bottom = r.UnsignedExpGolomb();
  }
  if (r.Failed() || chroma > 3) return std::nullopt;
  // Window offsets count chroma samples: 184 coded rows with a bottom offset of 2 in 4:2:0 give
  // 184 - 2 * 2 = 180.
  const std::int64_t unitX = chroma == 1 || chroma == 2 ? 2 : 1;
  const std::int64_t unitY = chroma == 1 ? 2 : 1;
  const std::int64_t w = width - unitX * (left + right);
  const std::int64_t h = height - unitY * (top + bottom);
  if (PictureSide(w) == 0 || PictureSide(h) == 0) return std::nullopt;
  return PictureSize{PictureSide(w), PictureSide(h)};
}

// AV1 sequence header OBU payload: max_frame_width_minus_1 and its height.
std::optional<PictureSize> ParseAv1SequenceHeader(std::span<const std::uint8_t> payload) {
  // AV1 has no escape bytes, so the payload is read as it stands.
  BitReader r(payload);
  r.Bits(3);  // seq_profile
  r.Bits(1);  // still_picture
  if (r.Bits(1)) {
    r.Bits(5);  // reduced still picture header: seq_level_idx[0]
  } else {
    bool decoderModel = false;
    std::uint32_t delayBits = 0;
    if (r.Bits(1)) {  // timing_info_present_flag
      r.Bits(32);
      r.Bits(32);
      if (r.Bits(1)) {  // equal_picture_interval: num_ticks_per_picture_minus_1 as uvlc
        // The uvlc is a run of zeros, a one, then as many value bits as there were zeros: 00101 is
        // two zeros, the one, and 2 more bits. A run of 32 has no value bits.
        int zeros = 0;
        while (!r.Failed() && r.Bits(1) == 0 && zeros < 32) ++zeros;
        if (zeros < 32) r.Bits(zeros);
      }
      decoderModel = r.Bits(1) == 1;
      if (decoderModel) {
        // Gives 1..32, the width of the two delay fields in each operating point below that has
        // them.
        delayBits = r.Bits(5) + 1;
        r.Bits(32);
        r.Bits(5);
        r.Bits(5);
      }
    }
    const bool displayDelay = r.Bits(1) == 1;
    const std::uint32_t points = r.Bits(5) + 1;
    for (std::uint32_t i = 0; i < points && !r.Failed(); ++i) {
      r.Bits(12);                    // operating_point_idc
      // The tier bit is present only for levels above 7; reading it always would shift the sizes
      // by a bit.
      if (r.Bits(5) > 7) r.Bits(1);  // seq_level_idx, seq_tier
      if (decoderModel && r.Bits(1)) {
        r.Bits(static_cast<int>(delayBits));
        r.Bits(static_cast<int>(delayBits));
        r.Bits(1);
      }
      if (displayDelay && r.Bits(1)) r.Bits(4);
    }
  }
  // The field widths come first, each 1..16 bits. A width of 320 is stored as 319 and fits in 9
  // bits, so this field then holds 8. Sixteen one bits would mean 65536, which PictureSide turns
  // into 0.
  const int widthBits = static_cast<int>(r.Bits(4)) + 1;
  const int heightBits = static_cast<int>(r.Bits(4)) + 1;
  const std::int64_t width = static_cast<std::int64_t>(r.Bits(widthBits)) + 1;
  const std::int64_t height = static_cast<std::int64_t>(r.Bits(heightBits)) + 1;
  if (r.Failed()) return std::nullopt;
  return PictureSize{PictureSide(width), PictureSide(height)};
}

// A parameter set's size, or the mark that one could not be read.
void Add(DeclaredSizes& out, std::optional<PictureSize> size) {
  // A size with a zero side counts as unreadable too. Sizes gathered earlier stay, so a caller has
  // to look at both the list and the flag.
  if (size && size->Width > 0 && size->Height > 0) out.Sizes.push_back(*size);
  else out.Unreadable = true;
}

// Every sequence header of a temporal unit; OBU framing that does not hold is
// unreadable, for then no one can tell what the decoder would find.
void Av1Declared(std::span<const std::uint8_t> data, DeclaredSizes& out) {
  size_t position = 0;
  Obu obu;
  while (position < data.size()) {
    if (!NextObu(data, position, obu)) {
      out.Unreadable = true;
      return;
    }
    if (obu.type == kAv1SequenceHeader) Add(out, ParseAv1SequenceHeader(obu.payload));
  }
}

}  // namespace

std::string VideoPacketInfo::ToString() const {
  std::ostringstream out;
  out << "nal=" << NalUnitCount << " profile=" << ProfileIdc << " level=" << LevelIdc << ' ' << Width << 'x' << Height
      << " reorder=" << MayReorder << " refs=" << MaxRefFrames;
  return out.str();
}

// For a codec not listed, a packet with bytes in it counts as a key frame and an empty one does
// not.
bool VideoBitstream::IsKeyFrame(std::int32_t codecKind, std::span<const std::uint8_t> packet) {
  switch (codecKind) {
    case CodecKindH264:
      for (const NalUnit& unit : SplitNalUnits(packet)) {
        if (H264Type(packet, unit) == kH264Idr) return true;
      }
      return false;
    case CodecKindHevc: return HevcHasRandomAccessPicture(packet);
    case CodecKindAv1: return Av1IsKeyFrame(packet);
    default: return !packet.empty();
  }
}

// Returns nothing when there is no unit to drop, so the caller can go on with its own packet
// uncopied. A packet made up wholly of such units gives an empty vector instead, which is a
// different answer.
std::optional<std::vector<std::uint8_t>> VideoBitstream::RewritePacket(std::span<const std::uint8_t> packet) {
  std::vector<NalUnit> units = SplitNalUnits(packet);
  auto removable = [&](const NalUnit& unit) {
    int type = H264Type(packet, unit);
    return type == kH264Filler || type == kH264EndOfSequence || type == kH264EndOfStream;
  };
  bool any = false;
  for (const NalUnit& unit : units) any = any || removable(unit);
  // Past this line there is at least one unit, which the use of units[0] below depends on.
  if (!any) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(packet.size());
  // Kept units are copied byte for byte, start code and trailing zeros included.
  out.insert(out.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(units[0].startCodeOffset));
  for (size_t i = 0; i < units.size(); ++i) {
    if (removable(units[i])) continue;
    // A kept unit ends where the next start code begins, or at the end of the packet for the last
    // one.
    size_t end = i + 1 < units.size() ? units[i + 1].startCodeOffset : packet.size();
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(units[i].startCodeOffset),
               packet.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// The first SPS settles the answer: if it cannot be parsed the result is empty, even if another
// follows. The count given covers the units of the whole packet.
std::optional<VideoPacketInfo> VideoBitstream::Describe(std::span<const std::uint8_t> packet) {
  std::vector<NalUnit> units = SplitNalUnits(packet);
  for (const NalUnit& unit : units) {
    if (H264Type(packet, unit) != kH264Sps) continue;
    return ParseSps(packet.subspan(unit.payloadOffset, unit.end - unit.payloadOffset), static_cast<int>(units.size()));
  }
  return std::nullopt;
}

// Unlike Describe it goes through all the sets of the packet, in stream order. A codec not listed
// yields no sizes and no unreadable mark.
DeclaredSizes VideoBitstream::Declared(std::int32_t codecKind, std::span<const std::uint8_t> packet) {
  DeclaredSizes out;
  switch (codecKind) {
    case CodecKindH264:
      for (const NalUnit& unit : SplitNalUnits(packet)) {
        if (H264Type(packet, unit) != kH264Sps) continue;
        const auto info = ParseSps(packet.subspan(unit.payloadOffset, unit.end - unit.payloadOffset), 0);
        Add(out, info ? std::optional(PictureSize{info->Width, info->Height}) : std::nullopt);
      }
      break;
    case CodecKindHevc:
      for (const NalUnit& unit : SplitNalUnits(packet)) {
        // The length test must stay first, as it guards the read of the header byte and the
        // two-byte skip in ParseHevcSps.
        if (unit.payloadOffset + 2 > unit.end || ((packet[unit.payloadOffset] >> 1) & 0x3f) != kHevcSps) continue;
        Add(out, ParseHevcSps(packet.subspan(unit.payloadOffset, unit.end - unit.payloadOffset)));
      }
      break;
    case CodecKindAv1: Av1Declared(packet, out); break;
    default: break;
  }
  return out;
}

// An announced size with one side unknown gives no bound at all, not a bound on the other side.
PictureSize VideoBitstream::AllocationBound(PictureSize announced) {
  if (announced.Width <= 0 || announced.Height <= 0) return {};
  // Rounds up to a multiple of 128: 1080 + 127 = 1207, and clearing the low seven bits gives 1152.
  // The sum is 64 bits wide and capped because sides near INT32_MAX round up to 2^31.
  const auto side = [](std::int32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((std::int64_t{value} + 127) & ~std::int64_t{127}, INT32_MAX));
  };
  return {side(announced.Width), side(announced.Height)};
}

}  // namespace brennix::media
