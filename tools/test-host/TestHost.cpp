#include "TestHost.h"

#include <algorithm>
#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>

#include <opus/opus.h>

namespace testhost {

namespace wire = brennix::client::wire;
namespace kex = brennix::client::kex;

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
std::int64_t NowMs() { return static_cast<std::int64_t>(MonotonicUs() / 1000u); }

}  // namespace

int GuessBudget::DelayMs(const std::string& code, std::int64_t nowMs) const {
  auto it = entries_.find(code);
  if (it == entries_.end() || it->second.notBeforeMs <= nowMs) return 0;
  return static_cast<int>(it->second.notBeforeMs - nowMs);
}

int GuessBudget::Failed(const std::string& code, std::int64_t nowMs) {
  Entry& e = entries_[code];
  ++e.failures;
  const int over = e.failures - options_.freeGuesses;
  if (over <= 0) return 0;
  long long penalty = options_.firstPenaltyMs;
  for (int i = 1; i < over && penalty < options_.maxPenaltyMs; ++i) penalty *= 2;
  penalty = std::min<long long>(penalty, options_.maxPenaltyMs);
  e.notBeforeMs = nowMs + penalty;
  return static_cast<int>(penalty);
}

TestHost::TestHost(Options options) : options_(std::move(options)), budget_(options_) {
  width_ = options_.width;
  height_ = options_.height;
  fps_ = options_.fps;
  numericOption_ = options_.numericOption;
  hostMode_.name = "normal";
  hostMode_.frameRate = static_cast<std::uint8_t>(fps_);
  connect(&server_, &QTcpServer::newConnection, this, &TestHost::OnNewConnection);
  audioTimer_.setTimerType(Qt::PreciseTimer);
  audioTimer_.setInterval(20);
  connect(&audioTimer_, &QTimer::timeout, this, &TestHost::SendAudio);
  pingTimer_.setInterval(500);  // keeps a quiet session (no video, no audio) visibly alive
  connect(&pingTimer_, &QTimer::timeout, this, [this] { Send(wire::Ping{MonotonicUs()}); });
  int error = 0;
  opusEncoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opusDecoder_ = opus_decoder_create(48000, 2, &error);
}

TestHost::~TestHost() {
  StopStreaming();
  for (auto& [socket, peer] : peers_) socket->disconnect(this);
  peers_.clear();
  if (opusEncoder_) opus_encoder_destroy(opusEncoder_);
  if (opusDecoder_) opus_decoder_destroy(opusDecoder_);
}

std::uint16_t TestHost::Listen() {
  if (!server_.listen(QHostAddress::LocalHost, options_.port)) return 0;
  return server_.serverPort();
}

void TestHost::OnNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto peer = std::make_unique<Peer>();
    peer->socket = socket;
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

void TestHost::OnDisconnected(QTcpSocket* socket) {
  auto it = peers_.find(socket);
  if (it == peers_.end()) return;
  Peer& peer = *it->second;
  if (peer.guessPending) {
    // The client saw our tag and went away without its own: a wrong guess.
    const int penalty = budget_.Failed(options_.code, NowMs());
    auto o = Event("guess_failed");
    o["penalty_ms"] = penalty;
    Emit(o);
  }
  if (&peer == live_) {
    StopStreaming();
    for (QTimer* t : faultTimers_) t->deleteLater();
    faultTimers_.clear();
    live_ = nullptr;
  }
  peer.phase = Phase::Closing;
  peer.guessPending = false;
  socket->disconnect(this);
  // Not erased here: the disconnection may come from inside a call that still uses it.
  QTimer::singleShot(0, this, [this, socket] {
    peers_.erase(socket);
    socket->deleteLater();
  });
  Emit(Event("disconnected"));
}

void TestHost::OnReadable(Peer& peer) {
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
    while (peer.phase != Phase::Closing && peer.phase != Phase::Delayed) {
      if (!peer.opener) {
        auto frame = peer.reader.Next(/*clearOnly=*/true);
        if (!frame) break;
        HandleClear(peer, *frame);
        continue;
      }
      auto sealed = peer.reader.NextSealed();
      if (!sealed) break;
      auto frame = peer.opener->Open(*sealed);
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
    peer.socket->abort();
  }
}

void TestHost::HandleClear(Peer& peer, const wire::FrameReader::Frame& frame) {
  if (!wire::IsClientToHost(frame.type)) throw wire::ProtocolError("unexpected message type");
  const auto* p = reinterpret_cast<const std::uint8_t*>(frame.payload.constData());
  const auto message = wire::Decode(frame.type, {p, static_cast<std::size_t>(frame.payload.size())});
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
  const int delay = budget_.DelayMs(hello.code, NowMs());
  if (delay > 0) {
    // Guessing costs time; the wait belongs to this connection alone.
    auto d = Event("guess_delayed");
    d["delay_ms"] = delay;
    Emit(d);
    peer.phase = Phase::Delayed;
    QTcpSocket* socket = peer.socket;
    QTimer::singleShot(delay, socket, [this, socket, hello, helloBytes] {
      auto it = peers_.find(socket);
      if (it == peers_.end() || it->second->phase != Phase::Delayed) return;
      Peer& waiting = *it->second;
      waiting.phase = Phase::Hello;
      try {
        AnswerHello(waiting, hello, helloBytes);
      } catch (const wire::ProtocolError& e) {
        ClosePeer(waiting, e.Reason(), e.what());
        return;
      } catch (const std::exception&) {
        socket->abort();
        return;
      }
      if (waiting.phase == Phase::Confirm) ReadFrames(waiting);
    });
    return;
  }
  peer.exchange.emplace(options_.secret, hello.code, hello.sid);
  peer.exchange->Absorb(helloBytes);
  wire::Share share{};
  std::copy(peer.exchange->Share().begin(), peer.exchange->Share().end(), share.begin());
  const QByteArray hostHello = wire::Encode(wire::HostHello{wire::ProtocolVersion, share});
  peer.exchange->Absorb(hostHello);
  if (!peer.exchange->Complete(hello.share, false)) throw wire::ProtocolError("the client's key share is invalid");
  const QByteArray confirm = wire::Encode(wire::HostConfirm{peer.exchange->HostTag()});
  peer.exchange->Absorb(confirm);
  peer.socket->write(hostHello + confirm);
  peer.guessPending = true;
  peer.phase = Phase::Confirm;
}

void TestHost::HandleClientConfirm(Peer& peer, const wire::ClientConfirm& confirm, const QByteArray& bytes) {
  const bool good = kex::TagsEqual(peer.exchange->ClientTag(), confirm.tag);
  peer.exchange->Absorb(bytes);
  {
    const kex::TrafficKeys keys = peer.exchange->Keys();
    peer.sealer = std::make_unique<wire::FrameSealer>(keys.hostToClient);
    peer.opener = std::make_unique<wire::FrameOpener>(keys.clientToHost);
  }
  peer.exchange.reset();
  peer.guessPending = false;
  if (!good || options_.refuseSecret) {
    if (!good) budget_.Failed(options_.code, NowMs());
    Emit(Event("auth_failed"));
    peer.phase = Phase::Closing;
    // A refused secret costs a second before the answer.
    QTcpSocket* socket = peer.socket;
    QTimer::singleShot(1000, socket, [this, socket] {
      auto it = peers_.find(socket);
      if (it == peers_.end()) return;
      SendSealed(*it->second, wire::Encode(wire::Close{wire::CloseReason::AuthenticationFailed, "access denied"}));
      socket->disconnectFromHost();
    });
    return;
  }
  budget_.Succeeded(options_.code);
  peer.phase = Phase::Setup;
}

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
  codec_.clear();
  for (const auto& c : m.codecs) {
    const bool offered = std::find(options_.codecs.begin(), options_.codecs.end(), c) != options_.codecs.end();
    if (offered && CanEncode(c)) {
      codec_ = c;
      break;
    }
  }
  if (codec_.empty()) {
    ClosePeer(peer, wire::CloseReason::NoCommonCodec, "no common video codec");
    return;
  }
  optionCode_ = m.optionCode.empty() ? optionCode_ : m.optionCode;
  if (m.numericOption) numericOption_ = *m.numericOption;
  if (m.switchOption != wire::SwitchUnset) switchOn_ = m.switchOption == 1;
  width_ = options_.width;
  height_ = options_.height;
  int w = 0, h = 0;
  if (std::sscanf(m.hostMode.name.c_str(), "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096 &&
      w % 2 == 0 && h % 2 == 0) {
    width_ = w;
    height_ = h;
  }
  if (!m.hostMode.name.empty()) hostMode_ = m.hostMode;
  if (m.hostMode.frameRate != 0xFF && m.hostMode.frameRate != 0) fps_ = std::min<int>(m.hostMode.frameRate, 120);
  peer.phase = Phase::Live;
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
