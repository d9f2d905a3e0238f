/*
 * Recognises host addresses in typed text and builds the direct base address from a host and port.
 * TryParse trims and lower-cases the text, strips the scheme and one trailing slash, then tries
 * bracketed IPv6, bare IPv6, and finally IPv4 or a host name with an optional port. BuildDirectUrl
 * checks its host again with the same helpers, since it can also be called on its own.
 */
#include "brennix/protocol/HostEndpoints.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace brennix::protocol {
namespace {

bool IsDottedQuad(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return false;
  for (int i = 1; i <= 4; ++i) {
    if (m.captured(i).toInt() > 255) return false;
  }
  return true;
}

// Expects lower-case text, so callers fold the case first. The letter required in the last label
// is what turns away "123456789", and also "1.2.3".
bool IsHostName(const QString& text) {
  if (text.isEmpty() || text.size() > 253) return false;
  static const QRegularExpression label(QStringLiteral("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"));
  const QStringList labels = text.split(QLatin1Char('.'));
  for (const QString& l : labels) {
    if (!label.match(l).hasMatch()) return false;
  }
  static const QRegularExpression letter(QStringLiteral("[a-z]"));
  return labels.last().contains(letter);
}

bool IsIpv6(const QString& text) {
  if (!text.contains(QLatin1Char(':'))) return false;
  QHostAddress address;
  return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// On an out-of-range number port is already overwritten when this returns false, so the result
// must be checked before port is used.
bool ParsePort(const QString& text, int& port) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  if (!digits.match(text).hasMatch()) return false;
  port = text.toInt();
  return port >= 1 && port <= 65535;
}

}  // namespace

QString HostEndpoint::DirectUrl() const { return HostEndpoints::BuildDirectUrl(Host, Port); }

bool HostEndpoints::TryParse(const QString& text, HostEndpoint& endpoint) {
  QString rest = text.trimmed().toLower();
  if (rest.startsWith(QLatin1String("http://"))) rest = rest.mid(7);
  if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
  if (rest.isEmpty() || rest.size() > 300) return false;
  // Parsing fills a local value that starts with DirectPort; the caller's endpoint changes only on
  // success.
  HostEndpoint parsed;
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    // For "[::1]:8080" close is 4, the host is "::1" and the rest ":8080" goes to the port check.
    parsed.Host = rest.mid(1, close - 1);
    const QString after = rest.mid(close + 1);
    if (!after.isEmpty() && (!after.startsWith(QLatin1Char(':')) || !ParsePort(after.mid(1), parsed.Port)))
      return false;
    if (!IsIpv6(parsed.Host)) return false;
  } else if (IsIpv6(rest)) {
    // Tested before the split at the last colon, which would take the final group of an IPv6
    // address for a port. "::1:8080" is therefore all address, with the default port.
    parsed.Host = rest;
  } else {
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    parsed.Host = colon < 0 ? rest : rest.left(colon);
    // A colon with nothing after it fails, because ParsePort needs at least one digit.
    if (colon >= 0 && !ParsePort(rest.mid(colon + 1), parsed.Port)) return false;
    if (!IsDottedQuad(parsed.Host) && !IsHostName(parsed.Host)) return false;
  }
  endpoint = parsed;
  return true;
}

bool HostEndpoints::TryParse(const QString& text, QString& directAddress) {
  HostEndpoint endpoint;
  if (!TryParse(text, endpoint)) return false;
  directAddress = endpoint.DirectUrl();
  return !directAddress.isEmpty();
}

QString HostEndpoints::BuildDirectUrl(const QString& host, int port) {
  const QString h = host.trimmed();
  if (h.isEmpty() || port < 1 || port > 65535) return {};
  if (!IsDottedQuad(h) && !IsIpv6(h) && !IsHostName(h.toLower())) return {};
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  const QString shown = IsIpv6(h) ? QLatin1Char('[') + h + QLatin1Char(']') : h.toLower();
  return QStringLiteral("http://%1:%2/").arg(shown).arg(port);
}

}  // namespace brennix::protocol
