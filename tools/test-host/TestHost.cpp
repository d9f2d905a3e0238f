/*
 * Runs a test host on a loopback port and takes each connection through hello, guess, confirmation
 * and set-up to a live session, one session at a time. OnReadable fills a peer's reader, and
 * ReadFrames hands each frame to the handler for the peer's phase, which moves the phase on.
 * Hellos queue in waiting_ until Dispatch may answer them; unresolved_ marks the guess still open
 * and live_ the peer in session. Peers leave peers_ on a later turn of the event loop, so delayed
 * callbacks keep the socket and look its peer up again.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>

#include <opus/opus.h>

namespace testhost {

namespace wire = brennix::client::wire;
namespace kex = brennix::client::kex;

// Writes one compact JSON object per line. The flush matters when stdout is a pipe: a reader would
// otherwise see events only once the buffer fills.
void Emit(const QJsonObject& object) {
  const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QJsonObject Event(const char* name) {
  QJsonObject o;
  o["event"] = name;
  o["t_us"] = static_cast<qint64>(MonotonicUs());
  return o;
}

namespace {
// The same monotonic clock as the events' t_us, so changing the system time moves no deadline and
// no wait.
std::int64_t NowMs() { return static_cast<std::int64_t>(MonotonicUs() / 1000u); }

// Before the keys exist a client has at most one handshake frame to say; what it
// sends while it must be silent is counted, dropped, and ends it past this much.
constexpr qint64 kSilentAllowance = 4096;
// Caps what Qt buffers for a connection that has not proved the secret, at 69632 bytes; the rest
// stays with the system and TCP slows the sender.
constexpr qint64 kClearReadAhead = 64 * 1024 + 4096;

}  // namespace

// The budget keeps a reference to options_.guesses, not a copy, so options_ must be constructed
// before budget_ and outlive it.
TestHost::TestHost(Options options) : options_(std::move(options)), budget_(options_.guesses) {
  width_ = options_.width;
  height_ = options_.height;
  fps_ = options_.fps;
  numericOption_ = options_.numericOption;
  hostMode_.name = "normal";
  hostMode_.frameRate = static_cast<std::uint8_t>(fps_);
  connect(&server_, &QTcpServer::newConnection, this, &TestHost::OnNewConnection);
  dispatchTimer_.setSingleShot(true);
  dispatchTimer_.setTimerType(Qt::PreciseTimer);
  connect(&dispatchTimer_, &QTimer::timeout, this, &TestHost::Dispatch);
  audioTimer_.setTimerType(Qt::PreciseTimer);
  // At 48000 Hz a tick spans 960 samples per channel, a frame length Opus accepts.
  audioTimer_.setInterval(20);
  connect(&audioTimer_, &QTimer::timeout, this, &TestHost::SendAudio);
  micSummaryTimer_.setSingleShot(true);
  micSummaryTimer_.setInterval(1000);
  connect(&micSummaryTimer_, &QTimer::timeout, this, &TestHost::EmitMicSummary);
  pingTimer_.setInterval(500);  // keeps a quiet session (no video, no audio) visibly alive
  connect(&pingTimer_, &QTimer::timeout, this, [this] { Send(wire::Ping{MonotonicUs()}); });
  int error = 0;
  opusEncoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opusDecoder_ = opus_decoder_create(48000, 2, &error);
}

TestHost::~TestHost() {
  StopStreaming();
  // Cut the signals first: a socket that closes during destruction must not call OnDisconnected on
  // a host being taken apart.
  for (auto& [socket, peer] : peers_) socket->disconnect(this);
  peers_.clear();
  if (opusEncoder_) opus_encoder_destroy(opusEncoder_);
  if (opusDecoder_) opus_decoder_destroy(opusDecoder_);
}

// Returns the port in use, or 0 when listening fails. An options port of 0 lets the system choose
// one.
std::uint16_t TestHost::Listen() {
  if (!server_.listen(QHostAddress::LocalHost, options_.port)) return 0;
  return server_.serverPort();
}

void TestHost::OnNewConnection() {
  // One signal can stand for several connections, so the queue is emptied. Each Peer is held by a
  // unique_ptr, which keeps the pointer captured below valid while the map changes.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto peer = std::make_unique<Peer>();
    peer->socket = socket;
    peer->source = socket->peerAddress().toString().toStdString();
    peer->deadlineMs = NowMs() + options_.handshakeLimitMs;
    socket->setReadBufferSize(kClearReadAhead);  // lifted once the client proved the secret
    Peer* p = peer.get();
    peers_[socket] = std::move(peer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, [this, p] { OnReadable(*p); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
    // Every connection has its own deadline: an idle one cannot hold the port.
    QTimer::singleShot(options_.handshakeLimitMs, socket, [this, socket] {
      auto it = peers_.find(socket);
      if (it == peers_.end() || it->second->phase == Phase::Live || it->second->phase == Phase::Closing) return;
      Emit(Event("handshake_timeout"));
      socket->abort();
    });
    Emit(Event("connected"));
  }
}

// Ends whatever the peer still held: an open guess is counted as failed, which frees the queue,
// and a live session stops streaming, so live_ never points at an erased peer.
void TestHost::OnDisconnected(QTcpSocket* socket) {
  auto it = peers_.find(socket);
  if (it == peers_.end()) return;
  Peer& peer = *it->second;
  // The client saw our tag and went away without its own: a wrong guess.
  if (peer.guessPending) ResolveGuess(peer, false);
  if (&peer == live_) {
    StopStreaming();
    for (QTimer* t : faultTimers_) t->deleteLater();
    faultTimers_.clear();
    live_ = nullptr;
  }
  peer.phase = Phase::Closing;
  socket->disconnect(this);
  // Not erased here: the disconnection may come from inside a call that still uses it.
  QTimer::singleShot(0, this, [this, socket] {
    peers_.erase(socket);
    socket->deleteLater();
  });
  Emit(Event("disconnected"));
}

void TestHost::OnReadable(Peer& peer) {
  if (peer.phase == Phase::Waiting || peer.phase == Phase::Closing) {
    // Nothing is parsed now, so nothing is kept: a client that streams before its
    // answer, or after it was refused, cannot grow us and is cut off.
    peer.ignoredBytes += peer.socket->skip(peer.socket->bytesAvailable());
    if (peer.ignoredBytes > kSilentAllowance && !peer.proved) {
      auto o = Event("junk_closed");
      o["bytes"] = peer.ignoredBytes;
      Emit(o);
      peer.socket->abort();
    }
    return;
  }
  // With reading switched off only sliceLeft bytes are still taken. Once they are used up, a
  // one-byte buffer leaves the rest with the system, so the client feels the back-pressure.
  if (!peer.reading && peer.sliceLeft <= 0) return;
  const QByteArray bytes = peer.reading ? peer.socket->readAll() : peer.socket->read(peer.sliceLeft);
  if (!peer.reading) {
    peer.sliceLeft -= bytes.size();
    if (peer.sliceLeft <= 0) peer.socket->setReadBufferSize(1);
  }
  if (peer.phase == Phase::Hello && peer.reader.Buffered() == 0 && bytes.startsWith("GET ")) {
    AnswerProbe(peer, bytes);
    return;
  }
  peer.reader.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  ReadFrames(peer);
}

void TestHost::ReadFrames(Peer& peer) {
  try {
    // The phase is checked before every frame because handlers change it. A hello moves the peer
    // to Waiting, so anything sent along with it stays in the reader until SendGuess queues
    // another ReadFrames.
    while (peer.phase != Phase::Closing && peer.phase != Phase::Waiting) {
      if (!peer.opener) {
        auto frame = peer.reader.Next(/*clearOnly=*/true);
        if (!frame) break;
        HandleClear(peer, *frame);
        continue;
      }
      auto sealed = peer.reader.NextSealed();
      if (!sealed) break;
      auto frame = peer.opener->Open(*sealed);
      // Handshake messages are refused once frames are sealed, so a session cannot be taken back
      // to its hello.
      if (!wire::IsClientToHost(frame.type) || wire::IsHandshakeType(frame.type)) {
        throw wire::ProtocolError("unexpected message type");
      }
      const auto* p = reinterpret_cast<const std::uint8_t*>(frame.payload.constData());
      auto message = wire::Decode(frame.type, {p, static_cast<std::size_t>(frame.payload.size())});
      if (peer.phase == Phase::Setup) {
        if (auto* setup = std::get_if<wire::Setup>(&message)) {
          HandleSetup(peer, *setup);
        } else if (std::holds_alternative<wire::Close>(message)) {
          ClosePeer(peer, wire::CloseReason::Normal, "bye");
        } else {
          throw wire::ProtocolError("expected the set-up");
        }
      } else {
        Handle(message);
      }
    }
  } catch (const wire::ProtocolError& e) {
    auto o = Event("protocol_error");
    o["text"] = e.what();
    Emit(o);
    ClosePeer(peer, e.Reason(), e.what());
  } catch (const std::exception& e) {
    auto o = Event("failure");
    o["text"] = e.what();
    Emit(o);
    // Unlike a protocol error, this gets no Close message; the connection is dropped at once.
    peer.socket->abort();
  }
}

void TestHost::HandleClear(Peer& peer, const wire::FrameReader::Frame& frame) {
  if (!wire::IsClientToHost(frame.type)) throw wire::ProtocolError("unexpected message type");
  const auto* p = reinterpret_cast<const std::uint8_t*>(frame.payload.constData());
  const auto message = wire::Decode(frame.type, {p, static_cast<std::size_t>(frame.payload.size())});
  // A Close sent in place of the confirmation leaves guessPending set, so OnDisconnected still
  // counts the guess as failed.
  if (std::holds_alternative<wire::Close>(message)) {
    // Unproven: it only ends this connection.
    ClosePeer(peer, wire::CloseReason::Normal, "bye");
    return;
  }
  if (peer.phase == Phase::Hello) {
    const auto* hello = std::get_if<wire::ClientHello>(&message);
    if (!hello) throw wire::ProtocolError("expected the hello");
    AnswerHello(peer, *hello, frame.Bytes());
    return;
  }
  const auto* confirm = std::get_if<wire::ClientConfirm>(&message);
  if (peer.phase != Phase::Confirm || !confirm) throw wire::ProtocolError("expected the client's confirmation");
  HandleClientConfirm(peer, *confirm, frame.Bytes());
}

// Turns away a wrong version, an unknown code or a busy host before anything is charged. An
// accepted hello keeps its exact bytes, because the key exchange absorbs them later, and only then
// queues for Dispatch.
void TestHost::AnswerHello(Peer& peer, const wire::ClientHello& hello, const QByteArray& helloBytes) {
  auto o = Event("hello");
  o["code"] = QString::fromStdString(hello.code);
  o["version"] = hello.version;
  Emit(o);
  if (hello.version != wire::ProtocolVersion) {
    ClosePeer(peer, wire::CloseReason::VersionMismatch, "unsupported protocol version");
    return;
  }
  if (hello.code != options_.code) {
    ClosePeer(peer, wire::CloseReason::UnknownHost, "no such host here");
    return;
  }
  if (live_) {
    ClosePeer(peer, wire::CloseReason::HostBusy, "host busy");  // one session at a time
    return;
  }
  peer.hello = hello;
  peer.helloBytes = helloBytes;
  peer.phase = Phase::Waiting;
  waiting_.push_back(peer.socket);
  Dispatch();
}

// Answers waiting hellos one at a time, each in its own later slot: never while
// another guess of the code is unresolved, never before the budget allows it, and
// never so late that the handshake could not finish in time (that is refused now).
void TestHost::Dispatch() {
  const std::int64_t now = NowMs();
  // The last moment an answer still leaves the client time to finish the handshake.
  const std::int64_t margin = std::min(2000, options_.handshakeLimitMs / 4);
  std::int64_t wake = -1;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto found = peers_.find(*it);
    if (found == peers_.end() || found->second->phase != Phase::Waiting) {
      it = waiting_.erase(it);
      continue;
    }
    Peer& peer = *found->second;
    const std::int64_t latest = peer.deadlineMs - margin;
    const std::int64_t earliest = budget_.EarliestMs(peer.source, now);
    if (!unresolved_ && earliest <= now && now <= latest) {
      // Taken off the queue before the peer is answered or closed, so the loop's iterator stays
      // good whatever those calls lead to.
      it = waiting_.erase(it);
      if (live_) {
        ClosePeer(peer, wire::CloseReason::HostBusy, "host busy");
        continue;
      }
      try {
        SendGuess(peer);
      } catch (const wire::ProtocolError& e) {
        ClosePeer(peer, e.Reason(), e.what());
      }
      continue;
    }
    // Waiting longer cannot help: either the budget opens too late or the last useful moment has
    // come.
    if (earliest > latest || now >= latest) {
      it = waiting_.erase(it);
      Throttle(peer, earliest, now);
      continue;
    }
    if (!peer.delayReported) {
      auto d = Event("guess_delayed");
      d["delay_ms"] = static_cast<qint64>(earliest - now);
      d["behind_unresolved"] = unresolved_ != nullptr;
      Emit(d);
      peer.delayReported = true;
    }
    // Behind an open guess the only fixed time is this peer's last moment, when it is refused;
    // ResolveGuess calls Dispatch sooner if the guess ends. Otherwise the peer wakes when the
    // budget allows it. The single timer takes the earliest of these times.
    const std::int64_t at = unresolved_ ? latest : std::min(earliest, latest);
    wake = wake < 0 ? at : std::min(wake, at);
    ++it;
  }
  if (wake >= 0) dispatchTimer_.start(static_cast<int>(std::max<std::int64_t>(wake - now, 0)));
  else dispatchTimer_.stop();
}

void TestHost::Throttle(Peer& peer, std::int64_t retryAtMs, std::int64_t nowMs) {
  // Rounds up to whole seconds: 1200 ms is reported as 2 s. A wait of 0 stays 0 in the event, but
  // the client is told 1 s.
  const int retryS = static_cast<int>((std::max<std::int64_t>(retryAtMs - nowMs, 0) + 999) / 1000);
  auto o = Event("guess_throttled");
  o["source"] = QString::fromStdString(peer.source);
  o["retry_s"] = retryS;
  Emit(o);
  ClosePeer(peer, wire::CloseReason::Throttled,
            "too many attempts; try again in " + std::to_string(std::max(retryS, 1)) + " s");
}

// Sends the host's hello and confirmation in one write and opens the guess. The exchange absorbs
// each handshake message in order, the client's hello first, and the tag is taken before the
// confirmation that carries it is absorbed.
void TestHost::SendGuess(Peer& peer) {
  const wire::ClientHello hello = *peer.hello;
  peer.hello.reset();
  peer.exchange.emplace(options_.secret, hello.code, hello.sid);
  peer.exchange->Absorb(peer.helloBytes);
  wire::Share share{};
  std::copy(peer.exchange->Share().begin(), peer.exchange->Share().end(), share.begin());
  const QByteArray hostHello = wire::Encode(wire::HostHello{wire::ProtocolVersion, share});
  peer.exchange->Absorb(hostHello);
  // Thrown before the charge, so an invalid share costs the source nothing; Dispatch closes the
  // peer.
  if (!peer.exchange->Complete(hello.share, false)) throw wire::ProtocolError("the client's key share is invalid");
  const QByteArray confirm = wire::Encode(wire::HostConfirm{peer.exchange->HostTag()});
  peer.exchange->Absorb(confirm);
  // The guess is made the moment our tag leaves, whatever the client does next.
  peer.penaltyMs = budget_.Charge(peer.source, NowMs());
  auto o = Event("guess");
  o["source"] = QString::fromStdString(peer.source);
  o["penalty_ms"] = peer.penaltyMs;
  Emit(o);
  peer.socket->write(hostHello + confirm);
  peer.guessPending = true;
  unresolved_ = peer.socket;
  peer.phase = Phase::Confirm;
  QTcpSocket* socket = peer.socket;
  QTimer::singleShot(options_.confirmLimitMs, socket, [this, socket] {
    auto it = peers_.find(socket);
    if (it == peers_.end() || !it->second->guessPending) return;
    Emit(Event("confirm_timeout"));
    ResolveGuess(*it->second, false);
    socket->abort();
  });
  // Whatever came with the hello is read after this (never from inside a read).
  QTimer::singleShot(0, socket, [this, socket] {
    auto it = peers_.find(socket);
    if (it != peers_.end() && it->second->phase == Phase::Confirm) ReadFrames(*it->second);
  });
}

// Ends an open guess exactly once from each path: confirmation, time-out or disconnection.
// Clearing guessPending first keeps the disconnection that follows from counting it again.
void TestHost::ResolveGuess(Peer& peer, bool proved) {
  peer.guessPending = false;
  if (proved) {
    budget_.Proved(peer.source);
  } else {
    auto o = Event("guess_failed");
    o["source"] = QString::fromStdString(peer.source);
    o["penalty_ms"] = peer.penaltyMs;
    Emit(o);
  }
  if (unresolved_ == peer.socket) {
    unresolved_ = nullptr;
    // The next hello may go now; later, so that this one finishes first.
    QTimer::singleShot(0, this, &TestHost::Dispatch);
  }
}

void TestHost::HandleClientConfirm(Peer& peer, const wire::ClientConfirm& confirm, const QByteArray& bytes) {
  // Compared before the confirmation's own bytes are absorbed; the traffic keys are drawn after
  // them.
  const bool good = kex::TagsEqual(peer.exchange->ClientTag(), confirm.tag);
  peer.exchange->Absorb(bytes);
  {
    const kex::TrafficKeys keys = peer.exchange->Keys();
    peer.sealer = std::make_unique<wire::FrameSealer>(keys.hostToClient);
    peer.opener = std::make_unique<wire::FrameOpener>(keys.clientToHost);
  }
  peer.exchange.reset();
  // Resolved before the refusal's delay, so other waiting hellos are not held up by it. With
  // refuseSecret a right tag still gets its charge back, though the client is turned away.
  ResolveGuess(peer, good);
  if (!good || options_.refuseSecret) {
    Emit(Event("auth_failed"));
    peer.phase = Phase::Closing;
    // A refused secret costs a second before the answer.
    QTcpSocket* socket = peer.socket;
    // Sent directly because ClosePeer does nothing for a peer already in Closing. If the client
    // leaves first, the timer goes with its socket or finds no peer.
    QTimer::singleShot(1000, socket, [this, socket] {
      auto it = peers_.find(socket);
      if (it == peers_.end()) return;
      SendSealed(*it->second, wire::Encode(wire::Close{wire::CloseReason::AuthenticationFailed, "access denied"}));
      socket->disconnectFromHost();
    });
    return;
  }
  peer.proved = true;
  // Zero means no limit in Qt.
  peer.socket->setReadBufferSize(0);
  peer.phase = Phase::Setup;
}

// Turns a proved peer into the live session. live_ is checked again because another peer may have
// gone live since this one's hello was accepted.
void TestHost::HandleSetup(Peer& peer, const wire::Setup& m) {
  if (live_) {
    ClosePeer(peer, wire::CloseReason::HostBusy, "host busy");
    return;
  }
  auto o = Event("auth_ok");
  o["device"] = QString::fromStdString(m.deviceName);
  o["host_value"] = QString::fromStdString(m.hostValue);
  o["option_code"] = QString::fromStdString(m.optionCode);
  o["mode"] = QString::fromStdString(m.hostMode.name);
  o["refresh_rate"] = m.refreshRate;
  o["connection_option"] = m.connectionOption;
  // What the set-up asked for (null: nothing) and what the host runs with after it.
  o["numeric_option_asked"] = m.numericOption ? QJsonValue(*m.numericOption) : QJsonValue(QJsonValue::Null);
  o["numeric_option"] = m.numericOption ? *m.numericOption : numericOption_;
  QJsonArray codecs;
  for (const auto& c : m.codecs) codecs.append(QString::fromStdString(c));
  o["codecs"] = codecs;
  Emit(o);
  clientCodecs_ = m.codecs;
  // An empty option code keeps the host's current one, which may come from an earlier session.
  const std::string asked = m.optionCode.empty() ? optionCode_ : m.optionCode;
  codec_ = ChooseCodec(asked);
  if (codec_.empty()) {
    ClosePeer(peer, wire::CloseReason::NoCommonCodec, "no common video codec");
    return;
  }
  optionCode_ = ReportedOptionCode(asked);
  if (m.numericOption) numericOption_ = *m.numericOption;
  if (m.switchOption != wire::SwitchUnset) switchOn_ = m.switchOption == 1;
  width_ = options_.width;
  height_ = options_.height;
  int w = 0, h = 0;
  // A mode name such as "1280x720" sets the picture size. Odd sizes, sizes outside 16 to 4096 and
  // names that are no size fall back to the options' size set just above.
  if (std::sscanf(m.hostMode.name.c_str(), "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096 &&
      w % 2 == 0 && h % 2 == 0) {
    width_ = w;
    height_ = h;
  }
  if (!m.hostMode.name.empty()) hostMode_ = m.hostMode;
  // 0 and 0xFF leave the rate as it was; a request for 144 becomes 120.
  if (m.hostMode.frameRate != 0xFF && m.hostMode.frameRate != 0) fps_ = std::min<int>(m.hostMode.frameRate, 120);
  peer.phase = Phase::Live;
  // From here ClosePeer ends this peer through CloseSession, and further hellos are refused as
  // busy.
  live_ = &peer;
  silent_ = false;
  formatSent_ = false;
  Send(wire::Welcome{options_.name, options_.hostValue});
  SendFeatures();
  SendDisplays();
  SendHostState();
  faultsArmed_ = false;
  StartStreaming();
  // Faults count from the first picture (a slow encoder start must not outrun them).
  if (!options_.video) ArmFaults();
}

// The same port answers the host probe (HTTP GET api/host/identity); a session's
// first byte is the high byte of a small length, never 'G'.
void TestHost::AnswerProbe(Peer& peer, const QByteArray& request) {
  // The space or question mark must follow directly, so a longer path gets the 404 with an empty
  // body.
  const bool identity = request.startsWith("GET /api/host/identity ") || request.startsWith("GET /api/host/identity?");
  QByteArray body;
  QByteArray status = "404 Not Found";
  if (identity) {
    status = "200 OK";
    body = QJsonDocument(QJsonObject{{"code", QString::fromStdString(options_.code)},
                                     {"name", QString::fromStdString(options_.name)}})
               .toJson(QJsonDocument::Compact);
  }
  peer.socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  Emit(Event("probe"));
  peer.phase = Phase::Closing;
  peer.socket->disconnectFromHost();
}

void TestHost::SendClear(Peer& peer, const wire::Message& message) { peer.socket->write(wire::Encode(message)); }

void TestHost::SendSealed(Peer& peer, const QByteArray& clearFrame) {
  if (!peer.sealer) return;
  peer.socket->write(peer.sealer->Seal(clearFrame));
}

// Says why and hangs up, once: a second call finds Closing and returns. The message is sealed as
// soon as the peer has keys and clear before that. disconnectFromHost lets Qt send what is still
// queued, where abort would discard it.
void TestHost::ClosePeer(Peer& peer, wire::CloseReason reason, const std::string& text) {
  if (peer.phase == Phase::Closing) return;
  if (&peer == live_) {
    CloseSession(reason, text);
    return;
  }
  peer.phase = Phase::Closing;
  const wire::Close close{reason, text};
  if (peer.sealer) SendSealed(peer, wire::Encode(close));
  else SendClear(peer, close);
  peer.socket->disconnectFromHost();
}

}  // namespace testhost
