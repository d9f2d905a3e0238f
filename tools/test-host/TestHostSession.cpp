// The live session of the test host: what the client's input does, the media it
// streams, and the faults it can be told to show.
#include <cmath>
#include <cstdio>

#include <QJsonDocument>

#include <opus/opus.h>

#include "ParameterSets.h"
#include "TestHost.h"
#include "brennix/core/HostMode.h"
#include "brennix/protocol/ProtocolCodes.h"
#include "brennix/runtime/HandOff.h"

namespace testhost {

namespace wire = brennix::client::wire;

namespace {
// An H.264 key frame whose sequence parameter sets declare these macroblock
// counts, in turn (the decoder keeps the last); a client must refuse it before
// decoding.
QByteArray H264KeyFrameDeclaring(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> macroblocks) {
  // Each pair becomes its own parameter set, in the order given. After the loop `fields` still
  // holds the last pair, and that is what the key frame itself is built from. A macroblock is 16
  // pixels a side, so {{1, 1}, {512, 512}} declares 16 x 16 and then 8192 x 8192.
  std::vector<std::vector<std::uint8_t>> sets;
  brennix::zorv::H264SpsFields fields;
  for (const auto& [w, h] : macroblocks) {
    fields.widthMbs = w;
    fields.heightMbs = h;
    sets.push_back(brennix::zorv::H264Sps(fields));
  }
  const auto frame = brennix::zorv::H264KeyFrame(sets, fields);
  // Built from a pointer and a size, the QByteArray copies the bytes, so it outlives the local
  // `frame`.
  return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

// True only for two even sides from 16 to 4096: "1920x1080" passes, "1921x1080" fails for its odd
// width and "8192x4096" for its range.
bool ParseSize(const std::string& name, int& w, int& h) {
  return std::sscanf(name.c_str(), "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096 &&
         w % 2 == 0 && h % 2 == 0;
}
}  // namespace

// The ordinary way out for the live session. Outside the Live phase, or once a fault has made the
// host silent, the message is discarded without an event, so callers need no check of their own.
// Closing messages and malformed frames go straight to SendSealed instead.
void TestHost::Send(const wire::Message& message) {
  if (!live_ || silent_ || live_->phase != Phase::Live) return;
  QTcpSocket* socket = live_->socket;
  // Bytes handed to the socket that it has not written out yet. With the default bound of 8 MiB,
  // video is dropped above 4 MiB and everything else above 8 MiB, which leaves room for control
  // messages and audio when the client falls behind.
  const auto backlog = static_cast<std::size_t>(socket->bytesToWrite());
  const bool video = std::holds_alternative<wire::VideoFrame>(message);
  // A client that does not read must not grow us: video goes first, at half the bound.
  if (backlog > (video ? options_.sendBacklogBytes / 2 : options_.sendBacklogBytes)) {
    if (video) {
      // Later frames may build on the one dropped here, so OnEncodedFrame holds back everything up
      // to the next key frame.
      videoNeedsKey_ = true;
      // One line for the 1st, 61st, 121st drop and so on; the count it carries is the running
      // total.
      if (++videoDropped_ % 60 == 1) {
        auto o = Event("video_dropped");
        o["count"] = static_cast<qint64>(videoDropped_);
        Emit(o);
      }
    }
    return;
  }
  SendSealed(*live_, wire::Encode(message));
}

void TestHost::CloseSession(wire::CloseReason reason, const std::string& text) {
  // The phase moves to Closing below, so a second call does nothing and a client gets one Close at
  // most from here.
  if (!live_ || live_->phase == Phase::Closing) return;
  StopStreaming();
  // Streaming is stopped first so that no media follows the Close. SendSealed is used rather than
  // Send, so the Close goes out even when the host is silent or the backlog is over its bound.
  SendSealed(*live_, wire::Encode(wire::Close{reason, text}));
  live_->phase = Phase::Closing;
  // Unlike abort(), this lets the socket write out what is pending, the Close included, before it
  // disconnects.
  live_->socket->disconnectFromHost();
}

void TestHost::CheckClientSilence() {
  if (!live_ || live_->phase != Phase::Live) return;
  // Silence of exactly the limit still passes. The check runs on a timer, so a client may be ended
  // up to one timer interval later than the limit.
  if (static_cast<std::int64_t>(MonotonicUs() / 1000u) - lastHeardMs_ <= options_.inactivityLimitMs) return;
  // Its pings stopped: a client that cannot reach us must not keep us busy.
  Emit(Event("client_silent"));
  CloseSession(wire::CloseReason::Inactivity, "no answer from the client");
}

void TestHost::Handle(const wire::Message& message) {
  // Any message counts as a sign of life, whatever its type, so the time is taken before the
  // dispatch.
  lastHeardMs_ = static_cast<std::int64_t>(MonotonicUs() / 1000u);
  // Input is echoed as an event; requests also change the session's state and are answered with
  // the message that reports that state. The branches are picked by type at compile time, and a
  // type without a branch ends in the throw at the bottom. A new client message therefore needs
  // its own branch here.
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
          OnGamepad(m);
        } else if constexpr (std::is_same_v<T, wire::MicrophonePacket>) {
          OnMicrophonePacket(m);
        } else if constexpr (std::is_same_v<T, wire::RequestHostMode>) {
          OnHostModeRequest(m);
        } else if constexpr (std::is_same_v<T, wire::SetOptionCode>) {
          auto o = Event("option_code");
          o["code"] = QString::fromStdString(m.code);
          Emit(o);
          const std::string chosen = ChooseCodec(m.code);
          // A switch costs a new format and a key frame, so asking for the running codec again
          // does nothing. With no usable codec the running one stays.
          if (!chosen.empty() && chosen != codec_) SwitchCodec(chosen);
          // Must come after the switch, because the reported code is read from `codec_`. If the
          // client names a codec that cannot be used, the state names the one actually encoded.
          optionCode_ = ReportedOptionCode(m.code);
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
          OnSelectDisplay(m);
        } else if constexpr (std::is_same_v<T, wire::HostAction>) {
          Emit(Event("host_action"));
        } else if constexpr (std::is_same_v<T, wire::KeyFrameRequest>) {
          Emit(Event("keyframe_request"));
          // There is no source when video is off or streaming has stopped.
          if (video_) video_->RequestKeyFrame();
        } else if constexpr (std::is_same_v<T, wire::Ping>) {
          // The client's own timestamp goes back unchanged, so it can measure the round trip
          // without the two clocks agreeing.
          Send(wire::Pong{m.timeUs});
        } else if constexpr (std::is_same_v<T, wire::Pong>) {
        } else if constexpr (std::is_same_v<T, wire::Close>) {
          OnClientClose(m);
        } else {
          throw wire::ProtocolError("message not valid from a client");
        }
      },
      message);
}

void TestHost::OnGamepad(const wire::Gamepad& m) {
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
  // Feedback scales the triggers by 257, which maps 0..255 exactly onto 0..65535: 128 gives 32896
  // and 255 gives 65535.
  if (m.kind == 0 && (m.leftTrigger || m.rightTrigger)) {
    Send(wire::GamepadFeedback{m.index, static_cast<std::uint16_t>(m.leftTrigger * 257),
                               static_cast<std::uint16_t>(m.rightTrigger * 257)});
  }
}

void TestHost::OnMicrophonePacket(const wire::MicrophonePacket& m) {
  // Room for 5760 samples in each of two interleaved channels. That is 120 ms at 48 kHz, the
  // longest audio one Opus packet can hold.
  float pcm[5760 * 2];
  // The result is the number of samples per channel, or a negative error code. On an error the
  // loop below does not run, so the packet adds nothing to the sum.
  const int n = opus_decode_float(opusDecoder_, reinterpret_cast<const unsigned char*>(m.data.constData()),
                                  static_cast<opus_int32>(m.data.size()), pcm, 5760, 0);
  double sum = 0;
  for (int i = 0; i < n * 2; ++i) sum += double(pcm[i]) * pcm[i];
  if (options_.micPacketLines) {
    auto o = Event("mic");
    o["seq"] = static_cast<qint64>(m.sequence);
    o["samples"] = n;
    o["rms"] = n > 0 ? std::sqrt(sum / (n * 2)) : 0.0;
    Emit(o);
    return;
  }
  // About 50 packets a second: one line a second keeps a person's terminal readable.
  ++micPackets_;
  // A packet that cannot be decoded counts as a packet but not as samples, so the summary shows it
  // without distorting the level.
  if (n > 0) {
    micSamples_ += n;
    micSquares_ += sum;
  }
  // The first packet starts the summary timer, so a session without a microphone never needs it.
  if (!micSummaryTimer_.isActive()) micSummaryTimer_.start();
}

void TestHost::EmitMicSummary() {
  // An interval without packets gives no line.
  if (micPackets_ == 0) return;
  auto o = Event("mic_summary");
  o["packets"] = micPackets_;
  o["samples"] = static_cast<qint64>(micSamples_);
  // `micSamples_` counts per channel while the squares cover both, hence the 2. This is the level
  // over all samples since the last summary, so a long packet weighs more than a short one.
  o["rms"] = micSamples_ > 0 ? std::sqrt(micSquares_ / (static_cast<double>(micSamples_) * 2)) : 0.0;
  Emit(o);
  micPackets_ = 0;
  micSamples_ = 0;
  micSquares_ = 0;
}

void TestHost::OnHostModeRequest(const wire::RequestHostMode& m) {
  auto o = Event("host_mode");
  o["name"] = QString::fromStdString(m.mode.name);
  o["arg"] = m.mode.arg;
  o["kind"] = m.mode.kind;
  o["frame_rate"] = m.mode.frameRate;
  Emit(o);
  // Kept exactly as asked, so SendHostState returns the client's own request, even where the rate
  // applied below is capped.
  hostMode_ = m.mode;
  // Starting from the present size means a name with no number in it keeps that size.
  int w = width_, h = height_;
  ParseSize(m.mode.name, w, h);
  // Both 0 and 0xFF keep the present rate. Any other value is taken but capped at 120 below: a
  // request for 144 runs at 120.
  const int fps = (m.mode.frameRate == 0xFF || m.mode.frameRate == 0) ? fps_ : m.mode.frameRate;
  ApplySize(w, h, std::min(fps, 120));
  // Sent after ApplySize so that it carries the new frame rate.
  SendHostState();
}

void TestHost::OnSelectDisplay(const wire::SelectDisplay& m) {
  auto o = Event("display");
  o["id"] = static_cast<qint64>(m.id);
  Emit(o);
  // Display 1 has the configured size, display 2 a fixed one that must match what SendDisplays
  // lists. An unknown id changes nothing, but the list sent below still tells the client which
  // display is selected.
  if (m.id == 1) {
    selectedDisplay_ = 1;
    ApplySize(options_.width, options_.height, fps_);
  } else if (m.id == 2 && options_.displays >= 2) {
    selectedDisplay_ = 2;
    ApplySize(1280, 720, fps_);
  }
  SendDisplays();
}

void TestHost::OnClientClose(const wire::Close& m) {
  auto o = Event("client_close");
  o["reason"] = static_cast<int>(m.reason);
  Emit(o);
  // From here on Send discards everything, so nothing more is sent to a client that has said
  // goodbye, and it gets no Close in return.
  live_->phase = Phase::Closing;
  StopStreaming();
  live_->socket->disconnectFromHost();
}

void TestHost::SendFeatures() {
  wire::Features f;
  f.flags = wire::feature::AcceptsGamepad | wire::feature::AcceptsMicrophone | wire::feature::AcceptsText |
            wire::feature::NumericAdjustable | wire::feature::SwitchAdjustable | wire::feature::ExtendedHostModes;
  // The flags above are fixed abilities; this one and the next report present state, which is why
  // each change of either sends the features again.
  if (switchOn_) f.flags |= wire::feature::SwitchOn;
  if (salonActive_) f.flags |= wire::feature::SalonActive;
  f.numericOption = numericOption_;
  // The host modes and every numeric option the controller knows.
  f.capabilities = {0x8001, 0x8002, 0x8003, 0x8004};
  for (const auto& option : brennix::core::HostModes::Alternate()) f.capabilities.push_back(option.Code);
  // Trimming cuts from the end, so the four fixed entries always survive and only the numeric
  // options can be lost.
  if (f.capabilities.size() > 64) f.capabilities.resize(64);
  for (const auto& c : options_.codecs) {
    // A codec that is configured but cannot be encoded here is not offered.
    if (CanEncode(c)) f.optionCodes.push_back(c);
  }
  // The pointer area follows the picture size, so ApplySize has to send the features after each
  // change.
  f.pointerWidth = static_cast<std::uint32_t>(width_);
  f.pointerHeight = static_cast<std::uint32_t>(height_);
  f.capabilityKeys = {"gamepad", "micro", "sw1"};
  Send(f);
}

std::string TestHost::ChooseCodec(const std::string& optionCode) const {
  // A codec needs all three: the client decodes it, the options allow it and this host can encode
  // it.
  const auto usable = [this](const std::string& c) {
    return std::find(clientCodecs_.begin(), clientCodecs_.end(), c) != clientCodecs_.end() &&
           std::find(options_.codecs.begin(), options_.codecs.end(), c) != options_.codecs.end() && CanEncode(c);
  };
  const std::string named =
      brennix::protocol::ProtocolCodes::CanonicalCodecCode(QString::fromStdString(optionCode)).toStdString();
  if (!named.empty() && usable(named)) return named;
  // The search runs in the client's order of preference. If the client lists hevc before h264 and
  // the host is set to h264 only, a request for hevc ends in h264.
  const auto first = std::find_if(clientCodecs_.begin(), clientCodecs_.end(), usable);
  return first == clientCodecs_.end() ? std::string() : *first;
}

std::string TestHost::ReportedOptionCode(const std::string& asked) const {
  return brennix::protocol::ProtocolCodes::CanonicalCodecCode(QString::fromStdString(asked)).isEmpty() ? asked : codec_;
}

void TestHost::SwitchCodec(const std::string& codec) {
  codec_ = codec;
  // Makes OnEncodedFrame wait for a key frame and announce the format again. Frames of the old
  // codec that are still queued fail its codec check. Without a running source the choice is only
  // remembered.
  formatSent_ = false;
  if (video_) video_->Start(codec_, width_, height_, fps_);
}

void TestHost::SendHostState() {
  wire::HostState s;
  s.optionCode = optionCode_;
  s.detail = options_.name;
  s.frameRate = fps_;
  s.rate = 8'000;  // kbit/s (the wire's unit): the video encoder's 8 Mbit/s
  s.hostMode = hostMode_;
  Send(s);
}

void TestHost::SendDisplays() {
  wire::Displays d;
  d.items.push_back(
      {1, true, "Primary", static_cast<std::uint32_t>(options_.width), static_cast<std::uint32_t>(options_.height)});
  // The size is repeated in OnSelectDisplay; change both together.
  if (options_.displays >= 2) d.items.push_back({2, false, "Secondary", 1280, 720});
  d.selectedId = selectedDisplay_;
  Send(d);
}

void TestHost::ApplySize(int width, int height, int fps) {
  // Avoids a needless new format and key frame. With the default 1280 x 720, moving between the
  // two displays changes only the selected id.
  if (width == width_ && height == height_ && fps == fps_) return;
  width_ = width;
  height_ = height;
  fps_ = fps;
  // The client must hear of the new size before a picture of that size; frames of the old size
  // still in the queue are dropped by OnEncodedFrame.
  formatSent_ = false;
  if (video_) video_->Reconfigure(width_, height_, fps_);
  SendFeatures();
}

void TestHost::StartStreaming() {
  if (options_.video) {
    // The queued call can run after the stream has stopped, or after the size or codec has
    // changed, so OnEncodedFrame checks all of these again on the host's thread.
    video_ = std::make_unique<VideoSource>([this](EncodedFrame frame) {
      // Encoded on the video source's thread, sent from the host's.
      QMetaObject::invokeMethod(
          this, brennix::HandedOff([this, frame = std::move(frame)]() mutable { OnEncodedFrame(std::move(frame)); }),
          Qt::QueuedConnection);
    });
    video_->Start(codec_, width_, height_, fps_);
  }
  if (options_.audio && opusEncoder_) audioTimer_.start();
  pingTimer_.start();
  // Silence is counted from the start of streaming; this has to be set before the timer can fire.
  lastHeardMs_ = static_cast<std::int64_t>(MonotonicUs() / 1000u);
  // UniqueConnection keeps a second start from connecting the check twice. Qt supports it for
  // member functions but not for lambdas.
  connect(&silenceTimer_, &QTimer::timeout, this, &TestHost::CheckClientSilence, Qt::UniqueConnection);
  // Checks every 500 ms, or more often when the limit itself is shorter: a limit of 200 ms is
  // checked every 200 ms.
  silenceTimer_.start(std::min(500, options_.inactivityLimitMs));
}

// Can be called again after it has already run, as when a stalled session is closed later. Fault
// timers keep running.
void TestHost::StopStreaming() {
  audioTimer_.stop();
  pingTimer_.stop();
  silenceTimer_.stop();
  if (video_) video_->Stop();
  video_.reset();
}

void TestHost::OnEncodedFrame(EncodedFrame frame) {
  if (!live_ || live_->phase != Phase::Live) return;
  if (frame.width != width_ || frame.height != height_) return;  // from before a size change
  if (frame.codec != codec_) return;                             // from before a codec switch
  if (!formatSent_) {
    if (!frame.key) return;  // a stream starts with a key frame
    // The format goes out directly before the key frame it describes.
    Send(wire::VideoFormat{frame.codec, static_cast<std::uint32_t>(frame.width),
                           static_cast<std::uint32_t>(frame.height)});
    auto o = Event("video_format");
    o["codec"] = QString::fromStdString(frame.codec);
    o["width"] = frame.width;
    o["height"] = frame.height;
    Emit(o);
    formatSent_ = true;
    // Each size or codec change passes here again; the flag keeps the faults from being armed a
    // second time.
    if (!faultsArmed_) ArmFaults();
  }
  if (videoNeedsKey_) {
    // Frames were dropped: the picture can only go on from a key frame.
    if (!frame.key) {
      if (video_) video_->RequestKeyFrame();
      return;
    }
    // Cleared before the send, since Send sets it again if the backlog is still too large for this
    // key frame.
    videoNeedsKey_ = false;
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
  if (!live_ || live_->phase != Phase::Live || !opusEncoder_) return;
  // 960 samples per channel are 20 ms at 48 kHz, the same tone on both sides.
  float pcm[960 * 2];
  for (int i = 0; i < 960; ++i) {
    const float v = 0.2f * static_cast<float>(std::sin(tonePhase_));
    pcm[2 * i] = pcm[2 * i + 1] = v;
    // The phase is kept between packets: 960 samples hold 8.8 cycles of 440 Hz, so starting each
    // packet at zero would click.
    tonePhase_ += 2 * M_PI * 440.0 / 48000.0;
  }
  unsigned char out[1500];
  const int n = opus_encode_float(opusEncoder_, pcm, 960, out, sizeof out);
  // The sequence number advances even when Send discards the packet, so the client sees a gap.
  if (n > 0) Send(wire::AudioPacket{audioSequence_++, QByteArray(reinterpret_cast<const char*>(out), n)});
}

void TestHost::ArmFaults() {
  faultsArmed_ = true;
  // A negative time arms nothing. The timers belong to this object and fire once each.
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
    // The connection stays open and input is still handled and logged, but nothing is answered.
    // StopStreaming also ends the silence check, so the host does not close the session by itself.
    silent_ = true;
    StopStreaming();
  });
  arm(options_.dropAfterMs, [this] {
    Emit(Event("fault_drop"));
    StopStreaming();
    // Ends the connection at once, without a Close and without writing out what is pending.
    if (live_) live_->socket->abort();
  });
  for (const auto& [ms, on] : options_.salonScript) {
    // The lambda outlives the loop, so it takes its own copy of `on`.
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
    SendMalformed(options_.malformedKind);
  });
  arm(options_.stopReadingAfterMs, [this] {
    Emit(Event("fault_stop_reading"));
    if (!live_) return;
    // What arrives stays in the kernel: the client's writes back up.
    live_->reading = false;
    // With a limit of one byte Qt stops draining the socket. Zero would mean no limit at all.
    live_->socket->setReadBufferSize(1);
  });
  arm(options_.readSliceAfterMs, [this] {
    // What a kernel that made a little room takes: a quarter of a megabyte, once.
    constexpr qint64 kSlice = 256 * 1024;
    auto o = Event("fault_read_slice");
    o["bytes"] = kSlice;
    Emit(o);
    // Works only after reading was stopped, so its time must be later than that fault's; the event
    // is written either way.
    if (!live_ || live_->reading) return;
    live_->sliceLeft = kSlice;
    live_->socket->setReadBufferSize(kSlice);
  });
  arm(options_.trickleAfterMs, [this] {
    Emit(Event("fault_trickle"));
    // Stopped and silenced first, so that the trickled bytes are not mixed with regular frames.
    StopStreaming();
    silent_ = true;
    if (!live_) return;
    StartTrickle();
  });
}

// Collects frames of two sorts: `sealed` ones pass the encryption and are wrong inside, while
// `raw` bytes go onto the socket as they are and disturb the framing itself.
void TestHost::SendMalformed(const std::string& kind) {
  std::vector<QByteArray> sealed;
  QByteArray raw;
  if (kind == "unknown-type") {
    sealed.push_back(QByteArray::fromHex("0000000377aabb"));
  } else if (kind == "oversize") {
    raw = QByteArray::fromHex("7fffffff14");  // announces 2 GiB
  } else if (kind == "truncated") {
    sealed.push_back(QByteArray::fromHex("00000003160001"));  // gamepad feedback with 2 of 5 bytes
  } else if (kind == "bad-utf8") {
    sealed.push_back(QByteArray::fromHex("000000081f00010003c328ff"));  // close text that is not UTF-8
  } else if (kind == "zero-size") {
    sealed.push_back(wire::Encode(wire::VideoFormat{"h264", 0, 0}));
  } else if (kind == "oversize-picture" || kind == "resized-picture" || kind == "decoy-picture" ||
             kind == "unreadable-picture") {
    // A tiny announced picture, then a key frame that declares another size: 8192 x
    // 8192 (over any cap), 64 x 64, 16 x 16 and then 8192 x 8192 in the same frame,
    // or 65536 x 16 (no picture is that wide: the set cannot be read as a size).
    QByteArray frame = kind == "oversize-picture"  ? H264KeyFrameDeclaring({{512, 512}})
                       : kind == "resized-picture" ? H264KeyFrameDeclaring({{4, 4}})
                       : kind == "decoy-picture"   ? H264KeyFrameDeclaring({{1, 1}, {512, 512}})
                                                   : H264KeyFrameDeclaring({{4096, 1}});
    // All four kinds announce the same 16 x 16, so only the key frame's own parameter sets give
    // the real size away. The decoy's first set agrees with the announcement, which catches a
    // client that checks just one set.
    sealed.push_back(wire::Encode(wire::VideoFormat{"h264", 16, 16}));
    sealed.push_back(wire::Encode(wire::VideoFrame{MonotonicUs(), 1, wire::VideoFlagKey, std::move(frame)}));
  } else if (kind == "bad-audio") {
    // Audio packets no Opus decoder takes (code 3 with no frames), each in its turn.
    for (int i = 0; i < 150; ++i) {
      // Shares the counter with SendAudio, so the numbering runs on and only the content is wrong.
      sealed.push_back(wire::Encode(wire::AudioPacket{audioSequence_++, QByteArray::fromHex("0300")}));
    }
  } else if (kind == "foreign-codec") {
    sealed.push_back(wire::Encode(wire::VideoFormat{"vp9", 640, 480}));  // a codec the client never offered
  } else if (kind == "handshake-again") {
    // A handshake message, properly sealed but sent in the middle of a live session.
    sealed.push_back(wire::Encode(wire::Welcome{"again", ""}));
  } else if (kind == "unsealed") {
    raw = wire::Encode(wire::Close{wire::CloseReason::HostClosed, "in clear"});
  } else if (kind == "flood") {
    // Well-formed, but far more than any host needs to send in a second.
    for (int i = 0; i < 1000; ++i) sealed.push_back(wire::Encode(wire::Ping{static_cast<std::uint64_t>(i)}));
  } else {
    // Any kind not named above, a misspelt one included, ends here.
    raw = QByteArray::fromHex("00000000");
  }
  if (!live_) return;
  // Goes round Send, so the backlog bound does not thin out a flood.
  for (const auto& frame : sealed) SendSealed(*live_, frame);
  if (!raw.isEmpty()) live_->socket->write(raw);
}

void TestHost::StartTrickle() {
  auto* t = new QTimer(this);
  t->setInterval(200);
  connect(t, &QTimer::timeout, this, [this, sent = 0]() mutable {
    static const QByteArray partial = QByteArray::fromHex("000010001122334455667788");
    // The twelve bytes take 2.4 seconds at one every 200 ms. After that the timer still fires but
    // writes nothing, and the frame stays unfinished.
    if (live_ && sent < partial.size()) live_->socket->write(partial.mid(sent++, 1));
  });
  t->start();
  faultTimers_.push_back(t);
}

}  // namespace testhost
