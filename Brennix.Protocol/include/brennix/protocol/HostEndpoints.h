#pragma once
// Host addresses the user types, and the base address of a host reached directly.
// A bare 9-digit code, or one written in digit groups, is never an address (common
// address parsers read "123456789" as an IPv4 address): it stays a code.
#include <QString>

namespace brennix::protocol {

struct HostEndpoint;

class HostEndpoints {
 public:
  static constexpr int DirectPort = 26997;
  // The fragment that marks an address as a host's own, whatever its port.
  static inline const QString DirectFragment = QStringLiteral("direct");

  // True when `text` is a host address: a dotted-quad IPv4 address, an IPv6
  // address (bracketed when a port follows), or a host name whose last label has a
  // letter; each with an optional ":port" and an optional "http://" in front.
  static bool TryParse(const QString& text, HostEndpoint& endpoint);
  // The same, giving the direct base address of the host.
  static bool TryParse(const QString& text, QString& directAddress);

  // "http://<host>:<port>/" (IPv6 in brackets); empty when host or port is unusable.
  static QString BuildDirectUrl(const QString& host, int port);
};

struct HostEndpoint {
  QString Host;  // IPv4 dotted quad, IPv6 without brackets, or a host name (lower case)
  int Port = HostEndpoints::DirectPort;
  QString DirectUrl() const;
  bool operator==(const HostEndpoint&) const = default;
};

}  // namespace brennix::protocol
