// The way to the host: the endpoint lookup through the server, the name
// resolution and the TCP connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "SessionEngine.h"
#include "SessionEngineSupport.h"
#include "brennix/client/NameResolver.h"

namespace brennix::client {

namespace {
// Counted afresh for each address tried: a host with three addresses that do not answer takes up
// to 15 s before the attempt is given up.
constexpr std::int64_t kConnectLimitMs = 5'000;
constexpr std::int64_t kLookupLimitMs = 10'000;
constexpr std::int64_t kResolveLimitMs = 10'000;
constexpr std::size_t kMaxLookupAnswer = 4096;

// Looks at length and characters, not at structure: "host-1.lan" and "::1" pass, while "host/path"
// and "user@host" fail on the slash and the at sign.
bool IsValidHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (QChar c : host) {
    if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    // isLetterOrNumber also accepts letters outside ASCII, such as an accented e, so the range
    // needs this second test.
    if (c.unicode() > 127) return false;
  }
  return true;
}

}  // namespace

// A blocking call built on a local event loop. host and port are written only on success. A false
// return has already ended the session with a reason, except when the session is stopping, where
// nothing is reported here.
bool SessionEngine::ResolveThroughServer(std::string& host, std::uint16_t& port) {
  QUrl base(address_);
  // QUrl::resolved replaces what follows the last slash. With a base path of /app the request
  // would go to /api/hosts/..., with /app/ it goes to /app/api/hosts/....
  if (!base.path().endsWith('/')) base.setPath(base.path() + '/');
  const QUrl url = base.resolved(QUrl(QStringLiteral("api/hosts/%1/endpoint").arg(code_)));
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setTransferTimeout(static_cast<int>(kLookupLimitMs));
  // A redirect would send the request (and trust) elsewhere: a 3xx is an error answer.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QTimer poll;
  const auto started = NowMs();
  // Setting stopping_ does not wake the event loop, so this timer looks at it every 50 ms and also
  // enforces the overall limit.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (stopping_.load() || NowMs() - started > kLookupLimitMs) {
      reply->abort();
      loop.quit();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (static_cast<std::size_t>(received) > kMaxLookupAnswer) reply->abort();
  });
  poll.start(50);
  // A reply that is already finished will not emit the signal again, and the loop would then run
  // until the timer's limit.
  if (!reply->isFinished()) loop.exec();
  poll.stop();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // One byte more than allowed is read, so that an answer of exactly 4096 bytes passes and a
  // longer one shows as 4097 and is refused below.
  const QByteArray body = reply->read(kMaxLookupAnswer + 1);
  const bool finished = reply->isFinished();
  delete reply;
  // Tested before the status: the abort made for a stop would otherwise be reported as a failed
  // lookup.
  if (stopping_.load()) return false;
  if (status == 404) {
    End(wire::CloseReason::UnknownHost, ReasonText(wire::CloseReason::UnknownHost), false);
    return false;
  }
  if (status == 503) {
    End(wire::CloseReason::HostOffline, ReasonText(wire::CloseReason::HostOffline), false);
    return false;
  }
  if (!finished || status != 200 || static_cast<std::size_t>(body.size()) > kMaxLookupAnswer) {
    End(wire::CloseReason::LookupFailed, ReasonText(wire::CloseReason::LookupFailed), false);
    return false;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonObject o = doc.object();
  const QString answeredCode = o.value("code").toString();
  const QString address = o.value("address").toString();
  // A missing or non-numeric port becomes -1 and fails the range test.
  const double p = o.value("port").toDouble(-1);
  // The code must be the one asked for, so an answer about another host is not used. The range is
  // tested before the cast to int, which keeps the cast defined; a port of 443.5 casts to 443,
  // differs and is refused.
  if (!doc.isObject() || answeredCode != code_ || !IsValidHostName(address) || p < 1 || p > 65535 ||
      p != static_cast<int>(p)) {
    End(wire::CloseReason::LookupFailed, ReasonText(wire::CloseReason::LookupFailed) + " (malformed answer)", false);
    return false;
  }
  host = address.toStdString();
  port = static_cast<std::uint16_t>(p);
  return true;
}

// Tries the resolved addresses in order and keeps the first that connects. When the session is
// stopping, a failure returns false without ending it with a reason.
bool SessionEngine::ConnectTcp(const std::string& host, std::uint16_t port) {
  // Resolved off this thread: disposal must not wait for a slow DNS server.
  auto lookup = NameResolver::Start(host, port);
  const auto resolveDeadline = NowMs() + kResolveLimitMs;
  bool resolved = false;
  // The waiting happens inside the condition, in slices of 20 ms, so a stop is noticed quickly.
  // The deadline is tested last: a lookup that completes in the final slice still counts.
  while (!stopping_.load() && !(resolved = lookup->WaitMs(20)) && NowMs() < resolveDeadline) {
  }
  if (!resolved || lookup->Addresses().empty()) {
    lookup->Abandon();
    if (!stopping_.load()) {
      End(wire::CloseReason::ConnectionLost, QStringLiteral("The host's address could not be resolved."), false);
    }
    return false;
  }
  bool connected = false;
  for (const auto& ai : lookup->Addresses()) {
    if (connected || stopping_.load()) break;
    // Non-blocking, so that connect returns at once and the wait below can watch for a stop.
    const int fd = ::socket(ai.family, ai.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&ai.address), ai.length);
    if (rc != 0 && errno == EINPROGRESS) {
      const auto deadline = NowMs() + kConnectLimitMs;
      while (!stopping_.load() && NowMs() < deadline) {
        // The wake descriptor is polled beside the socket: a wake ends the poll early and the loop
        // tests stopping_ again, without waiting out the 100 ms.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
        const int n = ::poll(fds, 2, 100);
        if (n > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
          int error = 0;
          socklen_t len = sizeof error;
          // A refused connection makes the socket ready as well; only SO_ERROR tells success from
          // failure.
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
          rc = error == 0 ? 0 : -1;
          break;
        }
        if (n > 0 && (fds[1].revents & POLLIN)) {
          // Drained, because a descriptor left readable would make every following poll return at
          // once and the loop spin until the deadline.
          std::uint64_t v;
          [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
        }
        rc = -1;
      }
    }
    if (rc == 0) {
      const int one = 1;
      // Without this, small writes could be held back to be merged with later ones, which adds
      // delay to an interactive session.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // From here socket_ holds the descriptor; the descriptors of failed attempts are closed in
      // the other branch.
      socket_ = fd;
      connected = true;
    } else {
      ::close(fd);
    }
  }
  if (!connected && !stopping_.load()) {
    End(wire::CloseReason::ConnectionLost, QStringLiteral("The host could not be reached."), false);
  }
  return connected;
}

}  // namespace brennix::client
