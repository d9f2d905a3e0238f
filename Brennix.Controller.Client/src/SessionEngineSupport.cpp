#include "SessionEngineSupport.h"

namespace brennix::client {

wire::HostModeWire ToWire(const core::HostMode& mode) {
  wire::HostModeWire w;
  w.name = wire::TruncateUtf8(mode.Name().toStdString(), wire::ModeNameBytes);
  w.arg = mode.Arg();
  const auto packed = static_cast<std::uint32_t>(mode.Packed());
  w.kind = static_cast<std::uint8_t>(packed & 0xFF);
  w.byte1 = static_cast<std::uint8_t>((packed >> 8) & 0xFF);
  w.frameRate = static_cast<std::uint8_t>((packed >> 16) & 0xFF);
  w.byte3 = static_cast<std::uint8_t>((packed >> 24) & 0xFF);
  return w;
}

core::HostMode FromWire(const wire::HostModeWire& w) {
  const std::uint32_t packed = std::uint32_t(w.kind) | (std::uint32_t(w.byte1) << 8) | (std::uint32_t(w.frameRate) << 16) |
                               (std::uint32_t(w.byte3) << 24);
  return core::HostMode::FromPacked(QString::fromStdString(w.name), w.arg, static_cast<std::int32_t>(packed));
}

QString ReasonText(wire::CloseReason reason) {
  switch (reason) {
    case wire::CloseReason::Normal: return QStringLiteral("The session was closed.");
    case wire::CloseReason::HostClosed: return QStringLiteral("The host ended the session.");
    case wire::CloseReason::AuthenticationFailed: return QStringLiteral("The host did not accept the access secret.");
    case wire::CloseReason::ProtocolError: return QStringLiteral("The host sent a malformed message.");
    case wire::CloseReason::Inactivity: return QStringLiteral("The host stopped answering.");
    case wire::CloseReason::Flood: return QStringLiteral("The host sent too many messages.");
    case wire::CloseReason::VersionMismatch: return QStringLiteral("The host speaks another protocol version.");
    case wire::CloseReason::NoCommonCodec: return QStringLiteral("The host offers no video format this device decodes.");
    case wire::CloseReason::UnknownHost: return QStringLiteral("The server does not know this host.");
    case wire::CloseReason::HostOffline: return QStringLiteral("The host is offline.");
    case wire::CloseReason::LookupFailed: return QStringLiteral("The server could not be asked for the host.");
    case wire::CloseReason::ConnectionLost: return QStringLiteral("The connection to the host was lost.");
    case wire::CloseReason::HostBusy: return QStringLiteral("The host is busy with another session.");
    case wire::CloseReason::Throttled: return QStringLiteral("Too many attempts to reach this host. Wait a minute, then try again.");
  }
  return QStringLiteral("The session ended.");
}

std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}
QString Printable(const QString& text) { return QString::fromStdString(Printable(text.toStdString())); }

}  // namespace brennix::client
