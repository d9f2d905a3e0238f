#pragma once
// What every decoder asks of a compressed packet before decoding it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
  std::int32_t Width = 0;   // visible size from the parameter set
  std::int32_t Height = 0;
  // Set when the picture order may differ from the decoding order, so that a
  // decoder may hold frames back before showing them.
  std::int32_t MayReorder = 0;
  std::int32_t MaxRefFrames = 0;

  std::string ToString() const;
  bool operator==(const VideoPacketInfo&) const = default;
};
static_assert(sizeof(VideoPacketInfo) == 28);

// The visible size a stream's parameter set declares.
struct PictureSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const PictureSize&) const = default;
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
  // The picture size the packet's parameter set declares, read without decoding: the
  // cropped size of an H.264 or HEVC sequence parameter set, the largest frame size
  // of an AV1 sequence header. nullopt when the packet carries none (or it does not
  // parse, or the kind is unknown).
  static std::optional<PictureSize> DeclaredSize(std::int32_t codecKind, std::span<const std::uint8_t> packet);
};

}  // namespace brennix::media
