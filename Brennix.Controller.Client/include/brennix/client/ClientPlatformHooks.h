#pragma once
// The client library's way to the platform: application start-up fills these once,
// before any session exists, and nothing changes them afterwards, so readers need
// no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/client/AudioContracts.h"
#include "brennix/client/ClientLogger.h"
#include "brennix/media/IVideoDecoder.h"

namespace brennix::client {

// Three tuning integers, each value installed satisfies First >= 1,
// Second >= First and Third >= First. The client uses them as
//   First:  host audio packets (20 ms) buffered before playback starts,
//   Second: half the playback buffer's capacity, in 20 ms packets,
//   Third:  half the video frames that may wait for the decoder; beyond that the
//           queue is dropped and a key frame is asked for.
struct ClientTuning {
  std::int32_t First = 2;
  std::int32_t Second = 4;
  std::int32_t Third = 4;
  static constexpr std::int32_t Ceiling = 64;
  bool IsValid() const { return First >= 1 && Second >= First && Third >= First; }
  // What the client uses: the default for a value that breaks the rules, each
  // member capped at Ceiling so a stray value cannot make huge buffers.
  ClientTuning Bounded() const {
    if (!IsValid()) return ClientTuning{};
    auto cap = [](std::int32_t v) { return v > Ceiling ? Ceiling : v; };
    return ClientTuning{cap(First), cap(Second), cap(Third)};
  }
  bool operator==(const ClientTuning&) const = default;
};

// Video codec ids shared by the client, the decoders' MIME mapping and the host.
inline constexpr std::string_view GatedCodecId = "av1";
inline constexpr std::string_view SecondaryCodecId = "hevc";
inline constexpr std::string_view DefaultCodecId = "h264";

// Codec kinds as the bitstream helpers take them. Kind 0 is the one codec whose
// packets the decoders may rewrite.
inline constexpr std::int32_t CodecKindH264 = 0;
inline constexpr std::int32_t CodecKindHevc = 1;
inline constexpr std::int32_t CodecKindAv1 = 2;

using CodecList = std::shared_ptr<const std::vector<std::string>>;

struct ClientPlatformHooks {
  // (logger) -> a new audio output; never null.
  static std::function<std::unique_ptr<IAudioOutput>(const ClientLogger&)> AudioOutputFactory;
  // () -> a new Opus decoder, or null when none can be made (the session then plays
  // no host audio).
  static std::function<std::unique_ptr<IAudioDecoder>()> AudioDecoderFactory;

  // The client library's own: how long a silent host is tolerated before the session
  // ends (tests shorten it).
  static std::int64_t InactivityLimitMs;

  static ClientTuning Tuning;
  // (codec id, announced size) -> a new decoder that allocates for no picture larger
  // than the announced one; may throw. Called once per video stream, from the
  // client's media thread.
  static std::function<std::unique_ptr<media::IVideoDecoder>(const std::string& codecId, media::PictureSize announced)>
      VideoDecoderFactory;
  // () -> the codec ids the device decodes, preferred first; the same read-only list
  // object on every call.
  static std::function<CodecList()> SupportedVideoCodecs;
  // () -> the path of the client's data file.
  static std::function<std::string()> PathResolver;

  // "av1" -> 2, "hevc" -> 1, anything else -> 0 (H.264), by exact comparison.
  static std::int32_t GetVideoCodecKind(std::string_view codecId);
};

}  // namespace brennix::client
