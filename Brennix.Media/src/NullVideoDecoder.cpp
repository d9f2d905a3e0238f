/*
 * Rejects packets once disposed and otherwise reports zero for each one fed.
 */
#include "brennix/media/IVideoDecoder.h"

namespace brennix::media {

int NullVideoDecoder::Feed(std::span<const std::uint8_t>) {
  if (disposed_) throw ObjectDisposedError("NullVideoDecoder");
  return 0;
}

}  // namespace brennix::media
