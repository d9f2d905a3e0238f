#include "TestHost.h"

#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opus/opus.h>

#include "brennix/core/HostMode.h"

namespace testhost {

namespace wire = brennix::client::wire;
namespace auth = brennix::client::auth;

namespace {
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

struct DisplaySpec {
  std::uint32_t id;
  const char* name;
  int width;
  int height;
};

bool ParseSize(const std::string& name, int& w, int& h) {
  return std::sscanf(name.c_str(), "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096 &&
         w % 2 == 0 && h % 2 == 0;
}
}  // namespace

TestHost::TestHost(Options options) : options_(std::move(options)) {
  key_ = auth::DeriveKey(options_.secret, options_.code);
  width_ = options_.width;
  height_ = options_.height;
  fps_ = options_.fps;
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
  if (opusEncoder_) opus_encoder_destroy(opusEncoder_);
  if (opusDecoder_) opus_decoder_destroy(opusDecoder_);
}

std::uint16_t TestHost::Listen() {
  if (!server_.listen(QHostAddress::LocalHost, options_.port)) return 0;
  return server_.serverPort();
}

void TestHost::OnNewConnection() {
  while (QTcpSocket* incoming = server_.nextPendingConnection()) {
    if (socket_) {
      // One session at a time.
      incoming->write(wire::Encode(wire::Close{wire::CloseReason::HostBusy, "host busy"}));
      incoming->disconnectFromHost();
      connect(incoming, &QTcpSocket::disconnected, incoming, &QObject::deleteLater);
      continue;
    }
    socket_ = incoming;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    reader_ = wire::FrameReader();
    phase_ = Phase::Hello;
    silent_ = false;
    formatSent_ = false;
    connect(socket_, &QTcpSocket::readyRead, this, &TestHost::OnReadable);
    connect(socket_, &QTcpSocket::disconnected, this, &TestHost::OnDisconnected);
    Emit(Event("connected"));
  }
}

void TestHost::OnDisconnected() {
  StopStreaming();
  for (QTimer* t : faultTimers_) t->deleteLater();
  faultTimers_.clear();
  if (socket_) socket_->deleteLater();
  socket_ = nullptr;
  Emit(Event("disconnected"));
}

void TestHost::OnReadable() {
  if (!socket_) return;
  const QByteArray bytes = socket_->readAll();
  if (phase_ == Phase::Hello && reader_.Buffered() == 0 && bytes.startsWith("GET ")) {
    AnswerProbe(bytes);
    return;
  }
  try {
    reader_.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (socket_ && phase_ != Phase::Closing) {
      auto frame = reader_.Next();
      if (!frame) break;
      if (!wire::IsClientToHost(frame->type)) throw wire::ProtocolError("unexpected message type");
      const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
      Handle(wire::Decode(frame->type, {p, static_cast<std::size_t>(frame->payload.size())}));
    }
  } catch (const wire::ProtocolError& e) {
    auto o = Event("protocol_error");
    o["text"] = e.what();
    Emit(o);
    CloseSession(e.Reason(), e.what());
  }
}

// The same port answers the host probe (HTTP GET api/host/identity); a session's
// first byte is the high byte of a small length, never 'G'.
void TestHost::AnswerProbe(const QByteArray& request) {
  const bool identity = request.startsWith("GET /api/host/identity ") || request.startsWith("GET /api/host/identity?");
  QByteArray body;
  QByteArray status = "404 Not Found";
  if (identity) {
    status = "200 OK";
    body = QJsonDocument(QJsonObject{{"code", QString::fromStdString(options_.code)},
                                     {"name", QString::fromStdString(options_.name)}})
               .toJson(QJsonDocument::Compact);
  }
  socket_->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  Emit(Event("probe"));
  phase_ = Phase::Closing;
  socket_->disconnectFromHost();
}

void TestHost::CloseSession(wire::CloseReason reason, const std::string& text) {
  if (!socket_ || phase_ == Phase::Closing) return;
  phase_ = Phase::Closing;
  StopStreaming();
  Send(wire::Close{reason, text});
  socket_->disconnectFromHost();
}

void TestHost::Send(const wire::Message& message) {
  if (!socket_ || silent_) return;
  socket_->write(wire::Encode(message));
}

void TestHost::SendRaw(const QByteArray& bytes) {
  if (socket_) socket_->write(bytes);
}

void TestHost::Handle(const wire::Message& message) {
  const auto type = wire::TypeOf(message);
  if (phase_ == Phase::Hello) {
    if (type != wire::Type::ClientHello) throw wire::ProtocolError("expected the hello");
    HandleHello(std::get<wire::ClientHello>(message));
    return;
  }
  if (phase_ == Phase::Auth) {
    if (type == wire::Type::Close) {
      CloseSession(wire::CloseReason::Normal, "bye");
      return;
    }
    if (type != wire::Type::ClientAuth) throw wire::ProtocolError("expected the proof");
    HandleAuth(std::get<wire::ClientAuth>(message));
    return;
  }
  if (type == wire::Type::ClientHello || type == wire::Type::ClientAuth) throw wire::ProtocolError("handshake again");
  std::visit(
      [this](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, wire::MouseMove>) {
          auto o = Event("mouse_move");
          o["x"] = m.x;
          o["y"] = m.y;
          Emit(o);
        } else if constexpr (std::is_same_v<T, wire::MouseButton>) {
          auto o = Event("mouse_button");
          o["button"] = m.button;
          o["pressed"] = m.pressed;
          Emit(o);
        } else if constexpr (std::is_same_v<T, wire::MouseWheel>) {
          auto o = Event("mouse_wheel");
          o["delta"] = m.delta;
          Emit(o);
        } else if constexpr (std::is_same_v<T, wire::Key>) {
          auto o = Event("key");
          o["code"] = static_cast<int>(m.keyCode);
          o["down"] = m.down;
          Emit(o);
        } else if constexpr (std::is_same_v<T, wire::Text>) {
          auto o = Event("text");
          o["text"] = QString::fromStdString(m.text);
          Emit(o);
        } else if constexpr (std::is_same_v<T, wire::Gamepad>) {
          auto o = Event("gamepad");
          o["kind"] = m.kind;
          o["index"] = m.index;
          o["buttons"] = m.buttons;
          o["lt"] = m.leftTrigger;
          o["rt"] = m.rightTrigger;
          o["lx"] = m.leftX;
          o["ly"] = m.leftY;
          o["rx"] = m.rightX;
          o["ry"] = m.rightY;
          Emit(o);
          if (m.kind == 0 && (m.leftTrigger || m.rightTrigger)) {
            Send(wire::GamepadFeedback{m.index, static_cast<std::uint16_t>(m.leftTrigger * 257),
                                       static_cast<std::uint16_t>(m.rightTrigger * 257)});
          }
        } else if constexpr (std::is_same_v<T, wire::MicrophonePacket>) {
          auto o = Event("mic");
          o["seq"] = static_cast<qint64>(m.sequence);
          float pcm[5760 * 2];
          const int n = opus_decode_float(opusDecoder_, reinterpret_cast<const unsigned char*>(m.data.constData()),
                                          static_cast<opus_int32>(m.data.size()), pcm, 5760, 0);
          o["samples"] = n;
          double sum = 0;
          for (int i = 0; i < n * 2; ++i) sum += double(pcm[i]) * pcm[i];
          o["rms"] = n > 0 ? std::sqrt(sum / (n * 2)) : 0.0;
          Emit(o);
        } else if constexpr (std::is_same_v<T, wire::RequestHostMode>) {
          auto o = Event("host_mode");
          o["name"] = QString::fromStdString(m.mode.name);
          o["arg"] = m.mode.arg;
          o["kind"] = m.mode.kind;
          o["frame_rate"] = m.mode.frameRate;
          Emit(o);
          hostMode_ = m.mode;
          int w = width_, h = height_;
          ParseSize(m.mode.name, w, h);
          const int fps = (m.mode.frameRate == 0xFF || m.mode.frameRate == 0) ? fps_ : m.mode.frameRate;
          ApplySize(w, h, std::min(fps, 120));
          SendHostState();
        } else if constexpr (std::is_same_v<T, wire::SetOptionCode>) {
          auto o = Event("option_code");
          o["code"] = QString::fromStdString(m.code);
          Emit(o);
          optionCode_ = m.code;
          SendHostState();
        } else if constexpr (std::is_same_v<T, wire::SetNumericOption>) {
          auto o = Event("numeric_option");
          o["value"] = m.value;
          Emit(o);
          numericOption_ = m.value;
          SendFeatures();
        } else if constexpr (std::is_same_v<T, wire::SetSwitchOption>) {
          auto o = Event("switch_option");
          o["on"] = m.on;
          Emit(o);
          switchOn_ = m.on;
          SendFeatures();
        } else if constexpr (std::is_same_v<T, wire::SelectDisplay>) {
          auto o = Event("display");
          o["id"] = static_cast<qint64>(m.id);
          Emit(o);
          if (m.id == 1) {
            selectedDisplay_ = 1;
            ApplySize(options_.width, options_.height, fps_);
          } else if (m.id == 2 && options_.displays >= 2) {
            selectedDisplay_ = 2;
            ApplySize(1280, 720, fps_);
          }
          SendDisplays();
        } else if constexpr (std::is_same_v<T, wire::HostAction>) {
          Emit(Event("host_action"));
        } else if constexpr (std::is_same_v<T, wire::KeyFrameRequest>) {
          Emit(Event("keyframe_request"));
          if (video_) video_->RequestKeyFrame();
        } else if constexpr (std::is_same_v<T, wire::Ping>) {
          Send(wire::Pong{m.timeUs});
        } else if constexpr (std::is_same_v<T, wire::Pong>) {
        } else if constexpr (std::is_same_v<T, wire::Close>) {
          auto o = Event("client_close");
          o["reason"] = static_cast<int>(m.reason);
          Emit(o);
          phase_ = Phase::Closing;
          StopStreaming();
          socket_->disconnectFromHost();
        } else {
          throw wire::ProtocolError("message not valid from a client");
        }
      },
      message);
}

void TestHost::HandleHello(const wire::ClientHello& hello) {
  auto o = Event("hello");
  o["code"] = QString::fromStdString(hello.code);
  o["version"] = hello.version;
  Emit(o);
  if (hello.version != wire::ProtocolVersion) {
    CloseSession(wire::CloseReason::VersionMismatch, "unsupported protocol version");
    return;
  }
  if (hello.code != options_.code) {
    CloseSession(wire::CloseReason::UnknownHost, "no such host here");
    return;
  }
  clientNonce_ = hello.nonce;
  hostNonce_ = auth::RandomNonce();
  Send(wire::HostChallenge{wire::ProtocolVersion, hostNonce_,
                           auth::HostProof(key_, options_.code, clientNonce_, hostNonce_)});
  phase_ = Phase::Auth;
}

void TestHost::HandleAuth(const wire::ClientAuth& m) {
  const auto expected = auth::ClientProof(key_, options_.code, clientNonce_, hostNonce_);
  if (options_.refuseSecret || !auth::ProofsEqual(expected, m.proof)) {
    Emit(Event("auth_failed"));
    phase_ = Phase::Closing;
    // A wrong guess costs a second before the answer.
    QTimer::singleShot(1000, this, [this] {
      if (!socket_) return;
      socket_->write(wire::Encode(wire::Close{wire::CloseReason::AuthenticationFailed, "access denied"}));
      socket_->disconnectFromHost();
    });
    return;
  }
  auto o = Event("auth_ok");
  o["device"] = QString::fromStdString(m.deviceName);
  o["host_value"] = QString::fromStdString(m.hostValue);
  o["option_code"] = QString::fromStdString(m.optionCode);
  o["mode"] = QString::fromStdString(m.hostMode.name);
  o["refresh_rate"] = m.refreshRate;
  o["connection_option"] = m.connectionOption;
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
    CloseSession(wire::CloseReason::NoCommonCodec, "no common video codec");
    return;
  }
  optionCode_ = m.optionCode.empty() ? optionCode_ : m.optionCode;
  numericOption_ = m.numericOption;
  if (m.switchOption != wire::SwitchUnset) switchOn_ = m.switchOption == 1;
  int w = width_, h = height_;
  if (ParseSize(m.hostMode.name, w, h)) {
    width_ = w;
    height_ = h;
  }
  if (!m.hostMode.name.empty()) hostMode_ = m.hostMode;
  if (m.hostMode.frameRate != 0xFF && m.hostMode.frameRate != 0) fps_ = std::min<int>(m.hostMode.frameRate, 120);
  phase_ = Phase::Live;
  Send(wire::Welcome{options_.name, options_.hostValue});
  SendFeatures();
  SendDisplays();
  SendHostState();
  StartStreaming();
  ArmFaults();
}

void TestHost::SendFeatures() {
  wire::Features f;
  f.flags = wire::feature::AcceptsGamepad | wire::feature::AcceptsMicrophone | wire::feature::AcceptsText |
            wire::feature::NumericAdjustable | wire::feature::SwitchAdjustable | wire::feature::ExtendedHostModes;
  if (switchOn_) f.flags |= wire::feature::SwitchOn;
  if (salonActive_) f.flags |= wire::feature::SalonActive;
  f.numericOption = numericOption_;
  // The host modes and every numeric option the controller knows.
  f.capabilities = {0x8001, 0x8002, 0x8003, 0x8004};
  for (const auto& option : brennix::core::HostModes::Alternate()) f.capabilities.push_back(option.Code);
  if (f.capabilities.size() > 64) f.capabilities.resize(64);
  for (const auto& c : options_.codecs) {
    if (CanEncode(c)) f.optionCodes.push_back(c);
  }
  f.pointerWidth = static_cast<std::uint32_t>(width_);
  f.pointerHeight = static_cast<std::uint32_t>(height_);
  f.capabilityKeys = {"gamepad", "micro", "sw1"};
  Send(f);
}

void TestHost::SendHostState() {
  wire::HostState s;
  s.optionCode = optionCode_;
  s.detail = options_.name;
  s.frameRate = fps_;
  s.rate = 8'000'000;
  s.hostMode = hostMode_;
  Send(s);
}

void TestHost::SendDisplays() {
  wire::Displays d;
  d.items.push_back({1, true, "Primary", static_cast<std::uint32_t>(options_.width),
                     static_cast<std::uint32_t>(options_.height)});
  if (options_.displays >= 2) d.items.push_back({2, false, "Secondary", 1280, 720});
  d.selectedId = selectedDisplay_;
  Send(d);
}

void TestHost::ApplySize(int width, int height, int fps) {
  if (width == width_ && height == height_ && fps == fps_) return;
  width_ = width;
  height_ = height;
  fps_ = fps;
  formatSent_ = false;
  if (video_) video_->Reconfigure(width_, height_, fps_);
  SendFeatures();
}

void TestHost::StartStreaming() {
  if (options_.video) {
    video_ = std::make_unique<VideoSource>([this](EncodedFrame frame) {
      QMetaObject::invokeMethod(this, [this, frame = std::move(frame)]() mutable { OnEncodedFrame(std::move(frame)); },
                                Qt::QueuedConnection);
    });
    video_->Start(codec_, width_, height_, fps_);
  }
  if (options_.audio && opusEncoder_) audioTimer_.start();
  pingTimer_.start();
}

void TestHost::StopStreaming() {
  audioTimer_.stop();
  pingTimer_.stop();
  if (video_) video_->Stop();
  video_.reset();
}

void TestHost::OnEncodedFrame(EncodedFrame frame) {
  if (!socket_ || phase_ != Phase::Live) return;
  if (frame.width != width_ || frame.height != height_) return;  // from before a size change
  if (!formatSent_) {
    if (!frame.key) return;  // a stream starts with a key frame
    Send(wire::VideoFormat{frame.codec, static_cast<std::uint32_t>(frame.width),
                           static_cast<std::uint32_t>(frame.height)});
    auto o = Event("video_format");
    o["codec"] = QString::fromStdString(frame.codec);
    o["width"] = frame.width;
    o["height"] = frame.height;
    Emit(o);
    formatSent_ = true;
  }
  Send(wire::VideoFrame{frame.captureUs, frame.number, static_cast<std::uint8_t>(frame.key ? wire::VideoFlagKey : 0),
                        frame.data});
  if (options_.logFrames && !silent_) {
    auto o = Event("video_sent");
    o["n"] = static_cast<qint64>(frame.number);
    o["capture_us"] = static_cast<qint64>(frame.captureUs);
    o["bytes"] = static_cast<int>(frame.data.size());
    Emit(o);
  }
}

void TestHost::SendAudio() {
  if (!socket_ || phase_ != Phase::Live || !opusEncoder_) return;
  float pcm[960 * 2];
  for (int i = 0; i < 960; ++i) {
    const float v = 0.2f * static_cast<float>(std::sin(tonePhase_));
    pcm[2 * i] = pcm[2 * i + 1] = v;
    tonePhase_ += 2 * M_PI * 440.0 / 48000.0;
  }
  unsigned char out[1500];
  const int n = opus_encode_float(opusEncoder_, pcm, 960, out, sizeof out);
  if (n > 0) Send(wire::AudioPacket{audioSequence_++, QByteArray(reinterpret_cast<const char*>(out), n)});
}

void TestHost::ArmFaults() {
  auto arm = [this](int ms, auto fn) {
    if (ms < 0) return;
    auto* t = new QTimer(this);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, fn);
    t->start(ms);
    faultTimers_.push_back(t);
  };
  arm(options_.closeAfterMs, [this] {
    Emit(Event("fault_close"));
    CloseSession(wire::CloseReason::HostClosed, "the host ended the session");
  });
  arm(options_.stallAfterMs, [this] {
    Emit(Event("fault_stall"));
    silent_ = true;
    StopStreaming();
  });
  arm(options_.dropAfterMs, [this] {
    Emit(Event("fault_drop"));
    StopStreaming();
    if (socket_) socket_->abort();
  });
  for (const auto& [ms, on] : options_.salonScript) {
    arm(ms, [this, on = on] {
      auto o = Event("salon");
      o["active"] = on;
      Emit(o);
      salonActive_ = on;
      SendFeatures();
    });
  }
  arm(options_.malformedAfterMs, [this] {
    Emit(Event("fault_malformed"));
    const std::string& kind = options_.malformedKind;
    QByteArray bad;
    if (kind == "unknown-type") {
      bad = QByteArray::fromHex("0000000377aabb");
    } else if (kind == "oversize") {
      bad = QByteArray::fromHex("7fffffff14");  // announces 2 GiB of features
    } else if (kind == "truncated") {
      bad = QByteArray::fromHex("0000000316");  // gamepad feedback with 2 of 5 bytes
      bad.append(QByteArray::fromHex("0001"));
    } else if (kind == "bad-utf8") {
      bad = QByteArray::fromHex("000000081f00010003c328ff");  // close text that is not UTF-8
    } else if (kind == "zero-size") {
      bad = wire::Encode(wire::VideoFormat{"h264", 0, 0});
    } else if (kind == "foreign-codec") {
      bad = wire::Encode(wire::VideoFormat{"vp9", 640, 480});  // a codec the client never offered
    } else if (kind == "handshake-again") {
      bad = wire::Encode(wire::Welcome{"again", ""});
    } else if (kind == "flood") {
      // Well-formed, but far more than any host needs to send in a second.
      for (int i = 0; i < 1000; ++i) bad.append(wire::Encode(wire::Ping{static_cast<std::uint64_t>(i)}));
    } else {
      bad = QByteArray::fromHex("00000000");
    }
    SendRaw(bad);
  });
}

}  // namespace testhost
