/*
 * Converts host modes between the core type and its wire form and prepares text for display or
 * logging. ToWire and FromWire mirror each other around one packed 32-bit value, so a change to
 * the byte order in one must be made in the other.
 */
#include "SessionEngineSupport.h"

#include "brennix/client/CloseReasonText.h"

namespace brennix::client {

wire::HostModeWire ToWire(const core::HostMode& mode) {
  wire::HostModeWire w;
  w.name = wire::TruncateUtf8(mode.Name().toStdString(), wire::ModeNameBytes);
  w.arg = mode.Arg();
  const auto packed = static_cast<std::uint32_t>(mode.Packed());
  // Lowest byte first: a packed value of 0x043C0201 gives kind 1, byte1 2, frameRate 60 and byte3
  // 4.
  w.kind = static_cast<std::uint8_t>(packed & 0xFF);
  w.byte1 = static_cast<std::uint8_t>((packed >> 8) & 0xFF);
  w.frameRate = static_cast<std::uint8_t>((packed >> 16) & 0xFF);
  w.byte3 = static_cast<std::uint8_t>((packed >> 24) & 0xFF);
  return w;
}

core::HostMode FromWire(const wire::HostModeWire& w) {
  const std::uint32_t packed = std::uint32_t(w.kind) | (std::uint32_t(w.byte1) << 8) |
                               (std::uint32_t(w.frameRate) << 16) | (std::uint32_t(w.byte3) << 24);
  return core::HostMode::FromPacked(QString::fromStdString(w.name), w.arg, static_cast<std::int32_t>(packed));
}

QString ReasonText(wire::CloseReason reason) { return CloseReasonText(static_cast<std::int32_t>(reason), false); }

std::string Printable(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and turn non-ASCII UTF-8 text into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}
QString Printable(const QString& text) { return QString::fromStdString(Printable(text.toStdString())); }

}  // namespace brennix::client
