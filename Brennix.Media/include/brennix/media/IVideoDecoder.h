#pragma once
// The contract between the client library and a platform video decoder. The
// client feeds packets from one thread at a time and reads the size at any time.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace brennix::media {

// A picture's visible size: what a stream announced, what its parameter sets
// declare. A decoder made for an announced size allocates for no larger picture
// (0 x 0: no bound known).
struct PictureSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Raised by a decoder's Feed after Dispose.
class ObjectDisposedError : public std::logic_error {
 public:
  explicit ObjectDisposedError(const std::string& objectName)
      : std::logic_error("Cannot access a disposed object: " + objectName) {}
};

class IVideoDecoder {
 public:
  virtual ~IVideoDecoder() = default;

  // One compressed packet, borrowed for the call. Frames that became visible
  // since the previous call (surface decoders) or frames decoded during this
  // call (memory decoders); 0 when skipped, not queued or no decoder is open;
  // never negative. Decoder errors never escape; after Dispose, throws
  // ObjectDisposedError.
  virtual int Feed(std::span<const std::uint8_t> packet) = 0;
  // Visible size after the crop; 0 until the first output format.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Copies the newest decoded picture as RGBA rows of destinationStride bytes,
  // never writing past destination (its size is the caller's buffer, which may
  // be smaller than the picture after a size change). Surface decoders write nothing.
  virtual void CopyLatestFrame(std::span<std::uint8_t> destination, int destinationStride) = 0;
  // The newest picture at width x height, nearest sample, as RGBA rows with the
  // same bounds (what the client hands an application that shows it at that
  // size). False, having written nothing, where the decoder only copies at the
  // picture's own size; by default it does.
  virtual bool CopyLatestFrameSampled(std::span<std::uint8_t> /*destination*/, int /*destinationStride*/, int /*width*/,
                                      int /*height*/) {
    return false;
  }
  virtual bool IsHardwareAccelerated() const = 0;
  // Whether pictures go straight to the display surface; by default they stay
  // in memory for CopyLatestFrame.
  virtual bool RendersToSurface() const { return false; }
  // A hint that the stream restarted from the host's side (a new encoder
  // session): a decoder may drop what it holds. By default ignored; the
  // application's decoders keep the default.
  virtual void OptionalHook() {}
  // Stops decoding and releases the decoder, its thread and its surface
  // resources. Later calls do nothing.
  virtual void Dispose() = 0;
};

// A decoder that decodes nothing: what a client gets when no platform decoder
// is installed. It keeps both default bodies.
class NullVideoDecoder final : public IVideoDecoder {
 public:
  int Feed(std::span<const std::uint8_t> packet) override;
  int Width() const override { return 0; }
  int Height() const override { return 0; }
  void CopyLatestFrame(std::span<std::uint8_t>, int) override {}
  bool IsHardwareAccelerated() const override { return false; }
  void Dispose() override { disposed_ = true; }

 private:
  bool disposed_ = false;
};

}  // namespace brennix::media
