/*
 * Turns the number of a close reason into a sentence for the user. The same reason can need
 * opposite wording depending on who closed the session, so the flag picks one of two tables: a
 * protocol error sent by the host blames a message from this device, while one decided here blames
 * a message from the host.
 */
#include "brennix/client/CloseReasonText.h"

#include "brennix/client/SessionWire.h"

namespace brennix::client {

namespace {

QString SentByHost(wire::CloseReason reason) {
  switch (reason) {
    case wire::CloseReason::AuthenticationFailed: return QStringLiteral("The host did not accept the access secret.");
    case wire::CloseReason::ProtocolError: return QStringLiteral("The host could not read a message from this device.");
    case wire::CloseReason::Inactivity: return QStringLiteral("The host heard nothing from this device for too long.");
    case wire::CloseReason::Flood: return QStringLiteral("The host found that this device sent too many messages.");
    case wire::CloseReason::VersionMismatch: return QStringLiteral("The host speaks another protocol version.");
    case wire::CloseReason::NoCommonCodec:
      return QStringLiteral("The host offers no video format this device decodes.");
    case wire::CloseReason::HostBusy: return QStringLiteral("The host is busy with another session.");
    case wire::CloseReason::Throttled:
      return QStringLiteral("Too many attempts to reach this host. Wait a minute, then try again.");
    // Catches Normal and HostClosed, reasons with no wording of their own on this side, such as
    // HostOffline, and numbers that match no case.
    default: return QStringLiteral("The host ended the session.");
  }
}

QString DecidedHere(wire::CloseReason reason) {
  switch (reason) {
    case wire::CloseReason::Normal: return QStringLiteral("The session was closed.");
    case wire::CloseReason::HostClosed: return QStringLiteral("The host ended the session.");
    case wire::CloseReason::AuthenticationFailed: return QStringLiteral("The host did not accept the access secret.");
    case wire::CloseReason::ProtocolError: return QStringLiteral("The host sent a malformed message.");
    case wire::CloseReason::Inactivity: return QStringLiteral("The host stopped answering.");
    case wire::CloseReason::Flood: return QStringLiteral("The host sent too many messages.");
    case wire::CloseReason::VersionMismatch: return QStringLiteral("The host speaks another protocol version.");
    case wire::CloseReason::NoCommonCodec:
      return QStringLiteral("The host offers no video format this device decodes.");
    case wire::CloseReason::UnknownHost: return QStringLiteral("The server does not know this host.");
    case wire::CloseReason::HostOffline: return QStringLiteral("The host is offline.");
    case wire::CloseReason::LookupFailed: return QStringLiteral("The server could not be asked for the host.");
    case wire::CloseReason::ConnectionLost: return QStringLiteral("The connection to the host was lost.");
    case wire::CloseReason::HostBusy: return QStringLiteral("The host is busy with another session.");
    case wire::CloseReason::Throttled:
      return QStringLiteral("Too many attempts to reach this host. Wait a minute, then try again.");
  }
  // The switch has no default label, so a number without a case leaves it and ends up here.
  return QStringLiteral("The session ended.");
}

}  // namespace

QString CloseReasonText(std::int32_t reason, bool sentByHost) {
  // The cast checks nothing. Both tables must therefore keep a fallback sentence, because a value
  // that names no reason can reach them.
  const auto code = static_cast<wire::CloseReason>(reason);
  return sentByHost ? SentByHost(code) : DecidedHere(code);
}

}  // namespace brennix::client
