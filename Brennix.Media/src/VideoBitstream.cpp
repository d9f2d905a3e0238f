#include "brennix/media/VideoBitstream.h"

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

int H264Type(std::span<const std::uint8_t> data, const NalUnit& unit) {
  return unit.payloadOffset < unit.end ? data[unit.payloadOffset] & 0x1f : -1;
}

bool HevcHasRandomAccessPicture(std::span<const std::uint8_t> data) {
  for (const NalUnit& unit : SplitNalUnits(data)) {
    if (unit.payloadOffset + 2 > unit.end) continue;
    int type = (data[unit.payloadOffset] >> 1) & 0x3f;
    if (type >= 16 && type <= 21) return true;  // BLA, IDR, CRA
  }
  return false;
}

// LEB128 as AV1 sizes its OBUs; false when it runs past the end or past 8 bytes.
bool ReadLeb128(std::span<const std::uint8_t> data, size_t& position, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < 8; ++i) {
    if (position >= data.size()) return false;
    std::uint8_t byte = data[position++];
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

bool Av1IsKeyFrame(std::span<const std::uint8_t> data) {
  constexpr int kSequenceHeader = 1;
  constexpr int kFrameHeader = 3;
  constexpr int kFrame = 6;
  bool sequenceHeader = false;
  bool reducedStillPicture = false;
  size_t position = 0;
  while (position < data.size()) {
    std::uint8_t header = data[position++];
    if (header & 0x80) return false;  // forbidden bit
    int type = (header >> 3) & 0x0f;
    bool extension = header & 0x04;
    bool hasSize = header & 0x02;
    if (extension && position++ >= data.size()) return false;
    std::uint64_t size = data.size() - position;
    if (hasSize && !ReadLeb128(data, position, size)) return false;
    if (size > data.size() - position) return false;
    std::span<const std::uint8_t> payload = data.subspan(position, static_cast<size_t>(size));
    position += static_cast<size_t>(size);
    if (type == kSequenceHeader && !payload.empty()) {
      BitReader reader(payload);
      reader.Bits(3);  // seq_profile
      reader.Bits(1);  // still_picture
      reducedStillPicture = reader.Bits(1) == 1;
      sequenceHeader = !reader.Failed();
    } else if ((type == kFrameHeader || type == kFrame) && sequenceHeader) {
      if (reducedStillPicture) return true;  // only key frames exist then
      BitReader reader(payload);
      if (reader.Bits(1)) return false;  // show_existing_frame
      std::uint32_t frameType = reader.Bits(2);
      return !reader.Failed() && frameType == 0;  // KEY_FRAME
    }
  }
  return false;
}

bool IsHighProfile(std::uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

void SkipScalingList(BitReader& reader, int size) {
  std::int32_t last = 8, next = 8;
  for (int j = 0; j < size && !reader.Failed(); ++j) {
    if (next != 0) {
      // delta_scale is -128..127 in a sound stream; any other value must not overflow.
      const std::int64_t delta = reader.SignedExpGolomb();
      next = static_cast<std::int32_t>(((last + delta) % 256 + 256) % 256);
    }
    last = next == 0 ? last : next;
  }
}

std::optional<VideoPacketInfo> ParseSps(std::span<const std::uint8_t> nal, int nalCount) {
  std::vector<std::uint8_t> rbsp = detail::Unescape(nal.subspan(1), 512);
  BitReader r(rbsp);
  VideoPacketInfo info;
  info.NalUnitCount = nalCount;
  info.ProfileIdc = static_cast<std::int32_t>(r.Bits(8));
  r.Bits(8);  // constraint flags
  info.LevelIdc = static_cast<std::int32_t>(r.Bits(8));
  r.UnsignedExpGolomb();  // seq_parameter_set_id
  std::uint32_t chroma = 1;
  if (IsHighProfile(static_cast<std::uint32_t>(info.ProfileIdc))) {
    chroma = r.UnsignedExpGolomb();
    if (chroma == 3) r.Bits(1);
    r.UnsignedExpGolomb();  // bit depths
    r.UnsignedExpGolomb();
    r.Bits(1);
    if (r.Bits(1)) {  // scaling matrices
      for (int i = 0; i < (chroma == 3 ? 12 : 8) && !r.Failed(); ++i) {
        if (r.Bits(1)) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  r.UnsignedExpGolomb();  // log2_max_frame_num_minus4
  std::uint32_t pocType = r.UnsignedExpGolomb();
  if (pocType == 0) {
    r.UnsignedExpGolomb();
  } else if (pocType == 1) {
    r.Bits(1);
    r.SignedExpGolomb();
    r.SignedExpGolomb();
    std::uint32_t cycle = r.UnsignedExpGolomb();
    for (std::uint32_t i = 0; i < cycle && i < 256 && !r.Failed(); ++i) r.SignedExpGolomb();
  }
  std::uint32_t refs = r.UnsignedExpGolomb();
  r.Bits(1);  // gaps_in_frame_num_value_allowed_flag
  std::uint32_t widthMbs = r.UnsignedExpGolomb() + 1;
  std::uint32_t heightUnits = r.UnsignedExpGolomb() + 1;
  std::uint32_t frameMbsOnly = r.Bits(1);
  if (!frameMbsOnly) r.Bits(1);
  r.Bits(1);  // direct_8x8_inference_flag
  std::uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (r.Bits(1)) {
    cropLeft = r.UnsignedExpGolomb();
    cropRight = r.UnsignedExpGolomb();
    cropTop = r.UnsignedExpGolomb();
    cropBottom = r.UnsignedExpGolomb();
  }
  if (r.Failed() || widthMbs > 1024 || heightUnits > 1024) return std::nullopt;
  std::int64_t cropX = chroma == 0 || chroma == 3 ? 1 : 2;
  std::int64_t cropY = (chroma == 1 ? 2 : 1) * (2 - static_cast<std::int64_t>(frameMbsOnly));
  std::int64_t width = static_cast<std::int64_t>(widthMbs) * 16 - cropX * (cropLeft + cropRight);
  std::int64_t height = static_cast<std::int64_t>(heightUnits) * 16 * (2 - frameMbsOnly) - cropY * (cropTop + cropBottom);
  info.Width = width > 0 ? static_cast<std::int32_t>(width) : 0;
  info.Height = height > 0 ? static_cast<std::int32_t>(height) : 0;
  info.MayReorder = pocType != 2 ? 1 : 0;
  info.MaxRefFrames = static_cast<std::int32_t>(refs > 32 ? 32 : refs);
  return info;
}

}  // namespace

std::string VideoPacketInfo::ToString() const {
  std::ostringstream out;
  out << "nal=" << NalUnitCount << " profile=" << ProfileIdc << " level=" << LevelIdc << ' ' << Width << 'x'
      << Height << " reorder=" << MayReorder << " refs=" << MaxRefFrames;
  return out.str();
}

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

std::optional<std::vector<std::uint8_t>> VideoBitstream::RewritePacket(std::span<const std::uint8_t> packet) {
  std::vector<NalUnit> units = SplitNalUnits(packet);
  auto removable = [&](const NalUnit& unit) {
    int type = H264Type(packet, unit);
    return type == kH264Filler || type == kH264EndOfSequence || type == kH264EndOfStream;
  };
  bool any = false;
  for (const NalUnit& unit : units) any = any || removable(unit);
  if (!any) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(packet.size());
  // Kept units are copied byte for byte, start code and trailing zeros included.
  out.insert(out.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(units[0].startCodeOffset));
  for (size_t i = 0; i < units.size(); ++i) {
    if (removable(units[i])) continue;
    size_t end = i + 1 < units.size() ? units[i + 1].startCodeOffset : packet.size();
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(units[i].startCodeOffset),
               packet.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::optional<VideoPacketInfo> VideoBitstream::Describe(std::span<const std::uint8_t> packet) {
  std::vector<NalUnit> units = SplitNalUnits(packet);
  for (const NalUnit& unit : units) {
    if (H264Type(packet, unit) != kH264Sps) continue;
    return ParseSps(packet.subspan(unit.payloadOffset, unit.end - unit.payloadOffset), static_cast<int>(units.size()));
  }
  return std::nullopt;
}

}  // namespace brennix::media
