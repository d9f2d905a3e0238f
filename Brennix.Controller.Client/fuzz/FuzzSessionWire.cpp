// Feeds arbitrary bytes to the session parser as a peer's stream, cut into chunks
// by the first input byte. Every frame either decodes or fails with ProtocolError;
// a decoded message encodes to a frame that decodes to the same bytes again.
#include <cstdint>
#include <cstdlib>

#include "brennix/client/SessionWire.h"

using namespace brennix::client::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  FrameReader reader;
  try {
    for (std::size_t i = 1; i < size; i += chunk) {
      reader.Append(reinterpret_cast<const char*>(data + i), std::min(chunk, size - i));
      while (auto frame = reader.Next()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
        try {
          const Message m = Decode(frame->type, {p, static_cast<std::size_t>(frame->payload.size())});
          const QByteArray again = Encode(m);
          const auto* q = reinterpret_cast<const std::uint8_t*>(again.constData()) + 5;
          const Message m2 = Decode(static_cast<std::uint8_t>(again[4]), {q, static_cast<std::size_t>(again.size() - 5)});
          if (Encode(m2) != again) std::abort();
        } catch (const ProtocolError&) {
          // A refused payload: the stream goes on to the next frame here; the client
          // ends the session instead.
        }
      }
    }
  } catch (const ProtocolError&) {
    // A refused frame header ends the stream.
  }
  return 0;
}
