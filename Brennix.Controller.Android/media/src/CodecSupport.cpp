/*
 * Chooses the bytes a video codec is fed and tears codecs down. Packets of other codecs pass
 * straight through; H.264 packets are offered to the rewriter first, and each kind of log line is
 * written once per object.
 */
#include "CodecSupport.h"

#include "brennix/media/VideoBitstream.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

std::span<const std::uint8_t> VideoPacketPrep::Prepare(std::int32_t codecKind, std::span<const std::uint8_t> input,
                                                       std::optional<std::vector<std::uint8_t>>& storage) {
  if (codecKind != brennix::media::CodecKindH264) return input;
  storage = brennix::media::VideoBitstream::RewritePacket(input);
  if (storage) {
    if (!rewriteLogged_) {
      rewriteLogged_ = true;
      auto before = brennix::media::VideoBitstream::Describe(input);
      auto after = brennix::media::VideoBitstream::Describe(*storage);
      log::Info(log::AppTag, "video packets rewritten: ", before ? before->ToString() : "-", " -> ",
                after ? after->ToString() : "-");
    }
    // The result views storage, so the caller must keep storage unchanged until the bytes are
    // consumed.
    return *storage;
  }
  if (!firstPacketLogged_) {
    if (auto info = brennix::media::VideoBitstream::Describe(input)) {
      // Set only once a packet could be described, so an unreadable first packet leaves the line
      // for a later one.
      firstPacketLogged_ = true;
      log::Info(log::AppTag, "first video packet: ", info->ToString(),
                info->MayReorder && info->MaxRefFrames > 1
                    ? log::Concat(" profile ", info->ProfileIdc, " may reorder frames; output can lag")
                    : std::string());
    }
  }
  return input;
}

void StopAndRelease(std::unique_ptr<android::MediaCodec>& codec) {
  if (!codec) return;
  try {
    codec->Stop();
  } catch (const android::IllegalStateException&) {
  }
  // Runs even after a failed stop.
  codec->Release();
  codec.reset();
}

}  // namespace brennix::app::media
