#pragma once
// The server's base address: its canonical form and the built-in default.
#include <QString>

namespace brennix::protocol {

class ServerAddress {
 public:
  // The build's default server (BRENNIX_DEFAULT_SERVER_ADDRESS at build time).
  static QString Default();

  // Canonical form of a typed or stored address, or the empty text when it is empty
  // or cannot be a server address. Blanks are trimmed, a missing scheme reads as
  // https, scheme and host are lower-cased, the default port is dropped, and the
  // path always ends with '/' so relative API paths resolve under it. Only http and
  // https are accepted; user info, a query or a fragment make it unusable.
  static QString Normalize(const QString& text);

  // The configured address when it normalises, else the default.
  static QString OrDefault(const QString& configured);

  // True for an absolute http/https address with a host (the connect flow's check).
  static bool IsUsable(const QString& address);
};

}  // namespace brennix::protocol
