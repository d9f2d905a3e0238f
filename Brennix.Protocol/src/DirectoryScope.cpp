/*
 * Reduces a server address to its scheme, host and port, so addresses that differ only in their
 * path give equal scopes.
 */
#include "brennix/protocol/DirectoryScope.h"

#include <QUrl>

#include "brennix/protocol/ServerAddress.h"

namespace brennix::protocol {

DirectoryScope DirectoryScope::FromServer(const QString& serverAddress) {
  const QString normalized = ServerAddress::Normalize(serverAddress);
  if (normalized.isEmpty()) return {};
  const QUrl url(normalized);
  return {url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded)};
}

}  // namespace brennix::protocol
