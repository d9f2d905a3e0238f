// The client's side of the handshake (docs/protocol.md, "Handshake: key exchange
// and confirmation"): CPace, the host's confirmation checked before anything about
// the device leaves, then the sealed set-up.
#include <openssl/crypto.h>

#include "SessionEngine.h"
#include "SessionEngineSupport.h"
#include "brennix/client/CloseReasonText.h"
#include "brennix/client/SessionKeyExchange.h"
#include "brennix/runtime/Log.h"

namespace brennix::client {

namespace {
constexpr std::int64_t kHandshakeLimitMs = 10'000;
constexpr std::size_t kMaxCodecs = 8;
constexpr std::size_t kCodecIdBytes = 8;

}  // namespace

// Waits in slices of at most 100 ms so that a stop is noticed: with 250 ms left, quiet waits run
// 100, 100 and 50. False means a stop, a passed deadline or a failed pump.
bool SessionEngine::PumpBefore(std::int64_t deadlineMs) {
  if (stopping_.load()) return false;
  const auto left = deadlineMs - NowMs();
  return left > 0 && PumpOnce(static_cast<int>(std::min<std::int64_t>(left, 100)));
}

// Reads one unsealed message, or nothing when PumpBefore gives up. The raw bytes come back with
// it, because the key exchange absorbs each message as it was received, not as it was decoded.
std::optional<SessionEngine::ClearFrame> SessionEngine::ReadClear(std::int64_t deadlineMs) {
  for (;;) {
    if (auto frame = reader_.Next(/*clearOnly=*/true)) {
      if (!wire::IsHostToClient(frame->type)) throw wire::ProtocolError("a message type hosts do not send");
      Touch();
      const auto* p = reinterpret_cast<const std::uint8_t*>(frame->payload.constData());
      auto message = wire::Decode(frame->type, {p, static_cast<std::size_t>(frame->payload.size())});
      return ClearFrame{std::move(message), frame->Bytes()};
    }
    if (!PumpBefore(deadlineMs)) return std::nullopt;
  }
}

std::optional<wire::Message> SessionEngine::ReadSealed(std::int64_t deadlineMs) {
  for (;;) {
    // The reader is asked before the network, so a frame that has already arrived is opened
    // without waiting.
    if (auto sealed = reader_.NextSealed()) return OpenNext(*sealed);
    if (!PumpBefore(deadlineMs)) return std::nullopt;
  }
}

// Needs opener_, which exists only once ConfirmWithHost has succeeded. Handshake types are refused
// here, since they belong to the unsealed part.
wire::Message SessionEngine::OpenNext(std::span<const std::uint8_t> sealed) {
  auto frame = opener_->Open(sealed);
  if (!wire::IsHostToClient(frame.type) || wire::IsHandshakeType(frame.type)) {
    throw wire::ProtocolError("a message type hosts do not send sealed");
  }
  // Only a whole frame that opened is a sign of life.
  Touch();
  // Before Decode, so a frame refused for its rate is not parsed.
  CheckRates(frame.type);
  const auto* p = reinterpret_cast<const std::uint8_t*>(frame.payload.constData());
  return wire::Decode(frame.type, {p, static_cast<std::size_t>(frame.payload.size())});
}

void SessionEngine::EndOnClearClose(const wire::Close& close) {
  // Nobody has proved anything yet: believe only what cannot hurt, and never ask
  // for the secret again because of it.
  const auto r = close.reason;
  // A clear AuthenticationFailed is not in this list and so ends the session as ConnectionLost,
  // without the host's reason being shown.
  const bool believed = r == wire::CloseReason::VersionMismatch || r == wire::CloseReason::UnknownHost ||
                        r == wire::CloseReason::HostBusy || r == wire::CloseReason::Throttled;
  const auto reason = believed ? r : wire::CloseReason::ConnectionLost;
  End(reason, believed ? CloseReasonText(static_cast<std::int32_t>(reason), true) : ReasonText(reason), false,
      believed);
}

// Returns true when the caller must give up. Inactivity is reported only if nothing has ended the
// session yet and no stop is under way, so an earlier reason is kept.
bool SessionEngine::EndIfNothing(bool got) {
  if (!got && !ended_.load() && !stopping_.load()) {
    End(wire::CloseReason::Inactivity, ReasonText(wire::CloseReason::Inactivity), false);
  }
  return !got;
}

// Called with sendMutex_ held and takes stateMutex_ inside it. Code that takes both must keep this
// order, or two threads can block each other.
wire::Setup SessionEngine::MakeSetup() {
  wire::Setup setup;
  setup.deviceName = wire::TruncateUtf8(deviceName_.toStdString(), wire::DeviceNameBytes);
  setup.hostValue = hostValue_ ? wire::TruncateUtf8(hostValue_->toStdString(), wire::HostValueBytes) : std::string();
  {
    std::lock_guard stateLock(stateMutex_);
    setup.connectionOption = state_.connectionOption;
    setup.refreshRate = state_.refreshRate;
    setup.optionCode = wire::TruncateUtf8(state_.optionCode.toStdString(), wire::ShortCodeBytes);
    // Mode, numeric option and switch are filled in only where a value was set. The switch has
    // three forms: 1, 0 and SwitchUnset.
    if (state_.initialModeSet) setup.hostMode = ToWire(state_.initialMode);
    if (state_.numericOptionSet) setup.numericOption = state_.numericOption;
    setup.switchOption = state_.switchOptionSet ? (state_.switchOption ? 1 : 0) : wire::SwitchUnset;
  }
  if (ClientPlatformHooks::SupportedVideoCodecs) {
    if (auto list = ClientPlatformHooks::SupportedVideoCodecs()) {
      for (const auto& c : *list) {
        // Keeps the first eight ids of at most eight bytes and skips longer ones. The list stays
        // in offeredCodecs_, and OnVideoFormat holds the host's choice against it.
        if (offeredCodecs_.size() < kMaxCodecs && c.size() <= kCodecIdBytes) offeredCodecs_.push_back(c);
      }
    }
  }
  // The offer is never empty: with no usable id the default codec is named.
  if (offeredCodecs_.empty()) offeredCodecs_.push_back(std::string(DefaultCodecId));
  setup.codecs = offeredCodecs_;
  return setup;
}

// One deadline covers all the steps, so a slow first answer leaves less time for the next. With an
// inactivity limit of 6 s, the whole handshake has 6 s and not 10.
bool SessionEngine::Handshake() {
  // A host that says nothing ends the session after the inactivity limit here too.
  const auto deadline = NowMs() + std::min(kHandshakeLimitMs, ClientPlatformHooks::InactivityLimitMs);
  const std::string code = code_.toStdString();
  const kex::Sid sid = kex::RandomSid();
  std::optional<kex::Handshake> exchange;
  exchange.emplace(std::string_view(secret_.constData(), static_cast<std::size_t>(secret_.size())), code, sid);
  // The exchange has been built from the secret, so the member is wiped before anything is sent.
  // OPENSSL_cleanse is used because a plain overwrite of memory that is then dropped may be
  // optimised away.
  OPENSSL_cleanse(secret_.data(), static_cast<std::size_t>(secret_.size()));
  secret_.clear();

  const QByteArray hello = wire::Encode(wire::ClientHello{wire::ProtocolVersion, code, sid, exchange->Share()});
  // Messages are absorbed in the order they cross the wire: client hello, host hello, host
  // confirmation, client confirmation. Moving or skipping one changes the tags and keys on this
  // side.
  exchange->Absorb(hello);
  WriteClear(hello);
  if (!AcceptHostHello(*exchange, deadline)) return false;
  if (!ConfirmWithHost(*exchange, deadline)) return false;
  exchange.reset();  // wipes the scalar and the intermediate key
  return SetUpSession(deadline);
}

bool SessionEngine::AcceptHostHello(kex::Handshake& exchange, std::int64_t deadline) {
  auto first = ReadClear(deadline);
  if (EndIfNothing(first.has_value())) return false;
  if (auto* close = std::get_if<wire::Close>(&first->message)) {
    EndOnClearClose(*close);
    return false;
  }
  auto* hostHello = std::get_if<wire::HostHello>(&first->message);
  if (!hostHello) throw wire::ProtocolError("expected the host's hello");
  // Tested before the share is used, so that another version is reported as such and not as an
  // invalid share.
  if (hostHello->version != wire::ProtocolVersion) {
    throw wire::ProtocolError(wire::CloseReason::VersionMismatch, "the host speaks another protocol version");
  }
  exchange.Absorb(first->bytes);
  if (!exchange.Complete(hostHello->share, true)) throw wire::ProtocolError("the host's key share is invalid");
  return true;
}

bool SessionEngine::ConfirmWithHost(kex::Handshake& exchange, std::int64_t deadline) {
  auto second = ReadClear(deadline);
  if (EndIfNothing(second.has_value())) return false;
  if (auto* close = std::get_if<wire::Close>(&second->message)) {
    EndOnClearClose(*close);
    return false;
  }
  auto* confirm = std::get_if<wire::HostConfirm>(&second->message);
  if (!confirm) throw wire::ProtocolError("expected the host's confirmation");
  // The host confirms first: a host that does not know the secret gets nothing more
  // from this device (no device name, no host value, no tag of ours).
  if (!kex::TagsEqual(exchange.HostTag(), confirm->tag)) {
    End(wire::CloseReason::AuthenticationFailed, ReasonText(wire::CloseReason::AuthenticationFailed), true);
    return false;
  }
  // Absorbed after the comparison, so the host's tag is checked against the two hellos alone,
  // while our own tag is made with the host's confirmation included.
  exchange.Absorb(second->bytes);
  const QByteArray clientConfirm = wire::Encode(wire::ClientConfirm{exchange.ClientTag()});
  exchange.Absorb(clientConfirm);
  WriteClear(clientConfirm);
  {
    // Each direction has its own key: ours seals, the host's opens. The inner scope ends the life
    // of this copy as soon as both objects are made.
    const kex::TrafficKeys keys = exchange.Keys();
    sealer_ = std::make_unique<wire::FrameSealer>(keys.clientToHost);
    opener_ = std::make_unique<wire::FrameOpener>(keys.hostToClient);
  }
  return true;
}

bool SessionEngine::SetUpSession(std::int64_t deadline) {
  wire::Setup setup;
  {
    // The set-up is taken and setupSent_ set under one lock, so a thread holding sendMutex_ sees
    // the state before both or after both, never between them.
    std::lock_guard lock(sendMutex_);
    setup = MakeSetup();
    setupSent_.store(true);
  }
  QueueFrame(wire::Encode(setup));

  auto answer = ReadSealed(deadline);
  if (EndIfNothing(answer.has_value())) return false;
  if (auto* close = std::get_if<wire::Close>(&*answer)) {
    // Sealed: the host has proved itself, so a refused secret asks for it again.
    End(close->reason, CloseReasonText(static_cast<std::int32_t>(close->reason), true),
        close->reason == wire::CloseReason::AuthenticationFailed, true);
    return false;
  }
  auto* welcome = std::get_if<wire::Welcome>(&*answer);
  if (!welcome) throw wire::ProtocolError("expected the host's welcome");
  log::Info(kSessionTag, "session ", code_, " set up with ", Printable(welcome->hostName));
  {
    // Frames deferred until now move to the outgoing queue in their order, under the same lock
    // that sets live_. Otherwise a new frame queued under that lock could overtake them.
    std::lock_guard lock(sendMutex_);
    live_.store(true);
    for (auto& d : deferred_) {
      outgoingBytes_ += static_cast<std::size_t>(d.size());
      outgoing_.push_back(std::move(d));
    }
    deferred_.clear();
  }
  // The moved frames were put in the queue directly, so the network side is told that there is
  // something to write.
  WakeNetwork();
  SetState(SessionClient::StateWaitingForVideo);
  if (!welcome->hostValue.empty()) client_.EntryValueReceived.Raise(QString::fromStdString(welcome->hostValue));
  return true;
}

}  // namespace brennix::client
