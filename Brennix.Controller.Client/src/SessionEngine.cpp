#include "SessionEngine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <openssl/crypto.h>

#include "brennix/client/SessionAuth.h"
#include "brennix/protocol/ProtocolCodes.h"
#include "brennix/runtime/Log.h"

namespace brennix::client {

namespace {
constexpr const char* kTag = "Session";
constexpr int kDirectPort = 26997;
constexpr std::int64_t kHandshakeLimitMs = 10'000;
constexpr std::int64_t kConnectLimitMs = 5'000;
constexpr std::int64_t kLookupLimitMs = 10'000;
constexpr std::int64_t kPingIntervalMs = 1'000;
constexpr std::int64_t kTickMs = 1'000;
constexpr int kMaxVideoPerSecond = 480;
constexpr int kMaxAudioPerSecond = 200;
constexpr int kMaxOtherPerSecond = 400;
constexpr std::size_t kMaxLookupAnswer = 4096;
constexpr std::size_t kMaxOutgoingBytes = 8 * 1024 * 1024;

std::uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::int64_t NowMs() { return static_cast<std::int64_t>(MonotonicUs() / 1000u); }

wire::HostModeWire ToWire(const core::HostMode& mode) {
  wire::HostModeWire w;
  w.name = mode.Name().toStdString();
  w.arg = mode.Arg();
  const auto packed = static_cast<std::uint32_t>(mode.Packed());
  w.kind = static_cast<std::uint8_t>(packed & 0xFF);
  w.byte1 = static_cast<std::uint8_t>((packed >> 8) & 0xFF);
  w.frameRate = static_cast<std::uint8_t>((packed >> 16) & 0xFF);
  w.byte3 = static_cast<std::uint8_t>((packed >> 24) & 0xFF);
  return w;
}

core::HostMode FromWire(const wire::HostModeWire& w) {
  const std::uint32_t packed = std::uint32_t(w.kind) | (std::uint32_t(w.byte1) << 8) | (std::uint32_t(w.frameRate) << 16) |
                               (std::uint32_t(w.byte3) << 24);
  return core::HostMode::FromPacked(QString::fromStdString(w.name), w.arg, static_cast<std::int32_t>(packed));
}

QString ReasonText(wire::CloseReason reason) {
  switch (reason) {
    case wire::CloseReason::Normal: return QStringLiteral("The session was closed.");
    case wire::CloseReason::HostClosed: return QStringLiteral("The host ended the session.");
    case wire::CloseReason::AuthenticationFailed: return QStringLiteral("The host did not accept the access secret.");
    case wire::CloseReason::ProtocolError: return QStringLiteral("The host sent a malformed message.");
    case wire::CloseReason::Inactivity: return QStringLiteral("The host stopped answering.");
    case wire::CloseReason::Flood: return QStringLiteral("The host sent too many messages.");
    case wire::CloseReason::VersionMismatch: return QStringLiteral("The host speaks another protocol version.");
    case wire::CloseReason::NoCommonCodec: return QStringLiteral("The host offers no video format this device decodes.");
    case wire::CloseReason::UnknownHost: return QStringLiteral("The server does not know this host.");
    case wire::CloseReason::HostOffline: return QStringLiteral("The host is offline.");
    case wire::CloseReason::LookupFailed: return QStringLiteral("The server could not be asked for the host.");
    case wire::CloseReason::ConnectionLost: return QStringLiteral("The connection to the host was lost.");
    case wire::CloseReason::HostBusy: return QStringLiteral("The host is busy with another session.");
  }
  return QStringLiteral("The session ended.");
}

// Peer text for a log line: control characters (a forged line break) become '?'.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}
QString Printable(const QString& text) { return QString::fromStdString(Printable(text.toStdString())); }

bool IsValidHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (QChar c : host) {
    if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    if (c.unicode() > 127) return false;
  }
  return true;
}
}  // namespace

std::function<void(std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t)>& SessionEngine::FeedObserver() {
  static std::function<void(std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t)> observer;
  return observer;
}

SessionEngine::SessionEngine(SessionClient& client, QString address, QString code, QByteArray secretUtf8,
                             QString deviceName, std::optional<QString> hostValue)
    : client_(client), address_(std::move(address)), code_(std::move(code)), secret_(std::move(secretUtf8)),
      deviceName_(std::move(deviceName)), hostValue_(std::move(hostValue)) {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SessionEngine::~SessionEngine() {
  Shutdown();
  if (wake_ >= 0) ::close(wake_);
  if (!secret_.isEmpty()) OPENSSL_cleanse(secret_.data(), static_cast<std::size_t>(secret_.size()));
}

void SessionEngine::Start() {
  network_ = std::thread([this] { RunNetwork(); });
  media_ = std::thread([this] { RunMedia(); });
}

void SessionEngine::WakeNetwork() {
  if (wake_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void SessionEngine::Shutdown() {
  std::lock_guard once(shutdownMutex_);
  if (shutdown_) return;
  shutdown_ = true;
  stopping_.store(true);
  Cancel();
  WakeNetwork();
  if (network_.joinable()) network_.join();
  {
    std::lock_guard lock(mediaMutex_);
    mediaStop_ = true;
  }
  mediaWake_.notify_all();
  if (media_.joinable()) media_.join();
  StopAudio();
  ReleaseCancellation();
}

void SessionEngine::BeginDisconnect() {
  if (ended_.load()) return;
  if (live_.load()) {
    SetState(SessionClient::StateDisconnecting);
    QueueFrame(wire::Encode(wire::Close{wire::CloseReason::Normal, "closed by the user"}));
  } else {
    stopping_.store(true);
    WakeNetwork();
  }
}

void SessionEngine::WaitEnded(std::int64_t limitMs) {
  std::unique_lock lock(endMutex_);
  endWake_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return threadDone_; });
}

void SessionEngine::Configure(const std::function<void(SessionState&)>& change, std::optional<wire::Message> message) {
  {
    std::lock_guard lock(stateMutex_);
    change(state_);
  }
  if (!message) return;
  std::lock_guard lock(sendMutex_);
  if (live_.load()) {
    outgoing_.append(wire::Encode(*message));
  } else if (setupSent_.load()) {
    deferred_.push_back(wire::Encode(*message));
  } else {
    return;  // the set-up message will carry it
  }
  WakeNetwork();
}

void SessionEngine::SendInput(const wire::Message& message) {
  if (!live_.load(std::memory_order_acquire)) return;
  QueueFrame(wire::Encode(message));
}

void SessionEngine::QueueFrame(const QByteArray& bytes) {
  {
    std::lock_guard lock(sendMutex_);
    // A host that stopped reading must not make us hold unbounded input.
    if (static_cast<std::size_t>(outgoing_.size()) + static_cast<std::size_t>(bytes.size()) > kMaxOutgoingBytes) return;
    outgoing_.append(bytes);
  }
  WakeNetwork();
}

void SessionEngine::SetState(std::int32_t state) {
  {
    std::lock_guard lock(stateMutex_);
    if (state_.connectionState == state || state_.connectionState == SessionClient::StateEnded) return;
    state_.connectionState = state;
  }
  client_.ConnectionStateChanged.Raise(state);
}

void SessionEngine::Status(const QString& text, std::int32_t level) {
  client_.StatusMessage.Raise(StatusMessageArgs{text, level});
}

void SessionEngine::End(wire::CloseReason reason, const QString& text, bool raiseClosed) {
  if (ended_.exchange(true)) return;
  live_.store(false);
  const bool byUser = reason == wire::CloseReason::Normal;
  {
    std::lock_guard lock(stateMutex_);
    state_.detailAvailable = !byUser;
    state_.detailNumber = static_cast<std::int32_t>(reason);
  }
  log::Info(kTag, "session ", code_, " ended: reason ", static_cast<int>(reason), " (", Printable(text), ")");
  Status(text, byUser ? 0 : 2);
  {
    std::lock_guard lock(stateMutex_);
    state_.connectionState = SessionClient::StateEnded;
  }
  client_.ConnectionStateChanged.Raise(SessionClient::StateEnded);
  if (raiseClosed) client_.Closed.Raise();
}

// ---------------------------------------------------------------- network thread

void SessionEngine::RunNetwork() {
  try {
    const QUrl url(address_);
    const bool direct = url.port() == kDirectPort || url.fragment() == QLatin1String("direct");
    std::string host;
    std::uint16_t port = 0;
    if (direct) {
      host = url.host().toStdString();
      port = static_cast<std::uint16_t>(url.port(kDirectPort));
    } else {
      SetState(SessionClient::StateResolving);
      if (!GuardedInvoke("asking the server for the host", [&] { return ResolveThroughServer(host, port); })) goto done;
    }
    {
      std::lock_guard lock(stateMutex_);
      state_.linkFlag = direct;
      state_.linkInfo = QStringLiteral("%1 %2:%3")
                            .arg(direct ? QStringLiteral("direct") : QStringLiteral("via server"),
                                 QString::fromStdString(host))
                            .arg(port);
    }
    client_.LinkQualityChanged.Raise();
    SetState(SessionClient::StateConnecting);
    if (!GuardedInvoke("connecting to the host", [&] { return ConnectTcp(host, port); })) goto done;
    SetState(SessionClient::StateAuthenticating);
    if (!Handshake()) goto done;
    LiveLoop();
  } catch (const wire::ProtocolError& e) {
    if (socket_ >= 0) {
      const QByteArray bye = wire::Encode(wire::Close{e.Reason(), e.what()});
      [[maybe_unused]] auto n = ::send(socket_, bye.constData(), static_cast<std::size_t>(bye.size()), MSG_NOSIGNAL);
    }
    End(e.Reason(), ReasonText(e.Reason()) + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QStringLiteral(")"),
        false);
  } catch (const std::exception& e) {
    log::Failure(kTag, "the session failed", e);
    End(wire::CloseReason::ConnectionLost,
        ReasonText(wire::CloseReason::ConnectionLost) + QStringLiteral(" (") + QString::fromUtf8(e.what()) + ")", false);
  }
done:
  if (!ended_.load()) {
    End(wire::CloseReason::Normal, ReasonText(wire::CloseReason::Normal), false);
  }
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
  {
    std::lock_guard lock(endMutex_);
    threadDone_ = true;
  }
  endWake_.notify_all();
}

bool SessionEngine::ResolveThroughServer(std::string& host, std::uint16_t& port) {
  QUrl base(address_);
  if (!base.path().endsWith('/')) base.setPath(base.path() + '/');
  const QUrl url = base.resolved(QUrl(QStringLiteral("api/hosts/%1/endpoint").arg(code_)));
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setTransferTimeout(static_cast<int>(kLookupLimitMs));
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
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    End(wire::CloseReason::ConnectionLost, QStringLiteral("The host's address could not be resolved."), false);
    return false;
  }
  bool connected = false;
  for (addrinfo* ai = found; ai && !connected && !stopping_.load(); ai = ai->ai_next) {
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
  freeaddrinfo(found);
  if (!connected && !stopping_.load()) {
    End(wire::CloseReason::ConnectionLost, QStringLiteral("The host could not be reached."), false);
  }
  return connected;
}

// Reads until one whole frame is there, the deadline passes or the client stops.
std::optional<wire::Message> SessionEngine::ReadOne(std::int64_t deadlineMs) {
  for (;;) {
    if (auto frame = reader_.Next()) {
      if (!wire::IsHostToClient(frame->type)) throw wire::ProtocolError("a message type hosts do not send");
      const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
      return wire::Decode(frame->type, {p, static_cast<std::size_t>(frame->payload.size())});
    }
    if (stopping_.load()) return std::nullopt;
    const auto left = deadlineMs - NowMs();
    if (left <= 0) return std::nullopt;
    if (!PumpOnce(static_cast<int>(std::min<std::int64_t>(left, 100)))) return std::nullopt;
  }
}

// One poll turn: reads what arrived, writes what is queued. False when the
// connection is gone (the session has then ended).
bool SessionEngine::PumpOnce(int timeoutMs) {
  {
    std::lock_guard lock(sendMutex_);
    if (!outgoing_.isEmpty()) {
      writing_.append(outgoing_);
      outgoing_.clear();
    }
  }
  pollfd fds[2] = {{socket_, static_cast<short>(POLLIN | (writing_.isEmpty() ? 0 : POLLOUT)), 0}, {wake_, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeoutMs);
  if (n < 0) {
    if (errno == EINTR) return true;
    throw SocketError("poll failed");
  }
  if (fds[1].revents & POLLIN) {
    std::uint64_t v;
    [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
  }
  if ((fds[0].revents & POLLOUT) && !writing_.isEmpty()) {
    const auto sent = ::send(socket_, writing_.constData(), static_cast<std::size_t>(writing_.size()), MSG_NOSIGNAL);
    if (sent > 0) {
      writing_.remove(0, static_cast<qsizetype>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      End(wire::CloseReason::ConnectionLost, ReasonText(wire::CloseReason::ConnectionLost), false);
      return false;
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[256 * 1024];
    const auto got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got > 0) {
      Touch();
      bytesThisTick_ += got;
      reader_.Append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      if (client_.ConnectionState() == SessionClient::StateDisconnecting) {
        End(wire::CloseReason::Normal, ReasonText(wire::CloseReason::Normal), false);
      } else {
        End(wire::CloseReason::ConnectionLost, ReasonText(wire::CloseReason::ConnectionLost), false);
      }
      return false;
    }
  }
  return true;
}

bool SessionEngine::Handshake() {
  // A host that says nothing ends the session after the inactivity limit here too.
  const auto deadline = NowMs() + std::min(kHandshakeLimitMs, ClientPlatformHooks::InactivityLimitMs);
  const std::string code = code_.toStdString();
  const wire::Nonce clientNonce = auth::RandomNonce();
  auth::Key key = auth::DeriveKey(std::string_view(secret_.constData(), static_cast<std::size_t>(secret_.size())), code);
  OPENSSL_cleanse(secret_.data(), static_cast<std::size_t>(secret_.size()));
  secret_.clear();
  struct Cleanse {
    auth::Key& k;
    ~Cleanse() { OPENSSL_cleanse(k.data(), k.size()); }
  } cleanse{key};

  QueueFrame(wire::Encode(wire::ClientHello{wire::ProtocolVersion, clientNonce, code}));
  auto first = ReadOne(deadline);
  if (!first) {
    if (!ended_.load() && !stopping_.load()) End(wire::CloseReason::Inactivity, ReasonText(wire::CloseReason::Inactivity), false);
    return false;
  }
  if (auto* close = std::get_if<wire::Close>(&*first)) {
    End(close->reason, ReasonText(close->reason), close->reason == wire::CloseReason::AuthenticationFailed);
    return false;
  }
  auto* challenge = std::get_if<wire::HostChallenge>(&*first);
  if (!challenge) throw wire::ProtocolError("expected the host's challenge");
  if (challenge->version != wire::ProtocolVersion) {
    throw wire::ProtocolError(wire::CloseReason::VersionMismatch, "the host speaks another protocol version");
  }
  // The host proves itself first: nothing more leaves this device for a host that
  // does not know the secret.
  if (!auth::ProofsEqual(auth::HostProof(key, code, clientNonce, challenge->nonce), challenge->proof)) {
    const QByteArray bye = wire::Encode(wire::Close{wire::CloseReason::AuthenticationFailed, "access denied"});
    [[maybe_unused]] auto n = ::send(socket_, bye.constData(), static_cast<std::size_t>(bye.size()), MSG_NOSIGNAL);
    End(wire::CloseReason::AuthenticationFailed, ReasonText(wire::CloseReason::AuthenticationFailed), true);
    return false;
  }

  wire::ClientAuth setup;
  setup.proof = auth::ClientProof(key, code, clientNonce, challenge->nonce);
  setup.deviceName = deviceName_.toStdString().substr(0, 128);
  setup.hostValue = hostValue_ ? hostValue_->toStdString().substr(0, 256) : std::string();
  {
    std::lock_guard lock(sendMutex_);
    {
      std::lock_guard stateLock(stateMutex_);
      setup.connectionOption = state_.connectionOption;
      setup.refreshRate = state_.refreshRate;
      setup.optionCode = state_.optionCode.toStdString().substr(0, 16);
      if (state_.initialModeSet) setup.hostMode = ToWire(state_.initialMode);
      setup.numericOption = state_.numericOption;
      setup.switchOption = state_.switchOptionSet ? (state_.switchOption ? 1 : 0) : wire::SwitchUnset;
    }
    setupSent_.store(true);
  }
  if (ClientPlatformHooks::SupportedVideoCodecs) {
    if (auto list = ClientPlatformHooks::SupportedVideoCodecs()) {
      for (const auto& c : *list) {
        if (offeredCodecs_.size() < 8 && c.size() <= 8) offeredCodecs_.push_back(c);
      }
    }
  }
  if (offeredCodecs_.empty()) offeredCodecs_.push_back(std::string(DefaultCodecId));
  setup.codecs = offeredCodecs_;
  QueueFrame(wire::Encode(setup));

  auto answer = ReadOne(deadline);
  if (!answer) {
    if (!ended_.load() && !stopping_.load()) End(wire::CloseReason::Inactivity, ReasonText(wire::CloseReason::Inactivity), false);
    return false;
  }
  if (auto* close = std::get_if<wire::Close>(&*answer)) {
    End(close->reason, ReasonText(close->reason), close->reason == wire::CloseReason::AuthenticationFailed);
    return false;
  }
  auto* welcome = std::get_if<wire::Welcome>(&*answer);
  if (!welcome) throw wire::ProtocolError("expected the host's welcome");
  log::Info(kTag, "session ", code_, " set up with ", Printable(welcome->hostName));
  {
    std::lock_guard lock(sendMutex_);
    live_.store(true);
    for (auto& d : deferred_) outgoing_.append(d);
    deferred_.clear();
  }
  WakeNetwork();
  SetState(SessionClient::StateWaitingForVideo);
  if (!welcome->hostValue.empty()) client_.EntryValueReceived.Raise(QString::fromStdString(welcome->hostValue));
  return true;
}

void SessionEngine::LiveLoop() {
  const auto now = NowMs();
  nextPingMs_ = now;
  nextTickMs_ = now + kTickMs;
  rateWindowStartMs_ = now;
  Touch();
  while (!stopping_.load() && !ended_.load()) {
    while (auto frame = reader_.Next()) {
      if (!wire::IsHostToClient(frame->type)) throw wire::ProtocolError("a message type hosts do not send");
      CheckRates(frame->type);
      const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
      Dispatch(wire::Decode(frame->type, {p, static_cast<std::size_t>(frame->payload.size())}));
      if (ended_.load()) return;
    }
    Tick();
    if (ended_.load()) return;
    if (!PumpOnce(20)) return;
  }
  if (stopping_.load() && !ended_.load()) End(wire::CloseReason::Normal, ReasonText(wire::CloseReason::Normal), false);
}

void SessionEngine::CheckRates(std::uint8_t type) {
  const auto now = NowMs();
  if (now - rateWindowStartMs_ >= 1000) {
    rateWindowStartMs_ = now;
    videoCount_ = audioCount_ = otherCount_ = 0;
  }
  if (type == static_cast<std::uint8_t>(wire::Type::VideoFrame)) {
    if (++videoCount_ > kMaxVideoPerSecond) throw wire::ProtocolError(wire::CloseReason::Flood, "too many video frames");
  } else if (type == static_cast<std::uint8_t>(wire::Type::AudioPacket)) {
    if (++audioCount_ > kMaxAudioPerSecond) throw wire::ProtocolError(wire::CloseReason::Flood, "too many audio packets");
  } else if (++otherCount_ > kMaxOtherPerSecond) {
    throw wire::ProtocolError(wire::CloseReason::Flood, "too many messages");
  }
}

void SessionEngine::Tick() {
  const auto now = NowMs();
  const auto limit = ClientPlatformHooks::InactivityLimitMs;
  const auto silent = now - LastActivityTicks();
  if (silent > limit) {
    const QByteArray bye = wire::Encode(wire::Close{wire::CloseReason::Inactivity, "no answer"});
    [[maybe_unused]] auto n = ::send(socket_, bye.constData(), static_cast<std::size_t>(bye.size()), MSG_NOSIGNAL);
    End(wire::CloseReason::Inactivity, ReasonText(wire::CloseReason::Inactivity), false);
    return;
  }
  if (!stalled_ && silent > limit / 2 && client_.ConnectionState() != SessionClient::StateDisconnecting) {
    stalled_ = true;
    SetState(SessionClient::StateStalled);
    Status(QStringLiteral("The host is not answering."), 1);
  }
  if (now >= nextPingMs_) {
    nextPingMs_ = now + kPingIntervalMs;
    QueueFrame(wire::Encode(wire::Ping{MonotonicUs()}));
  }
  if (now >= nextTickMs_) {
    const double seconds = static_cast<double>(now - nextTickMs_ + kTickMs) / 1000.0;
    nextTickMs_ = now + kTickMs;
    const double fps = seconds > 0 ? framesThisTick_ / seconds : 0;
    const double mbps = seconds > 0 ? static_cast<double>(bytesThisTick_) * 8.0 / 1e6 / seconds : 0;
    {
      std::lock_guard lock(stateMutex_);
      state_.linkStats.BytesPerSecond = seconds > 0 ? static_cast<std::int64_t>(bytesThisTick_ / seconds) : 0;
      state_.linkStats.RoundTripUs = smoothedRttUs_;
      state_.linkExtra.DroppedFrames = droppedFrames_.load();
    }
    framesThisTick_ = 0;
    bytesThisTick_ = 0;
    client_.StreamStatisticsUpdated.Raise(fps, mbps);
    client_.LinkQualityChanged.Raise();
  }
}

void SessionEngine::Dispatch(wire::Message message) {
  if (stalled_) {
    stalled_ = false;
    SetState(sawVideo_ ? SessionClient::StateStreaming : SessionClient::StateWaitingForVideo);
    Status(QStringLiteral("The host is answering again."), 0);
  }
  std::visit(
      [this](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, wire::VideoFormat>) {
          if (std::find(offeredCodecs_.begin(), offeredCodecs_.end(), m.codec) == offeredCodecs_.end()) {
            throw wire::ProtocolError("the host chose a codec this device did not offer");
          }
          streamCodec_ = m.codec;
          {
            std::lock_guard lock(mediaMutex_);
            mediaQueue_.push_back(MediaItem{true, m.codec, {}});
          }
          mediaWake_.notify_one();
          client_.VideoFormatChanged.Raise(
              VideoFormatInfo{static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)});
        } else if constexpr (std::is_same_v<T, wire::VideoFrame>) {
          if (!streamCodec_) throw wire::ProtocolError("a video frame before its format");
          ++framesThisTick_;
          bool overflow = false;
          {
            std::lock_guard lock(mediaMutex_);
            const auto limit = static_cast<std::size_t>(ClientPlatformHooks::Tuning.Bounded().Third * 2);
            if (mediaQueue_.size() >= limit) {
              // Behind: drop what waits and start again from a key frame.
              std::deque<MediaItem> kept;
              for (auto& item : mediaQueue_) {
                if (item.isFormat) kept.push_back(std::move(item));
                else droppedFrames_.fetch_add(1);
              }
              mediaQueue_ = std::move(kept);
              waitForKey_ = true;
              overflow = true;
            }
            mediaQueue_.push_back(MediaItem{false, {}, std::move(m), MonotonicUs()});
          }
          mediaWake_.notify_one();
          if (overflow) QueueFrame(wire::Encode(wire::KeyFrameRequest{}));
          if (!sawVideo_) {
            sawVideo_ = true;
            SetState(SessionClient::StateStreaming);
          }
        } else if constexpr (std::is_same_v<T, wire::AudioPacket>) {
          if (!audioStarted_ && !audioFailed_ && !audioDecoder_) StartAudio();
          if (!audioDecoder_ || !audioBuffer_) return;
          try {
            const auto* p = reinterpret_cast<const std::uint8_t*>(m.data.constData());
            const auto samples = audioDecoder_->DecodeToArray({p, static_cast<std::size_t>(m.data.size())});
            audioBuffer_->Write(samples);
          } catch (const std::exception& e) {
            log::Failure(kTag, "an audio packet could not be decoded", e);
            return;
          }
          if (!audioStarted_ && audioOutput_ && --audioPacketsBeforeStart_ <= 0) {
            audioStarted_ = true;
            try {
              audioOutput_->Start(audioBuffer_);
            } catch (const std::exception& e) {
              log::Failure(kTag, "audio playback could not start", e);
              audioFailed_ = true;
            }
          }
        } else if constexpr (std::is_same_v<T, wire::HostState>) {
          HostStateInfo info;
          info.OptionCode = QString::fromStdString(m.optionCode);
          info.Detail = QString::fromStdString(m.detail);
          info.FrameRate = m.frameRate;
          info.ModeHintFlag = m.modeHint;
          info.Rate = m.rate;
          info.SwitchHintFlag = m.switchHint;
          {
            std::lock_guard lock(stateMutex_);
            state_.hostState = info;
            state_.hostMode = FromWire(m.hostMode);
            if (!info.OptionCode.isEmpty()) state_.optionCode = info.OptionCode;
          }
          client_.HostStateChanged.Raise(info);
        } else if constexpr (std::is_same_v<T, wire::Features>) {
          ApplyFeatures(m);
        } else if constexpr (std::is_same_v<T, wire::Displays>) {
          QList<HostDisplayItem> items;
          std::optional<HostDisplayItem> selected;
          for (std::size_t i = 0; i < m.items.size(); ++i) {
            const auto& d = m.items[i];
            HostDisplayItem item;
            item.Id = static_cast<std::int32_t>(d.id);
            item.Number = static_cast<std::int32_t>(i + 1);
            item.Primary = d.primary;
            item.Name = QString::fromStdString(d.name);
            item.Width = static_cast<std::int32_t>(d.width);
            item.Height = static_cast<std::int32_t>(d.height);
            if (d.id == m.selectedId) selected = item;
            items.push_back(item);
          }
          {
            std::lock_guard lock(stateMutex_);
            state_.displays = items;
            state_.selectedDisplay = selected;
          }
          client_.HostDisplaysReceived.Raise(items);
        } else if constexpr (std::is_same_v<T, wire::GamepadFeedback>) {
          client_.GamepadFeedbackReceived.Raise(core::GamepadFeedback::FromLevels(m.index, m.largeMotor, m.smallMotor));
        } else if constexpr (std::is_same_v<T, wire::Ping>) {
          QueueFrame(wire::Encode(wire::Pong{m.timeUs}));
        } else if constexpr (std::is_same_v<T, wire::Pong>) {
          const auto now = MonotonicUs();
          if (m.timeUs <= now && now - m.timeUs < 60'000'000u) {
            const auto rtt = static_cast<std::int64_t>(now - m.timeUs);
            smoothedRttUs_ = smoothedRttUs_ < 0 ? rtt : (smoothedRttUs_ * 7 + rtt) / 8;
          }
        } else if constexpr (std::is_same_v<T, wire::Close>) {
          const auto reason = m.reason;
          const bool byUser = client_.ConnectionState() == SessionClient::StateDisconnecting;
          End(byUser ? wire::CloseReason::Normal : reason,
              ReasonText(byUser ? wire::CloseReason::Normal : reason) +
                  (m.text.empty() ? QString() : QStringLiteral(" (") + QString::fromStdString(m.text) + ")"),
              !byUser && reason == wire::CloseReason::AuthenticationFailed);
        } else {
          throw wire::ProtocolError("a handshake message during the session");
        }
      },
      message);
}

void SessionEngine::ApplyFeatures(const wire::Features& f) {
  std::uint16_t before;
  {
    std::lock_guard lock(stateMutex_);
    before = state_.featureFlags;
    state_.featureFlags = f.flags;
    state_.numericOption = f.numericOption;
    state_.switchOption = (f.flags & wire::feature::SwitchOn) != 0;
    state_.capabilities = protocol::CapabilitySet(f.capabilities);
    state_.hostOptionCodes.clear();
    for (const auto& c : f.optionCodes) state_.hostOptionCodes.push_back(QString::fromStdString(c));
    state_.capabilityKeys.clear();
    for (const auto& k : f.capabilityKeys) state_.capabilityKeys.push_back(QString::fromStdString(k));
    state_.screenWidth = static_cast<std::int32_t>(f.pointerWidth);
    state_.screenHeight = static_cast<std::int32_t>(f.pointerHeight);
  }
  client_.FeaturesChanged.Raise();
  const auto changed = static_cast<std::uint16_t>(before ^ f.flags);
  if (changed & wire::feature::AcceptsMicrophone) client_.MicrophoneStateChanged.Raise();
  if (changed & wire::feature::AcceptsGamepad) client_.GamepadSupportChanged.Raise();
  client_.SalonChannel().SetActive((f.flags & wire::feature::SalonActive) != 0);
}

void SessionEngine::StartAudio() {
  if (!ClientPlatformHooks::AudioDecoderFactory) {
    audioFailed_ = true;
    return;
  }
  try {
    audioDecoder_ = ClientPlatformHooks::AudioDecoderFactory();
  } catch (const std::exception& e) {
    log::Failure(kTag, "no audio decoder", e);
  }
  if (!audioDecoder_) {
    audioFailed_ = true;
    log::Info(kTag, "no audio decoder: the session plays no host audio");
    return;
  }
  const auto tuning = ClientPlatformHooks::Tuning.Bounded();
  audioBuffer_ = std::make_shared<core::AudioPlaybackBuffer>(tuning.Second * 2);
  audioPacketsBeforeStart_ = tuning.First;
  if (ClientPlatformHooks::AudioOutputFactory) {
    try {
      audioOutput_ = ClientPlatformHooks::AudioOutputFactory(ClientLogger("Audio"));
    } catch (const std::exception& e) {
      log::Failure(kTag, "no audio output", e);
    }
  }
}

void SessionEngine::StopAudio() {
  if (audioOutput_) {
    try {
      if (audioStarted_) audioOutput_->Stop();
    } catch (const std::exception& e) {
      log::Failure(kTag, "stopping audio failed", e);
    }
    audioOutput_.reset();
  }
  audioDecoder_.reset();
  audioBuffer_.reset();
}

// ---------------------------------------------------------------- media thread

void SessionEngine::RunMedia() {
  std::unique_ptr<media::IVideoDecoder> decoder;
  std::shared_ptr<VideoBitmap> bitmap;
  std::string codec;
  auto dispose = [&] {
    if (!decoder) return;
    try {
      decoder->Dispose();
    } catch (const std::exception& e) {
      log::Failure(kTag, "releasing the video decoder failed", e);
    }
    decoder.reset();
  };
  auto make = [&] {
    dispose();
    if (!ClientPlatformHooks::VideoDecoderFactory) return;
    try {
      decoder = ClientPlatformHooks::VideoDecoderFactory(codec);
    } catch (const std::exception& e) {
      log::Failure(kTag, "no video decoder", e);
      Status(QStringLiteral("No video decoder could be made: ") + QString::fromUtf8(e.what()), 2);
    }
  };
  for (;;) {
    MediaItem item;
    bool needKey;
    {
      std::unique_lock lock(mediaMutex_);
      mediaWake_.wait(lock, [this] { return mediaStop_ || !mediaQueue_.empty(); });
      if (mediaStop_) break;
      item = std::move(mediaQueue_.front());
      mediaQueue_.pop_front();
      if (item.isFormat) waitForKey_ = true;
      needKey = waitForKey_;
    }
    if (item.isFormat) {
      codec = item.codec;
      make();
      continue;
    }
    if (surfaceChanged_.exchange(false) && !codec.empty()) {
      make();
      std::lock_guard lock(mediaMutex_);
      waitForKey_ = needKey = true;
      QueueFrame(wire::Encode(wire::KeyFrameRequest{}));
    }
    const bool key = (item.frame.flags & wire::VideoFlagKey) != 0;
    if (needKey) {
      if (!key) {
        droppedFrames_.fetch_add(1);
        continue;
      }
      std::lock_guard lock(mediaMutex_);
      waitForKey_ = false;
    }
    if (!decoder) continue;
    if (auto& observer = FeedObserver()) observer(item.frame.number, item.frame.captureUs, item.receivedUs, MonotonicUs());
    int shown = 0;
    try {
      const auto* p = reinterpret_cast<const std::uint8_t*>(item.frame.data.constData());
      shown = decoder->Feed({p, static_cast<std::size_t>(item.frame.data.size())});
    } catch (const std::exception& e) {
      log::Failure(kTag, "feeding the video decoder failed", e);
      continue;
    }
    if (shown <= 0) continue;
    const int w = decoder->Width(), h = decoder->Height();
    if (w <= 0 || h <= 0) continue;
    std::int32_t idle = 0;
    if (!client_.FramePending.compare_exchange_strong(idle, 1)) continue;
    VideoFrame frame;
    frame.Width = w;
    frame.Height = h;
    if (decoder->RendersToSurface()) {
      frame.Kind = protocol::FrameKind::Surface;
    } else {
      if (!bitmap || bitmap->IsDisposed() || bitmap->Width() != w || bitmap->Height() != h) {
        bitmap = std::make_shared<VideoBitmap>(w, h);
      }
      decoder->CopyLatestFrame({bitmap->Data(), bitmap->SizeBytes()}, bitmap->Stride());
      frame.Image = bitmap;
      frame.Kind = protocol::FrameKind::Bitmap;
    }
    client_.VideoFrameReady.Raise(frame);
  }
  dispose();
}

}  // namespace brennix::client
