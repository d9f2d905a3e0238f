// The way to the host: the endpoint lookup through the server, the name
// resolution and the TCP connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

namespace brennix::client {

namespace {
constexpr std::int64_t kConnectLimitMs = 5'000;
constexpr std::int64_t kLookupLimitMs = 10'000;
constexpr std::int64_t kResolveLimitMs = 10'000;
constexpr std::size_t kMaxLookupAnswer = 4096;

bool IsValidHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (QChar c : host) {
    if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    if (c.unicode() > 127) return false;
  }
  return true;
}

// One asynchronous name lookup (glibc's getaddrinfo_a). The request and the
// completion notice share it: whichever lets go last frees it, so a client that
// stops waiting (disposal) leaves the lookup to finish and clean up by itself.
struct PendingLookup {
  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb request{};
  std::atomic<int> holders{2};
  std::atomic<bool> done{false};

  static void Release(PendingLookup* p) {
    if (p->holders.fetch_sub(1) != 1) return;
    if (p->request.ar_result) freeaddrinfo(p->request.ar_result);
    delete p;
  }
  static void Completed(sigval value) {
    auto* p = static_cast<PendingLookup*>(value.sival_ptr);
    p->done.store(true, std::memory_order_release);
    Release(p);
  }
};
}  // namespace

bool SessionEngine::ResolveThroughServer(std::string& host, std::uint16_t& port) {
  QUrl base(address_);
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
  if (!reply->isFinished()) loop.exec();
  poll.stop();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray body = reply->read(kMaxLookupAnswer + 1);
  const bool finished = reply->isFinished();
  delete reply;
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
  const double p = o.value("port").toDouble(-1);
  if (!doc.isObject() || answeredCode != code_ || !IsValidHostName(address) || p < 1 || p > 65535 ||
      p != static_cast<int>(p)) {
    End(wire::CloseReason::LookupFailed, ReasonText(wire::CloseReason::LookupFailed) + " (malformed answer)", false);
    return false;
  }
  host = address.toStdString();
  port = static_cast<std::uint16_t>(p);
  return true;
}

bool SessionEngine::ConnectTcp(const std::string& host, std::uint16_t port) {
  // Resolve without blocking this thread: disposal must not wait for a slow DNS server.
  auto* lookup = new PendingLookup;
  lookup->host = host;
  lookup->service = std::to_string(port);
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->service.c_str();
  lookup->request.ar_request = &lookup->hints;
  sigevent notify{};
  notify.sigev_notify = SIGEV_THREAD;
  notify.sigev_value.sival_ptr = lookup;
  notify.sigev_notify_function = &PendingLookup::Completed;
  gaicb* list[1] = {&lookup->request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, &notify) != 0) {
    lookup->holders.store(1);
    PendingLookup::Release(lookup);
    End(wire::CloseReason::ConnectionLost, QStringLiteral("The host's address could not be resolved."), false);
    return false;
  }
  const auto resolveDeadline = NowMs() + kResolveLimitMs;
  while (!lookup->done.load(std::memory_order_acquire) && !stopping_.load() && NowMs() < resolveDeadline) {
    pollfd fds[1] = {{wake_, POLLIN, 0}};
    if (::poll(fds, 1, 20) > 0) {
      std::uint64_t v;
      [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
    }
  }
  if (!lookup->done.load(std::memory_order_acquire) || gai_error(&lookup->request) != 0 ||
      !lookup->request.ar_result) {
    PendingLookup::Release(lookup);
    if (!stopping_.load()) {
      End(wire::CloseReason::ConnectionLost, QStringLiteral("The host's address could not be resolved."), false);
    }
    return false;
  }
  bool connected = false;
  for (addrinfo* ai = lookup->request.ar_result; ai && !connected && !stopping_.load(); ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      const auto deadline = NowMs() + kConnectLimitMs;
      while (!stopping_.load() && NowMs() < deadline) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
        const int n = ::poll(fds, 2, 100);
        if (n > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
          int error = 0;
          socklen_t len = sizeof error;
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
          rc = error == 0 ? 0 : -1;
          break;
        }
        if (n > 0 && (fds[1].revents & POLLIN)) {
          std::uint64_t v;
          [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
        }
        rc = -1;
      }
    }
    if (rc == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      socket_ = fd;
      connected = true;
    } else {
      ::close(fd);
    }
  }
  PendingLookup::Release(lookup);
  if (!connected && !stopping_.load()) {
    End(wire::CloseReason::ConnectionLost, QStringLiteral("The host could not be reached."), false);
  }
  return connected;
}

}  // namespace brennix::client
