#include "SessionEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <QUrl>

#include <openssl/crypto.h>

#include "SessionEngineSupport.h"
#include "brennix/protocol/HostEndpoints.h"
#include "brennix/runtime/Log.h"

namespace brennix::client {

namespace {
constexpr std::int64_t kPingIntervalMs = 1'000;
constexpr std::int64_t kTickMs = 1'000;
constexpr int kMaxVideoPerSecond = 480;
constexpr int kMaxAudioPerSecond = 200;
constexpr int kMaxOtherPerSecond = 400;
constexpr std::size_t kMaxOutgoingBytes = 8 * 1024 * 1024;
// What the socket must take of a backlog at the cap for the not-reading clock to restart.
constexpr std::uint64_t kDrainedBytes = kMaxOutgoingBytes / 8;
// Real time a disposal gives a queued Close to leave and the host to hang up.
constexpr auto kFlushLimit = std::chrono::milliseconds(300);
}  // namespace

std::function<void(std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t)>& SessionEngine::FeedObserver() {
  static std::function<void(std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t)> observer;
  return observer;
}

SessionEngine::SessionEngine(SessionClient& client, QString address, QString code, QByteArray secretUtf8,
                             QString deviceName, std::optional<QString> hostValue, const Clock& clock)
    : ClientTimeoutOwner(clock),
      client_(client),
      address_(std::move(address)),
      code_(std::move(code)),
      secret_(std::move(secretUtf8)),
      deviceName_(std::move(deviceName)),
      hostValue_(std::move(hostValue)),
      audioErrors_(5'000, clock) {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SessionEngine::~SessionEngine() {
  Shutdown();
  if (wake_ >= 0) ::close(wake_);
  if (!secret_.isEmpty()) OPENSSL_cleanse(secret_.data(), static_cast<std::size_t>(secret_.size()));
}

void SessionEngine::Start() {
  std::lock_guard lock(startMutex_);
  // Disposed or disconnected before a queued start ran: nothing to start.
  if (stopping_.load()) return;
  started_ = true;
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
  {
    std::lock_guard lock(startMutex_);  // a start under way finishes first; a later one does nothing
    stopping_.store(true);
  }
  Cancel();
  WakeNetwork();
  if (network_.joinable()) network_.join();
  {
    std::lock_guard lock(endMutex_);
    threadDone_ = true;  // also when it never started
  }
  endWake_.notify_all();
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
    {
      // Under the state's lock: a link-state change under way cannot land after it.
      std::lock_guard lock(stateMutex_);
      if (state_.connectionState == SessionClient::StateEnded || disconnecting_.load()) return;
      disconnecting_.store(true);
      state_.connectionState = SessionClient::StateDisconnecting;
    }
    client_.ConnectionStateChanged.Raise(SessionClient::StateDisconnecting);
    QueueFrame(wire::Encode(wire::Close{wire::CloseReason::Normal, "closed by the user"}));
  } else {
    std::lock_guard start(startMutex_);
    stopping_.store(true);
    WakeNetwork();
    if (!started_) {
      // Not started yet, and now it never will: nothing to wait for.
      std::lock_guard lock(endMutex_);
      threadDone_ = true;
    }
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
  {
    std::lock_guard lock(sendMutex_);
    if (!live_.load()) {
      if (setupSent_.load()) deferred_.push_back(wire::Encode(*message));
      return;  // otherwise the set-up message carries it
    }
  }
  QueueFrame(wire::Encode(*message));
}

void SessionEngine::SendInput(const wire::Message& message) {
  if (!live_.load(std::memory_order_acquire)) return;
  QueueFrame(wire::Encode(message));
}

std::size_t SessionEngine::Unwritten() const { return outgoingBytes_ + writingBytes_.load(std::memory_order_acquire); }

bool SessionEngine::QueueFrame(const QByteArray& frame) {
  {
    std::lock_guard lock(sendMutex_);
    // Everything not yet written counts: a host that stopped reading must not make
    // us hold unbounded input to replay late.
    if (Unwritten() + static_cast<std::size_t>(frame.size()) > kMaxOutgoingBytes) return false;
    outgoing_.push_back(frame);
    outgoingBytes_ += static_cast<std::size_t>(frame.size());
  }
  WakeNetwork();
  return true;
}

void SessionEngine::WriteClear(const QByteArray& frame) {
  writing_.append(frame);
  writingBytes_.store(static_cast<std::size_t>(writing_.size() - writeOffset_), std::memory_order_release);
}

void SessionEngine::SealQueued() {
  if (!sealer_) return;
  std::deque<QByteArray> frames;
  {
    std::lock_guard lock(sendMutex_);
    if (outgoing_.empty()) return;
    frames.swap(outgoing_);
    for (const auto& f : frames) writing_.append(sealer_->Seal(f));
    outgoingBytes_ = 0;
    writingBytes_.store(static_cast<std::size_t>(writing_.size() - writeOffset_), std::memory_order_release);
  }
}

void SessionEngine::SendFinal(const wire::Close& close) {
  if (socket_ < 0) return;
  try {
    SealQueued();
    // Before the keys exist the host gets it in clear (and believes it as little).
    writing_.append(sealer_ ? sealer_->Seal(wire::Encode(close)) : wire::Encode(close));
    [[maybe_unused]] auto n =
        ::send(socket_, writing_.constData() + writeOffset_, static_cast<std::size_t>(writing_.size() - writeOffset_),
               MSG_NOSIGNAL | MSG_DONTWAIT);
  } catch (const std::exception& e) {
    log::Failure(kSessionTag, "the last message could not be sent", e);
  }
}

void SessionEngine::SetState(std::int32_t state) {
  {
    std::lock_guard lock(stateMutex_);
    if (state_.connectionState == state || state_.connectionState == SessionClient::StateEnded) return;
    if (disconnecting_.load()) return;  // the user is leaving: only the end follows
    state_.connectionState = state;
  }
  client_.ConnectionStateChanged.Raise(state);
}

void SessionEngine::Status(const QString& text, std::int32_t level) {
  client_.StatusMessage.Raise(StatusMessageArgs{text, level});
}

void SessionEngine::End(wire::CloseReason givenReason, const QString& givenText, bool givenRaiseClosed,
                        bool sentByHost) {
  if (ended_.exchange(true)) return;
  live_.store(false);
  // Whatever ends a session the user is leaving ends it as the user asked.
  const bool leaving = disconnecting_.load();
  const auto reason = leaving ? wire::CloseReason::Normal : givenReason;
  const QString text = leaving && givenReason != reason ? ReasonText(reason) : givenText;
  const bool raiseClosed = givenRaiseClosed && !leaving;
  const bool byUser = reason == wire::CloseReason::Normal;
  {
    std::lock_guard lock(stateMutex_);
    state_.detailAvailable = !byUser;
    state_.detailNumber = static_cast<std::int32_t>(reason);
    state_.closeSentByHost = sentByHost && !byUser;
  }
  log::Info(kSessionTag, "session ", code_, " ended: reason ", static_cast<int>(reason), " (", Printable(text), ")");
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
    const bool direct =
        url.port() == protocol::HostEndpoints::DirectPort || url.fragment() == protocol::HostEndpoints::DirectFragment;
    std::string host;
    std::uint16_t port = 0;
    if (direct) {
      host = url.host().toStdString();
      port = static_cast<std::uint16_t>(url.port(protocol::HostEndpoints::DirectPort));
    } else {
      SetState(SessionClient::StateResolving);
      if (!GuardedInvoke("asking the server for the host", [&] { return ResolveThroughServer(host, port); })) goto done;
    }
    {
      std::lock_guard lock(stateMutex_);
      state_.linkFlag = direct;
      state_.linkInfo =
          QStringLiteral("%1 %2:%3")
              .arg(direct ? QStringLiteral("direct") : QStringLiteral("via server"), QString::fromStdString(host))
              .arg(port);
    }
    client_.LinkQualityChanged.Raise();
    SetState(SessionClient::StateConnecting);
    if (!GuardedInvoke("connecting to the host", [&] { return ConnectTcp(host, port); })) goto done;
    SetState(SessionClient::StateAuthenticating);
    if (!Handshake()) goto done;
    LiveLoop();
  } catch (const wire::ProtocolError& e) {
    SendFinal(wire::Close{e.Reason(), e.what()});
    End(e.Reason(), ReasonText(e.Reason()) + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QStringLiteral(")"),
        false);
  } catch (const std::exception& e) {
    log::Failure(kSessionTag, "the session failed", e);
    End(wire::CloseReason::ConnectionLost,
        ReasonText(wire::CloseReason::ConnectionLost) + QStringLiteral(" (") + QString::fromUtf8(e.what()) + ")",
        false);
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

// One poll turn: seals and writes what is queued, reads what arrived. False when
// the connection is gone (the session has then ended).
bool SessionEngine::PumpOnce(int timeoutMs) {
  SealQueued();
  const bool wantWrite = writeOffset_ < writing_.size();
  pollfd fds[2] = {{socket_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeoutMs);
  if (n < 0) {
    if (errno == EINTR) return true;
    throw SocketError("poll failed");
  }
  if (fds[1].revents & POLLIN) {
    std::uint64_t v;
    [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
  }
  if ((fds[0].revents & POLLOUT) && wantWrite) {
    const auto sent = ::send(socket_, writing_.constData() + writeOffset_,
                             static_cast<std::size_t>(writing_.size() - writeOffset_), MSG_NOSIGNAL);
    if (sent > 0) {
      writtenBytes_ += static_cast<std::uint64_t>(sent);
      writeOffset_ += static_cast<qsizetype>(sent);
      if (writeOffset_ == writing_.size()) {
        writing_.clear();
        writeOffset_ = 0;
      } else if (writeOffset_ > (1 << 20)) {
        writing_.remove(0, writeOffset_);
        writeOffset_ = 0;
      }
      writingBytes_.store(static_cast<std::size_t>(writing_.size() - writeOffset_), std::memory_order_release);
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      End(wire::CloseReason::ConnectionLost, ReasonText(wire::CloseReason::ConnectionLost), false);
      return false;
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[256 * 1024];
    const auto got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got > 0) {
      bytesThisTick_ += got;
      reader_.Append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      End(wire::CloseReason::ConnectionLost, ReasonText(wire::CloseReason::ConnectionLost), false);
      return false;
    }
  }
  return true;
}

void SessionEngine::LiveLoop() {
  const auto now = NowMs();
  nextPingMs_ = now;
  nextTickMs_ = now + kTickMs;
  pingsOut_.clear();
  Touch();
  while (!stopping_.load() && !ended_.load()) {
    while (auto sealed = reader_.NextSealed()) {
      Dispatch(OpenNext(*sealed));
      if (ended_.load()) return;
    }
    Tick();
    if (ended_.load()) return;
    if (!PumpOnce(20)) return;
  }
  if (stopping_.load() && !ended_.load()) {
    if (disconnecting_.load()) FlushClose();
    End(wire::CloseReason::Normal, ReasonText(wire::CloseReason::Normal), false);
  }
}

// Disposal right after a disconnect: the Close is still queued. It goes out, the
// sending side is shut, and what the host still sends is read and dropped until it
// hangs up: a socket closed with unread bytes resets the connection, and a reset
// can cost the host the Close it has not read yet. Bounded in real time.
void SessionEngine::FlushClose() {
  const auto deadline = std::chrono::steady_clock::now() + kFlushLimit;
  SealQueued();
  bool shut = false;
  for (;;) {
    const bool wantWrite = writeOffset_ < writing_.size();
    if (!wantWrite && !shut) {
      ::shutdown(socket_, SHUT_WR);
      shut = true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fd{socket_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    const int n = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    if ((fd.revents & POLLOUT) && wantWrite) {
      const auto sent = ::send(socket_, writing_.constData() + writeOffset_,
                               static_cast<std::size_t>(writing_.size() - writeOffset_), MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
      if (sent > 0) writeOffset_ += static_cast<qsizetype>(sent);
    }
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[64 * 1024];
      const auto got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    }
  }
}

void SessionEngine::CheckRates(std::uint8_t type) {
  const auto now = NowMs();
  if (!bucketsReady_) {
    // Each bucket holds what its rate brings in half the inactivity limit: the backlog
    // of a link that stalled short of the limit passes at once, a host that keeps
    // sending above the rate does not.
    const double burstSeconds = std::max(1.0, static_cast<double>(ClientPlatformHooks::InactivityLimitMs) / 2000.0);
    videoBucket_.Reset(kMaxVideoPerSecond, kMaxVideoPerSecond * burstSeconds, now);
    audioBucket_.Reset(kMaxAudioPerSecond, kMaxAudioPerSecond * burstSeconds, now);
    otherBucket_.Reset(kMaxOtherPerSecond, kMaxOtherPerSecond * burstSeconds, now);
    bucketsReady_ = true;
  }
  if (type == static_cast<std::uint8_t>(wire::Type::VideoFrame)) {
    if (!videoBucket_.Take(now)) throw wire::ProtocolError(wire::CloseReason::Flood, "too many video frames");
  } else if (type == static_cast<std::uint8_t>(wire::Type::AudioPacket)) {
    if (!audioBucket_.Take(now)) throw wire::ProtocolError(wire::CloseReason::Flood, "too many audio packets");
  } else if (!otherBucket_.Take(now)) {
    throw wire::ProtocolError(wire::CloseReason::Flood, "too many messages");
  }
}

std::int64_t SessionEngine::UnansweredForMs(std::int64_t now) const {
  return pingsOut_.empty() ? 0 : now - pingsOut_.front().sentMs;
}

void SessionEngine::RefreshLinkState(std::int64_t now) {
  if (disconnecting_.load()) return;  // the user is leaving: the state stays until the end
  const auto limit = ClientPlatformHooks::InactivityLimitMs;
  const bool silent = now - LastActivityTicks() > limit / 2 || UnansweredForMs(now) > limit / 2;
  const bool backlog = backlogFullSinceMs_ != 0;
  const bool poor = silent || backlog || videoBehind_;
  if (poor == stalled_) return;
  stalled_ = poor;
  if (poor) {
    SetState(SessionClient::StateStalled);
    Status(backlog  ? QStringLiteral("The host is not taking input.")
           : silent ? QStringLiteral("The host is not answering.")
                    : QStringLiteral("The link is slow: the picture is catching up."),
           1);
  } else {
    SetState(sawVideo_ ? SessionClient::StateStreaming : SessionClient::StateWaitingForVideo);
    Status(QStringLiteral("The host is answering again."), 0);
  }
}

void SessionEngine::Tick() {
  if (pictureMismatch_.load(std::memory_order_acquire)) {
    throw wire::ProtocolError("the decoded picture is not the size the host announced");
  }
  const auto now = NowMs();
  const auto limit = ClientPlatformHooks::InactivityLimitMs;
  const auto silent = now - LastActivityTicks();
  // A backlog at the cap drops input; the host stopped reading when the socket then
  // takes (almost) nothing of it. After the host stops reading, its kernel still
  // takes a last megabyte or so: a dip below the cap is no sign of reading (once input
  // stops refilling the cap, a clock cleared by it would never run again). The host
  // reads when the backlog drains; a megabyte taken only restarts the clock.
  std::size_t unwritten;
  {
    std::lock_guard lock(sendMutex_);
    unwritten = Unwritten();
  }
  const bool atCap = unwritten + wire::MaxOtherFrameBytes >= kMaxOutgoingBytes;
  if (backlogFullSinceMs_ != 0) {
    if (unwritten < wire::MaxOtherFrameBytes) {
      backlogFullSinceMs_ = 0;
    } else if (writtenBytes_ - writtenAtFullBytes_ >= kDrainedBytes) {
      backlogFullSinceMs_ = now;
      writtenAtFullBytes_ = writtenBytes_;
    }
  } else if (atCap) {
    backlogFullSinceMs_ = now;
    writtenAtFullBytes_ = writtenBytes_;
    log::Info(kSessionTag, "session ", code_, ": the host is not reading; input is dropped");
  }
  const bool backlogStuck = backlogFullSinceMs_ != 0 && now - backlogFullSinceMs_ > limit / 2;
  // Frames that keep coming while our pings go unanswered: the way to the host is dead.
  const bool unanswered = UnansweredForMs(now) > limit;
  if (silent > limit || backlogStuck || unanswered) {
    SendFinal(wire::Close{wire::CloseReason::Inactivity, backlogStuck ? "not reading"
                                                         : unanswered ? "no answer to pings"
                                                                      : "no answer"});
    End(wire::CloseReason::Inactivity, ReasonText(wire::CloseReason::Inactivity), false);
    return;
  }
  RefreshLinkState(now);
  if (now >= nextPingMs_) {
    nextPingMs_ = now + kPingIntervalMs;
    const auto stamp = NowUs();
    // A host that answers nothing ends the session long before this many wait.
    if (QueueFrame(wire::Encode(wire::Ping{stamp})) && pingsOut_.size() < 1024) pingsOut_.push_back({stamp, now});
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

}  // namespace brennix::client
