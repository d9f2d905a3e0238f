#pragma once
// Small helpers the session engine's files share.
#include <cstdint>
#include <string>

#include <QString>

#include "brennix/client/SessionWire.h"
#include "brennix/core/HostMode.h"

namespace brennix::client {

inline constexpr const char* kSessionTag = "Session";

wire::HostModeWire ToWire(const core::HostMode& mode);
core::HostMode FromWire(const wire::HostModeWire& w);
QString ReasonText(wire::CloseReason reason);
// Peer text for a log line: control characters (a forged line break) become '?'.
std::string Printable(std::string text);
QString Printable(const QString& text);

}  // namespace brennix::client
