/*
 * Defines the process-wide hooks and tuning values that sessions share, and maps a codec id to its
 * kind. The default inactivity limit is ten seconds; SessionEngine treats a link as stalled after
 * half of it.
 */
#include "brennix/client/ClientPlatformHooks.h"

namespace brennix::client {

std::function<std::unique_ptr<IAudioOutput>(const ClientLogger&)> ClientPlatformHooks::AudioOutputFactory;
std::function<std::unique_ptr<IAudioDecoder>()> ClientPlatformHooks::AudioDecoderFactory;
std::int64_t ClientPlatformHooks::InactivityLimitMs = 10'000;
ClientTuning ClientPlatformHooks::Tuning;
std::function<std::unique_ptr<media::IVideoDecoder>(const std::string&, media::PictureSize)>
    ClientPlatformHooks::VideoDecoderFactory;
std::function<CodecList()> ClientPlatformHooks::SupportedVideoCodecs;
std::function<std::string()> ClientPlatformHooks::PathResolver;

std::int32_t ClientPlatformHooks::GetVideoCodecKind(std::string_view codecId) {
  if (codecId == GatedCodecId) return CodecKindAv1;
  if (codecId == SecondaryCodecId) return CodecKindHevc;
  // An id that matches neither constant counts as H.264.
  return CodecKindH264;
}

}  // namespace brennix::client
