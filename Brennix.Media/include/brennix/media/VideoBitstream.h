#pragma once
// What every decoder asks of a compressed packet before decoding it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brennix/media/IVideoDecoder.h"

namespace brennix::media {

// Codec kinds, as ClientPlatformHooks::GetVideoCodecKind gives them. Kind 0
// (H.264) is the one whose packets are rewritten and described.
inline constexpr std::int32_t CodecKindH264 = 0;
inline constexpr std::int32_t CodecKindHevc = 1;
inline constexpr std::int32_t CodecKindAv1 = 2;

// What an H.264 packet's sequence parameter set says, 28 bytes.
struct VideoPacketInfo {
  std::int32_t NalUnitCount = 0;
  std::int32_t ProfileIdc = 0;
  std::int32_t LevelIdc = 0;
  std::int32_t Width = 0;  // visible size from the parameter set
  std::int32_t Height = 0;
  // Set when the picture order may differ from the decoding order, so that a
  // decoder may hold frames back before showing them.
  std::int32_t MayReorder = 0;
  std::int32_t MaxRefFrames = 0;

  std::string ToString() const;
  bool operator==(const VideoPacketInfo&) const = default;
};
static_assert(sizeof(VideoPacketInfo) == 28);

// What the parameter sets of one packet declare: each one's size, in the order they
// stand, and whether one could not be read (cut, malformed, or a size no picture
// has). A decoder reads the last set of an id it sees, so every one counts.
struct DeclaredSizes {
  std::vector<PictureSize> Sizes;
  bool Unreadable = false;
  bool operator==(const DeclaredSizes&) const = default;
};

struct VideoBitstream {
  // True when decoding may start at this packet: an H.264 IDR picture, an HEVC
  // random-access picture, an AV1 key frame with its sequence header. Unknown
  // kinds answer true for any non-empty packet (nothing better is known).
  static bool IsKeyFrame(std::int32_t codecKind, std::span<const std::uint8_t> packet);
  // H.264 only: the packet without the NAL units that carry no picture and may
  // upset a hardware decoder mid-stream (filler data, end of sequence, end of
  // stream); nullopt when there is nothing to remove.
  static std::optional<std::vector<std::uint8_t>> RewritePacket(std::span<const std::uint8_t> packet);
  // H.264 only: the packet's sequence parameter set, or nullopt without one.
  static std::optional<VideoPacketInfo> Describe(std::span<const std::uint8_t> packet);
  // The picture sizes the packet's parameter sets declare, read without decoding:
  // the cropped size of every H.264 or HEVC sequence parameter set, the largest
  // frame size of every AV1 sequence header. Nothing for an unknown kind.
  static DeclaredSizes Declared(std::int32_t codecKind, std::span<const std::uint8_t> packet);
  // The largest picture a decoder may allocate for in a stream announced at this
  // size: each side rounded up to 128, room for any codec's alignment (1080 rows
  // are coded as 1088) and a decoder's row padding. 0 x 0 for 0 x 0 (no bound).
  static PictureSize AllocationBound(PictureSize announced);
};

}  // namespace brennix::media
