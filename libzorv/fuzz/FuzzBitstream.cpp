// Fuzzes the packet helpers every decoder runs on untrusted stream data.
#include <brennix/media/MediaFrames.h>
#include <brennix/media/VideoBitstream.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using brennix::media::MediaFrames;
using brennix::media::VideoBitstream;

// Runs one fuzz input through key frame detection, header reading, rewriting and description, then
// through a plane copy whose sizes come from that same input. Results are mostly discarded; the
// one property checked directly is that a rewritten packet is no longer than its source.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> packet(data, size);
  for (int32_t kind = 0; kind < 4; ++kind) {
    VideoBitstream::IsKeyFrame(kind, packet);
    (void)VideoBitstream::Declared(kind, packet);
  }
  if (auto rewritten = VideoBitstream::RewritePacket(packet)) {
    VideoBitstream::IsKeyFrame(0, *rewritten);
    if (rewritten->size() > size) __builtin_trap();  // a rewrite only removes
  }
  if (auto info = VideoBitstream::Describe(packet)) (void)info->ToString();

  // Picture geometry from the first bytes, planes from the rest.
  if (size >= 6) {
    // Width and height stay within 0 to 63, while strides and destination size vary independently,
    // so strides narrower than a row and destinations too small both occur.
    int width = data[0] % 64, height = data[1] % 64, stride = data[2] % 300;
    int uvStride = data[3] % 40, pixelStride = 1 + data[4] % 2, destinationSize = data[5] * 16;
    std::span<const uint8_t> planes = packet.subspan(6);
    std::vector<uint8_t> destination(static_cast<size_t>(destinationSize));
    MediaFrames::CopyYuvPlanes(planes, width, planes.subspan(planes.size() / 2), planes.subspan(planes.size() / 3),
                               uvStride, pixelStride, width, height, destination, stride);
  }
  return 0;
}
