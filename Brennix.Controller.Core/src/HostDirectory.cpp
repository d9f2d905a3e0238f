/*
 * Finds hosts in three ways: by asking a directory server about known codes, by probing one
 * address over HTTP, and by sending a UDP query on the local network. Answers are checked and
 * clipped before they become host entries, and the merge functions then combine the lists with one
 * entry per code. The HTTP paths return tasks whose continuations turn the raw answer into
 * results, while the local search runs as one blocking loop inside its own task.
 */
#include "brennix/core/HostDirectory.h"

#include <set>
#include <stdexcept>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUdpSocket>

#include "brennix/core/JsonRead.h"
#include "brennix/runtime/Log.h"

namespace brennix::core {
namespace {
constexpr const char* kTag = "HostDir";

// The pattern is static, so it is compiled once and shared by every later call.
bool IsCode(const QString& code) {
  static const QRegularExpression re(QStringLiteral("^[0-9]{9}$"));
  return re.match(code).hasMatch();
}

QString Clip(const QString& text, qsizetype limit) {
  QString out = text.simplified();
  if (out.size() > limit) {
    qsizetype cut = limit;
    // A character outside the basic plane takes two UTF-16 units. With a limit of 128, a high
    // surrogate at index 127 would lose its partner, so the cut moves back to 127 units.
    if (out.at(cut - 1).isHighSurrogate()) --cut;
    out = out.left(cut);
  }
  return out;
}

// Where the search goes: the caller's target, else the BRENNIX_LOCAL_SEARCH setting
// ("loopback" or an IPv4 address), else every interface's broadcast address. A setting
// that is neither fails the search rather than falling back to the whole network.
std::vector<QHostAddress> SearchTargets(const QString& target) {
  if (!target.isEmpty()) return {QHostAddress(target)};
  const QString setting = qEnvironmentVariable("BRENNIX_LOCAL_SEARCH").trimmed();
  if (setting.compare(QLatin1String("loopback"), Qt::CaseInsensitive) == 0)
    return {QHostAddress(QHostAddress::LocalHost)};
  if (!setting.isEmpty()) {
    const QHostAddress address(setting);
    // Text that does not parse as an address, such as a host name, leaves a null address whose
    // protocol is not IPv4, so it is refused here together with IPv6.
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
      throw std::invalid_argument("local search: BRENNIX_LOCAL_SEARCH is neither \"loopback\" nor an IPv4 address");
    }
    return {address};
  }
  std::vector<QHostAddress> targets;
  for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
    const auto flags = ni.flags();
    // Only interfaces that are up and can broadcast take part; loopback is reached through the
    // setting or an explicit target. The list may end up empty, which RunAsync reports as a query
    // that could not be sent.
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanBroadcast) ||
        (flags & QNetworkInterface::IsLoopBack)) {
      continue;
    }
    for (const QNetworkAddressEntry& entry : ni.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull()) {
        targets.push_back(entry.broadcast());
      }
    }
  }
  return targets;
}

struct LookupAnswer {
  QList<HostStatus> Hosts;
  // One malformed entry throws and so rejects the whole answer. Code and online state are
  // required, whereas a missing name or address becomes empty text and a missing port becomes
  // DirectPort.
  static LookupAnswer FromJson(const QJsonValue& value) {
    LookupAnswer a;
    for (const QJsonValue& v : json::Array(json::Object(value), "hosts")) {
      const QJsonObject o = json::Object(v);
      HostStatus h;
      h.Code = json::String(o, "code");
      if (!IsCode(h.Code)) throw JsonShapeError("a host code is not nine digits");
      h.DisplayName = Clip(json::OptionalString(o, "name").value_or(QString()), 128);
      h.Address = json::OptionalString(o, "address").value_or(QString()).trimmed();
      h.Port = json::Int(o, "port", protocol::HostEndpoints::DirectPort);
      if (h.Port < 1 || h.Port > 65535) throw JsonShapeError("a host port is out of range");
      h.IsOnline = json::Bool(o, "online");
      h.InDirectory = true;
      a.Hosts.push_back(h);
    }
    return a;
  }
};
}  // namespace

// A null client selects the shared one; the pointer is moved from only after it has tested
// non-null.
HostDirectoryService::HostDirectoryService(std::shared_ptr<CoreHttpService> http)
    : http_(http ? std::move(http) : CoreHttpService::Shared()) {}

Task<DirectoryLookupResult> HostDirectoryService::LookupAsync(const QString& serverAddress,
                                                              const protocol::DirectoryScope& scope,
                                                              const QStringList& codes, const CancellationToken& token,
                                                              const std::optional<QString>& bearerToken) {
  // Serves twice: it drops repeated codes while the request is built, and the continuation keeps a
  // copy to filter the answer.
  std::set<QString> asked;
  QJsonArray list;
  for (const QString& code : codes) {
    if (!IsCode(code) || !asked.insert(code).second) continue;
    // The count is checked after the insert, so the first distinct code beyond the limit ends the
    // loop before it is appended. With a limit of 3 and four distinct codes, three are sent.
    if (static_cast<int>(asked.size()) > MaxCodesPerLookup) break;
    list.append(code);
  }
  // With nothing to ask, no request is made, but the server address is still resolved so that an
  // unusable one fails the task instead of passing as an empty result.
  if (list.isEmpty()) {
    try {
      (void)CoreHttpService::ResolveTarget(serverAddress, QStringLiteral("api/directory/lookup"));
    } catch (...) {
      return FromException<DirectoryLookupResult>(std::current_exception());
    }
    return FromResult(DirectoryLookupResult{{}, scope});
  }
  const QJsonObject body{{"scope", scope.Origin}, {"codes", list}};
  return http_
      ->SendJsonAsync<LookupAnswer>(HttpMethod::Post, serverAddress, QStringLiteral("api/directory/lookup"),
                                    bearerToken, body, token)
      .then(QtFuture::Launch::Sync,
            Continued([scope, asked](QFuture<std::optional<LookupAnswer>> done) -> DirectoryLookupResult {
              try {
                // Rethrows an exception stored in the future, so request failures reach the
                // handler below.
                done.waitForFinished();
                DirectoryLookupResult result{{}, scope};
                const auto answer = done.result();
                for (const HostStatus& h : answer->Hosts) {
                  if (asked.count(h.Code)) result.Hosts.push_back(h);  // only what was asked
                }
                return result;
              } catch (const ApiRequestException& e) {
                // Only this error code becomes a HostDirectoryException; every other API error
                // passes on unchanged.
                if (e.ErrorCode() == QLatin1String("directory_unavailable")) {
                  throw HostDirectoryException(e.StatusCode(), e.Message());
                }
                throw;
              }
            }));
}

Task<std::optional<HostStatus>> HostDirectoryService::ProbeAsync(const protocol::HostEndpoint& endpoint,
                                                                 const CancellationToken& token) {
  const QString base = endpoint.DirectUrl();
  if (base.isEmpty()) return FromResult(std::optional<HostStatus>());
  // Copied because the continuation may run after the caller's endpoint is gone. The reported
  // address is the one probed, not one claimed in the answer.
  const QString address = endpoint.Host;
  const int port = endpoint.Port;
  return http_->SendAsync(HttpMethod::Get, base, QStringLiteral("api/host/identity"), std::nullopt, std::nullopt, token)
      .then(QtFuture::Launch::Sync, Continued([address, port](QFuture<HttpAnswer> done) -> std::optional<HostStatus> {
              try {
                done.waitForFinished();
                const HttpAnswer answer = done.result();
                // Checked before parsing, so an oversized body is never handed to the JSON reader.
                if (answer.Body.size() > MaxProbeAnswerBytes) return std::nullopt;
                const QJsonObject o = json::Object(CoreHttpService::ReadAnswer(answer));
                HostStatus h;
                h.Code = json::String(o, "code");
                if (!IsCode(h.Code)) return std::nullopt;
                h.DisplayName = Clip(json::OptionalString(o, "name").value_or(QString()), 128);
                h.Address = address;
                h.Port = port;
                h.IsOnline = true;
                return h;
              } catch (const OperationCanceled&) {
                throw;
              } catch (const std::exception& e) {
                log::Info(kTag, "no host answered the probe: ", e.what());
                return std::nullopt;
              }
            }));
}

Task<std::optional<HostStatus>> HostDirectoryService::ProbeAsync(const QString& directAddress,
                                                                 const CancellationToken& token) {
  protocol::HostEndpoint endpoint;
  // Accepts a full http URL first, taking DirectPort when it names no port. Anything else,
  // including other schemes, is left to TryParse, and a refusal there yields an empty result
  // without a request.
  const QUrl url(directAddress.trimmed(), QUrl::StrictMode);
  if (url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty()) {
    endpoint.Host = url.host();
    endpoint.Port = url.port(protocol::HostEndpoints::DirectPort);
  } else if (!protocol::HostEndpoints::TryParse(directAddress, endpoint)) {
    return FromResult(std::optional<HostStatus>());
  }
  return ProbeAsync(endpoint, token);
}

// The first entry for a code wins, so fresh data replaces previous data. Fresh A, B and previous
// B, C give A, B, C with the fresh B; under FreshOnly, C is left out.
QList<HostStatus> HostStatusList::Merge(const QList<HostStatus>& fresh, const QList<HostStatus>& previous, int mode) {
  QList<HostStatus> out;
  std::set<QString> seen;
  for (const HostStatus& h : fresh) {
    if (seen.insert(h.Code).second) out.push_back(h);
  }
  if (mode == FreshOnly) return out;
  for (const HostStatus& h : previous) {
    if (seen.insert(h.Code).second) out.push_back(h);
  }
  return out;
}

QList<HostStatus> HostStatusList::Merge(const QList<HostStatus>& server, const QList<LocalHost>& local, int mode) {
  // The empty previous list makes this call only remove duplicates from the server list, whatever
  // the mode. Local hosts are then added in either mode, but never replace a server entry with the
  // same code.
  QList<HostStatus> out = Merge(server, QList<HostStatus>{}, mode);
  std::set<QString> seen;
  for (const HostStatus& h : out) seen.insert(h.Code);
  for (const LocalHost& l : local) {
    if (!seen.insert(l.Code).second) continue;
    HostStatus h;
    h.Code = l.Code;
    h.DisplayName = l.DisplayName;
    h.Address = l.Address;
    h.IsOnline = l.Online;
    h.InDirectory = false;
    out.push_back(h);
  }
  return out;
}

Task<QList<LocalHost>> DirectoryProbe::RunAsync(const DirectoryProbeOptions& options, const CancellationToken& token) {
  // Options and token are captured by value because the work can outlast the caller's references.
  return brennix::RunAsync([options, token]() -> QList<LocalHost> {
    token.ThrowIfCancellationRequested();
    QUdpSocket socket;
    // Port 0 lets the system pick a free port; hosts answer to the sender's port, so no fixed one
    // is needed.
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) {
      throw std::runtime_error("local search: cannot open a socket: " + socket.errorString().toStdString());
    }
    const std::vector<QHostAddress> targets = SearchTargets(options.Target);
    const QByteArray query = R"({"query":"brennix.hosts","version":1})";
    int sent = 0;
    for (const QHostAddress& target : targets) {
      if (socket.writeDatagram(query, target, static_cast<quint16>(options.Port)) == query.size()) ++sent;
    }
    // A query that reached no network is no answer "nobody is there".
    if (sent == 0) throw std::runtime_error("local search: the query could not be sent on any network");
    QList<LocalHost> found;
    // Taken once for the whole search, so matching each answer to an interface does not query the
    // system again.
    const auto interfaces = QNetworkInterface::allInterfaces();
    std::set<QString> codes;
    QDeadlineTimer deadline(options.ListenFor);
    while (!deadline.hasExpired() && static_cast<int>(found.size()) < options.MaxHosts) {
      token.ThrowIfCancellationRequested();
      // Waits at most 50 ms at a time, so cancellation is noticed soon even when nobody answers.
      // The lower bound of 1 matters because a negative timeout would wait without end.
      const int wait = static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50));
      if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(std::max(wait, 1))) continue;
      while (socket.hasPendingDatagrams() && static_cast<int>(found.size()) < options.MaxHosts) {
        const qint64 size = socket.pendingDatagramSize();
        // Receiving also removes the datagram from the queue, so it must happen before any skip or
        // the inner loop would meet the same one again. The extra byte lets an oversized datagram
        // show itself instead of looking like a complete one cut at the limit.
        const QNetworkDatagram datagram = socket.receiveDatagram(MaxAnswerBytes + 1);
        if (size < 0 || size > MaxAnswerBytes || datagram.data().size() > MaxAnswerBytes) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(datagram.data());
        if (!doc.isObject()) continue;
        const QJsonObject o = doc.object();
        const QString code = o.value("code").toString();
        // The insert stands last on purpose: an answer without a proper name does not use up its
        // code, and a later good answer can still be accepted.
        if (!IsCode(code) || !o.value("name").isString() || !codes.insert(code).second) continue;
        LocalHost host;
        host.Code = code;
        host.DisplayName = Clip(o.value("name").toString(), 128);
        QHostAddress sender = datagram.senderAddress();
        // An IPv4 sender may be reported in IPv6-mapped form. It is converted back so that the
        // address text is plain IPv4 and the subnet test below compares the same family.
        if (sender.protocol() == QAbstractSocket::IPv6Protocol) {
          bool ok = false;
          const quint32 v4 = sender.toIPv4Address(&ok);
          if (ok) sender = QHostAddress(v4);
        }
        host.Address = sender.toString();
        for (const QNetworkInterface& ni : interfaces) {
          for (const QNetworkAddressEntry& entry : ni.addressEntries()) {
            if (entry.ip().protocol() == sender.protocol() && sender.isInSubnet(entry.ip(), entry.prefixLength())) {
              host.InterfaceName = ni.humanReadableName();
            }
          }
        }
        found.push_back(host);
      }
    }
    return found;
  });
}

}  // namespace brennix::core
