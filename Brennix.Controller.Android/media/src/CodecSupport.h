#pragma once
// What the decoders share: the packet preparation both video decoders make
// before the codec (the H.264 rewrite and the one-time descriptions of the
// stream in the log), and the release of a framework codec.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brennix/android/MediaCodec.h"

namespace brennix::app::media {

class VideoPacketPrep {
 public:
  // The bytes to feed: `input`, or its rewrite kept in `storage`.
  std::span<const std::uint8_t> Prepare(std::int32_t codecKind, std::span<const std::uint8_t> input,
                                        std::optional<std::vector<std::uint8_t>>& storage);

 private:
  bool rewriteLogged_ = false;
  bool firstPacketLogged_ = false;
};

// Stops (a platform failure of the stop is ignored) and releases the codec.
void StopAndRelease(std::unique_ptr<android::MediaCodec>& codec);

}  // namespace brennix::app::media
