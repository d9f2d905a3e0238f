#pragma once
// Which directory a lookup asks: the origin of the server address
// ("https://example.net:8443"), empty when the address is unusable.
#include <QString>

namespace brennix::protocol {

struct DirectoryScope {
  QString Origin;

  static DirectoryScope FromServer(const QString& serverAddress);
  bool IsEmpty() const { return Origin.isEmpty(); }
  bool operator==(const DirectoryScope&) const = default;
};

}  // namespace brennix::protocol
