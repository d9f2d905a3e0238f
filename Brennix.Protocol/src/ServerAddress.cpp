/*
 * Turns typed server addresses into one canonical http or https URL, with an empty string for text
 * that is refused. OrDefault passes both the configured text and the built-in default through
 * Normalize, so either comes back in the same form.
 */
#include "brennix/protocol/ServerAddress.h"

#include <QUrl>

#ifndef BRENNIX_DEFAULT_SERVER_ADDRESS
#define BRENNIX_DEFAULT_SERVER_ADDRESS "https://connect.brennix.app/"
#endif

namespace brennix::protocol {

QString ServerAddress::Default() { return QStringLiteral(BRENNIX_DEFAULT_SERVER_ADDRESS); }

QString ServerAddress::Normalize(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  for (const QChar c : trimmed) {
    if (c.isSpace() || c.category() == QChar::Other_Control) return {};
  }
  if (!trimmed.contains(QLatin1String("://"))) trimmed.prepend(QLatin1String("https://"));
  QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return {};
  url.setScheme(scheme);
  url.setHost(url.host().toLower());
  if ((scheme == QLatin1String("https") && url.port() == 443) ||
      (scheme == QLatin1String("http") && url.port() == 80)) {
    url.setPort(-1);
  }
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path.append(QLatin1Char('/'));
  url.setPath(path);
  return url.toString(QUrl::FullyEncoded);
}

QString ServerAddress::OrDefault(const QString& configured) {
  const QString normalized = Normalize(configured);
  return normalized.isEmpty() ? Normalize(Default()) : normalized;
}

// Changes nothing and is looser than Normalize: a query or user info passes here.
bool ServerAddress::IsUsable(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && !url.isRelative() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && !url.host().isEmpty();
}

}  // namespace brennix::protocol
