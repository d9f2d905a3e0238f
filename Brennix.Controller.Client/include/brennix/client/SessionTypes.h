#pragma once
// The values SessionClient's members and events carry.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "brennix/protocol/HostDisplay.h"

namespace brennix::client {

// The access secret, held only as long as the session needs it.
struct SecretHolder {
  QString Secret;
};

struct StatusMessageArgs {
  QString Text;
  std::int32_t Level = 0;  // 0 information, 1 detail of the current state, 2+ error
};

// A decoded picture in memory: 32-bit pixels, rows of Stride bytes. The client may
// hand the same object again, refilled in place, while the application keeps it;
// once the application calls Dispose the client makes a new one.
class VideoBitmap {
 public:
  VideoBitmap(std::int32_t width, std::int32_t height)
      : width_(width),
        height_(height),
        stride_(width * 4),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {}
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Stride() const { return stride_; }
  std::uint8_t* Data() { return pixels_.data(); }
  const std::uint8_t* Data() const { return pixels_.data(); }
  std::size_t SizeBytes() const { return pixels_.size(); }
  void Dispose() { disposed_.store(true, std::memory_order_release); }
  bool IsDisposed() const { return disposed_.load(std::memory_order_acquire); }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t stride_;
  std::vector<std::uint8_t> pixels_;
  std::atomic<bool> disposed_{false};
};

struct VideoFrame {
  std::shared_ptr<VideoBitmap> Image;  // null when the decoder renders to the surface
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t Kind = 0;  // protocol::FrameKind
};

struct VideoFormatInfo {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// The host's current state.
struct HostStateInfo {
  QString OptionCode;  // the host's active option code
  QString Detail;
  std::optional<std::int32_t> FrameRate;
  std::optional<bool> ModeHintFlag;
  std::optional<std::int32_t> Rate;  // video bit rate, kbit/s
  std::optional<bool> SwitchHintFlag;
  const QString& CodecCode() const { return OptionCode; }
  bool operator==(const HostStateInfo&) const = default;
};
using HostStreamState = HostStateInfo;

using HostDisplayItem = protocol::HostDisplay;

// Link measurements: round-trip time and received bytes per second.
struct LinkStats {
  std::int64_t RoundTripUs = -1;  // -1 until measured
  std::int64_t BytesPerSecond = 0;
  bool operator==(const LinkStats&) const = default;
};

// Video frames the client dropped (queue full or waiting for a key frame).
struct LinkExtra {
  std::int64_t DroppedFrames = 0;
  bool operator==(const LinkExtra&) const = default;
};

}  // namespace brennix::client
