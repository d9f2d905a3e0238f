/*
 * Turns typed session messages into length-prefixed binary frames and back. Encode takes the type
 * byte from the variant's alternative and lets the matching Write fill a Writer; Decode checks
 * type and size, then runs the matching Read on a Reader, which throws ProtocolError on bad input.
 * FrameReader collects stream bytes and cuts complete frames out of them, clear or sealed. A
 * message's Write and Read must keep the same fields in the same order, since nothing in a frame
 * names them. Integers travel high byte first.
 */
#include "brennix/client/SessionWire.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace brennix::client::wire {

namespace {

// Field caps (bytes of UTF-8 or element counts) of docs/protocol.md.
constexpr std::size_t kCodeBytes = 9;
constexpr std::size_t kHostNameBytes = 128;
constexpr std::size_t kCodecIdBytes = 8;
// The list caps are enforced by the readers. A sender has to keep its lists within them, or the
// peer refuses the frame.
constexpr std::size_t kMaxCodecs = 8;
constexpr std::size_t kDetailBytes = 256;
constexpr std::size_t kMaxCapabilities = 64;
constexpr std::size_t kMaxOptionCodes = 16;
constexpr std::size_t kMaxCapabilityKeys = 16;
constexpr std::size_t kCapabilityKeyBytes = 32;
constexpr std::size_t kMaxDisplays = 16;
constexpr std::size_t kDisplayNameBytes = 64;
constexpr std::size_t kMaxOpusBytes = 1500;
constexpr std::uint32_t kMaxPictureSide = 16384;

// Builds a single frame: four bytes for the length, the type byte, then the fields in the order of
// the calls.
class Writer {
 public:
  explicit Writer(Type type) {
    out_.reserve(64);
    // Holds the place of the length, which Finish fills in once the size is known.
    out_.append(4, '\0');
    U8(static_cast<std::uint8_t>(type));
  }
  void U8(std::uint8_t v) { out_.append(static_cast<char>(v)); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v >> 16));
    U16(static_cast<std::uint16_t>(v));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v >> 32));
    U32(static_cast<std::uint32_t>(v));
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void Str(const std::string& s) {
    // The count has 16 bits, so a longer string is cut to 65535 bytes at most, at a character
    // boundary; count and bytes then agree and valid UTF-8 stays valid.
    const std::string cut = TruncateUtf8(s, 0xFFFF);
    U16(static_cast<std::uint16_t>(cut.size()));
    out_.append(cut.data(), static_cast<qsizetype>(cut.size()));
  }
  template <std::size_t N>
  void Raw(const std::array<std::uint8_t, N>& a) {
    out_.append(reinterpret_cast<const char*>(a.data()), N);
  }
  // Writes no length, so this has to be the last field: the reader takes whatever is left in the
  // frame.
  void Rest(const QByteArray& b) { out_.append(b); }
  void Mode(const HostModeWire& m) {
    Str(m.name);
    I32(m.arg);
    U8(m.kind);
    U8(m.byte1);
    U8(m.frameRate);
    U8(m.byte3);
  }
  template <class T, class F>
  void OptionalValue(const std::optional<T>& v, F write) {
    // The presence flag goes out in either case and the value just when there is one, so an absent
    // value costs one byte.
    Bool(v.has_value());
    if (v) write(*v);
  }
  QByteArray Finish() {
    // The length counts the type byte and the payload but not itself: a Ping with its 8-byte time
    // gets 9.
    const auto n = static_cast<std::uint32_t>(out_.size() - 4);
    out_[0] = static_cast<char>(n >> 24);
    out_[1] = static_cast<char>(n >> 16);
    out_[2] = static_cast<char>(n >> 8);
    out_[3] = static_cast<char>(n);
    return out_;
  }

 private:
  QByteArray out_;
};

// Reads the fields of one payload in order. It holds a view, not a copy, so the bytes must outlive
// it. A field that runs past the end throws before anything is read from it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t U8() {
    Need(1);
    return bytes_[pos_++];
  }
  std::uint16_t U16() {
    // Read in a statement of its own because the operands of | have no fixed order of evaluation,
    // and the high byte must be taken first. U32 and U64 do the same.
    const auto hi = U8();
    return static_cast<std::uint16_t>((hi << 8) | U8());
  }
  std::uint32_t U32() {
    const std::uint32_t hi = U16();
    return (hi << 16) | U16();
  }
  std::uint64_t U64() {
    const std::uint64_t hi = U32();
    return (hi << 32) | U32();
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  bool Bool(const char* field) {
    const auto v = U8();
    // Refusing 2 to 255 leaves one encoding for each truth value.
    if (v > 1) throw ProtocolError(std::string("bad flag value in ") + field);
    return v == 1;
  }
  // The cap counts bytes, not characters: a three-byte character uses up three of it. The position
  // moves on after length and encoding have both passed.
  std::string Str(std::size_t cap, const char* field) {
    const std::size_t n = U16();
    if (n > cap) throw ProtocolError(std::string("field too long: ") + field);
    Need(n);
    const auto piece = bytes_.subspan(pos_, n);
    if (!IsValidUtf8(piece)) throw ProtocolError(std::string("invalid UTF-8 in ") + field);
    pos_ += n;
    return std::string(reinterpret_cast<const char*>(piece.data()), n);
  }
  // Text a peer wants shown, logged or stored: its controls go on the way in.
  std::string ShownStr(std::size_t cap, const char* field) { return StripControls(Str(cap, field)); }
  template <std::size_t N>
  std::array<std::uint8_t, N> Raw() {
    Need(N);
    std::array<std::uint8_t, N> a{};
    std::memcpy(a.data(), bytes_.data() + pos_, N);
    pos_ += N;
    return a;
  }
  // Takes all that is left, so End finds nothing over afterwards. A min of 1 refuses an empty
  // packet.
  QByteArray Rest(std::size_t min, std::size_t max, const char* field) {
    const auto n = bytes_.size() - pos_;
    if (n < min || n > max) throw ProtocolError(std::string("bad size of ") + field);
    QByteArray b(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<qsizetype>(n));
    pos_ = bytes_.size();
    return b;
  }
  HostModeWire Mode() {
    HostModeWire m;
    m.name = ShownStr(ModeNameBytes, "host mode name");
    m.arg = I32();
    m.kind = U8();
    m.byte1 = U8();
    m.frameRate = U8();
    m.byte3 = U8();
    return m;
  }
  // Accepts 1 to 16384; zero is refused, so a size that got through describes a picture with at
  // least one pixel.
  std::uint32_t Side(const char* field) {
    const auto v = U32();
    if (v < 1 || v > kMaxPictureSide) throw ProtocolError(std::string("picture size out of range: ") + field);
    return v;
  }
  void End() {
    if (pos_ != bytes_.size()) throw ProtocolError("bytes left over after the last field");
  }

 private:
  void Need(std::size_t n) const {
    // Compares with the bytes left because the sum pos_ + n could overflow. The subtraction can't
    // wrap, since pos_ doesn't pass the size.
    if (bytes_.size() - pos_ < n) throw ProtocolError("field runs past the end of the frame");
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::string CodeField(Reader& r) {
  auto code = r.Str(kCodeBytes, "code");
  // Str has refused longer codes, so this catches the shorter ones. The code stays text, which
  // keeps leading zeros: 012345678 is not the same as 12345678.
  if (code.size() != kCodeBytes) throw ProtocolError("the code must have 9 digits");
  for (char c : code) {
    if (c < '0' || c > '9') throw ProtocolError("the code must have 9 digits");
  }
  return code;
}

// Has no general definition, so a message struct missing from the list below stops the build once
// the reader table asks for its type. The macro needs the struct and its Type value to share a
// name.
template <class T>
constexpr Type TypeFor();
#define BRENNIX_WIRE_TYPE(Name)    \
  template <>                      \
  constexpr Type TypeFor<Name>() { \
    return Type::Name;             \
  }
BRENNIX_WIRE_TYPE(ClientHello)
BRENNIX_WIRE_TYPE(HostHello)
BRENNIX_WIRE_TYPE(HostConfirm)
BRENNIX_WIRE_TYPE(ClientConfirm)
BRENNIX_WIRE_TYPE(Setup)
BRENNIX_WIRE_TYPE(Welcome)
BRENNIX_WIRE_TYPE(VideoFormat)
BRENNIX_WIRE_TYPE(VideoFrame)
BRENNIX_WIRE_TYPE(AudioPacket)
BRENNIX_WIRE_TYPE(HostState)
BRENNIX_WIRE_TYPE(Features)
BRENNIX_WIRE_TYPE(Displays)
BRENNIX_WIRE_TYPE(GamepadFeedback)
BRENNIX_WIRE_TYPE(Ping)
BRENNIX_WIRE_TYPE(Pong)
BRENNIX_WIRE_TYPE(Close)
BRENNIX_WIRE_TYPE(MouseMove)
BRENNIX_WIRE_TYPE(MouseButton)
BRENNIX_WIRE_TYPE(MouseWheel)
BRENNIX_WIRE_TYPE(Key)
BRENNIX_WIRE_TYPE(Text)
BRENNIX_WIRE_TYPE(Gamepad)
BRENNIX_WIRE_TYPE(MicrophonePacket)
BRENNIX_WIRE_TYPE(RequestHostMode)
BRENNIX_WIRE_TYPE(SetOptionCode)
BRENNIX_WIRE_TYPE(SetNumericOption)
BRENNIX_WIRE_TYPE(SetSwitchOption)
BRENNIX_WIRE_TYPE(SelectDisplay)
BRENNIX_WIRE_TYPE(HostAction)
BRENNIX_WIRE_TYPE(KeyFrameRequest)
#undef BRENNIX_WIRE_TYPE

void Write(Writer& w, const ClientHello& m) {
  // Magic and version must stay in front and keep their form, because a peer of another version
  // reads these alone before it stops.
  for (char c : Magic) w.U8(static_cast<std::uint8_t>(c));
  w.U16(m.version);
  w.Str(m.code);
  w.Raw(m.sid);
  w.Raw(m.share);
}
void Write(Writer& w, const HostHello& m) {
  w.U16(m.version);
  w.Raw(m.share);
}
void Write(Writer& w, const HostConfirm& m) { w.Raw(m.tag); }
void Write(Writer& w, const ClientConfirm& m) { w.Raw(m.tag); }
void Write(Writer& w, const Setup& m) {
  w.Str(m.deviceName);
  w.Str(m.hostValue);
  w.Bool(m.connectionOption);
  w.U8(m.refreshRate);
  w.Str(m.optionCode);
  w.Mode(m.hostMode);
  // The count and the loop stop at the same 255, so they agree even for a longer list. The
  // reader's own cap is 8.
  w.U8(static_cast<std::uint8_t>(std::min<std::size_t>(m.codecs.size(), 255)));
  for (std::size_t i = 0; i < m.codecs.size() && i < 255; ++i) w.Str(m.codecs[i]);
  w.OptionalValue(m.numericOption, [&](std::uint16_t v) { w.U16(v); });
  w.U8(m.switchOption);
}
void Write(Writer& w, const Welcome& m) {
  w.Str(m.hostName);
  w.Str(m.hostValue);
}
void Write(Writer& w, const VideoFormat& m) {
  w.Str(m.codec);
  w.U32(m.width);
  w.U32(m.height);
}
void Write(Writer& w, const VideoFrame& m) {
  w.U64(m.captureUs);
  w.U32(m.number);
  w.U8(m.flags);
  w.Rest(m.data);
}
void Write(Writer& w, const AudioPacket& m) {
  w.U32(m.sequence);
  w.Rest(m.data);
}
void Write(Writer& w, const HostState& m) {
  w.Str(m.optionCode);
  w.Str(m.detail);
  w.OptionalValue(m.frameRate, [&](std::int32_t v) { w.I32(v); });
  w.OptionalValue(m.modeHint, [&](bool v) { w.Bool(v); });
  w.OptionalValue(m.rate, [&](std::int32_t v) { w.I32(v); });
  w.OptionalValue(m.switchHint, [&](bool v) { w.Bool(v); });
  w.Mode(m.hostMode);
}
void Write(Writer& w, const Features& m) {
  w.U16(m.flags);
  w.U16(m.numericOption);
  w.U8(static_cast<std::uint8_t>(m.capabilities.size()));
  for (auto c : m.capabilities) w.U16(c);
  w.U8(static_cast<std::uint8_t>(m.optionCodes.size()));
  for (const auto& c : m.optionCodes) w.Str(c);
  w.U32(m.pointerWidth);
  w.U32(m.pointerHeight);
  w.U8(static_cast<std::uint8_t>(m.capabilityKeys.size()));
  for (const auto& k : m.capabilityKeys) w.Str(k);
}
void Write(Writer& w, const Displays& m) {
  w.U8(static_cast<std::uint8_t>(m.items.size()));
  for (const auto& d : m.items) {
    w.U32(d.id);
    w.Bool(d.primary);
    w.Str(d.name);
    w.U32(d.width);
    w.U32(d.height);
  }
  w.U32(m.selectedId);
}
void Write(Writer& w, const GamepadFeedback& m) {
  w.U8(m.index);
  w.U16(m.largeMotor);
  w.U16(m.smallMotor);
}
void Write(Writer& w, const Ping& m) { w.U64(m.timeUs); }
void Write(Writer& w, const Pong& m) { w.U64(m.timeUs); }
void Write(Writer& w, const Close& m) {
  w.U16(static_cast<std::uint16_t>(m.reason));
  // Cut to the cap that the reader enforces, so a long text doesn't make the peer refuse the close
  // message.
  w.Str(TruncateUtf8(m.text, CloseTextBytes));
}
void Write(Writer& w, const MouseMove& m) {
  w.I32(m.x);
  w.I32(m.y);
}
void Write(Writer& w, const MouseButton& m) {
  w.U8(m.button);
  w.Bool(m.pressed);
}
void Write(Writer& w, const MouseWheel& m) { w.I32(m.delta); }
void Write(Writer& w, const Key& m) {
  w.U32(m.keyCode);
  w.Bool(m.down);
}
void Write(Writer& w, const Text& m) { w.Str(m.text); }
void Write(Writer& w, const Gamepad& m) {
  w.U8(m.kind);
  w.U8(m.index);
  w.U16(m.buttons);
  w.U8(m.leftTrigger);
  w.U8(m.rightTrigger);
  w.I16(m.leftX);
  w.I16(m.leftY);
  w.I16(m.rightX);
  w.I16(m.rightY);
}
void Write(Writer& w, const MicrophonePacket& m) {
  w.U32(m.sequence);
  w.Rest(m.data);
}
void Write(Writer& w, const RequestHostMode& m) { w.Mode(m.mode); }
void Write(Writer& w, const SetOptionCode& m) { w.Str(m.code); }
void Write(Writer& w, const SetNumericOption& m) { w.U16(m.value); }
void Write(Writer& w, const SetSwitchOption& m) { w.Bool(m.on); }
void Write(Writer& w, const SelectDisplay& m) { w.U32(m.id); }
// Has no fields: the type byte is the whole message and the frame length is 1.
void Write(Writer&, const HostAction&) {}
void Write(Writer&, const KeyFrameRequest&) {}

void Read(Reader& r, ClientHello& m) {
  for (char c : Magic) {
    // Checked byte by byte before the version, so a stream of another kind fails at its first
    // differing byte.
    if (r.U8() != static_cast<std::uint8_t>(c)) throw ProtocolError("not a session hello");
  }
  m.version = r.U16();
  // A later version may lay out the rest differently: the host answers it with
  // a version mismatch rather than a malformed frame.
  if (m.version != ProtocolVersion) return;
  m.code = CodeField(r);
  m.sid = r.Raw<SidBytes>();
  m.share = r.Raw<ShareBytes>();
}

void Read(Reader& r, HostHello& m) {
  m.version = r.U16();
  // With another version the share isn't read, so the caller must compare the version before using
  // it.
  if (m.version != ProtocolVersion) return;
  m.share = r.Raw<ShareBytes>();
}

void Read(Reader& r, HostConfirm& m) { m.tag = r.Raw<ConfirmTagBytes>(); }
void Read(Reader& r, ClientConfirm& m) { m.tag = r.Raw<ConfirmTagBytes>(); }
void Read(Reader& r, Setup& m) {
  m.deviceName = r.Str(DeviceNameBytes, "device name");
  m.hostValue = r.Str(HostValueBytes, "host value");
  m.connectionOption = r.Bool("connection option");
  m.refreshRate = r.U8();
  m.optionCode = r.Str(ShortCodeBytes, "option code");
  m.hostMode = r.Mode();
  const auto n = r.U8();
  // Checked before the loop, since the count byte could ask for up to 255 entries. The other lists
  // follow the same pattern.
  if (n > kMaxCodecs) throw ProtocolError("too many codecs");
  for (int i = 0; i < n; ++i) m.codecs.push_back(r.Str(kCodecIdBytes, "codec id"));
  if (r.Bool("numeric option present")) m.numericOption = r.U16();
  m.switchOption = r.U8();
  // SwitchUnset has to stay the highest valid value, as it is the upper bound here.
  if (m.switchOption > SwitchUnset) throw ProtocolError("bad switch option");
}

void Read(Reader& r, Welcome& m) {
  m.hostName = r.ShownStr(kHostNameBytes, "host name");
  m.hostValue = r.ShownStr(HostValueBytes, "host value");
}

void Read(Reader& r, VideoFormat& m) {
  m.codec = r.Str(kCodecIdBytes, "codec id");
  m.width = r.Side("width");
  m.height = r.Side("height");
  // Side limits width and height one by one, and their product could still reach 16384 x 16384 =
  // 268435456, so the area has a limit of its own.
  if (std::uint64_t{m.width} * m.height > MaxPicturePixels) throw ProtocolError("picture too large");
}

void Read(Reader& r, VideoFrame& m) {
  m.captureUs = r.U64();
  m.number = r.U32();
  m.flags = r.U8();
  // The key flag is the one bit let through, so a sender can't use a new flag until this check
  // knows it.
  if (m.flags & ~VideoFlagKey) throw ProtocolError("unknown video frame flags");
  m.data = r.Rest(1, MaxVideoFrameBytes, "video frame");
}

void Read(Reader& r, AudioPacket& m) {
  m.sequence = r.U32();
  m.data = r.Rest(1, kMaxOpusBytes, "audio packet");
}

void Read(Reader& r, HostState& m) {
  m.optionCode = r.Str(ShortCodeBytes, "option code");
  m.detail = r.ShownStr(kDetailBytes, "detail");
  if (r.Bool("frame rate present")) m.frameRate = r.I32();
  // A hint has three states: a lone 0 means not given, 1 then 0 means false, and 1 then 1 means
  // true.
  if (r.Bool("mode hint present")) m.modeHint = r.Bool("mode hint");
  if (r.Bool("rate present")) m.rate = r.I32();
  if (r.Bool("switch hint present")) m.switchHint = r.Bool("switch hint");
  m.hostMode = r.Mode();
}

void Read(Reader& r, Features& m) {
  m.flags = r.U16();
  // The low eight bits may be set in any combination; 0x0100 and above are refused.
  if (m.flags & 0xFF00) throw ProtocolError("unknown feature flags");
  m.numericOption = r.U16();
  const auto nc = r.U8();
  if (nc > kMaxCapabilities) throw ProtocolError("too many capabilities");
  for (int i = 0; i < nc; ++i) m.capabilities.push_back(r.U16());
  const auto no = r.U8();
  if (no > kMaxOptionCodes) throw ProtocolError("too many option codes");
  for (int i = 0; i < no; ++i) m.optionCodes.push_back(r.Str(ShortCodeBytes, "option code"));
  m.pointerWidth = r.Side("pointer width");
  m.pointerHeight = r.Side("pointer height");
  const auto nk = r.U8();
  if (nk > kMaxCapabilityKeys) throw ProtocolError("too many capability keys");
  for (int i = 0; i < nk; ++i) m.capabilityKeys.push_back(r.Str(kCapabilityKeyBytes, "capability key"));
}

void Read(Reader& r, Displays& m) {
  const auto n = r.U8();
  if (n > kMaxDisplays) throw ProtocolError("too many displays");
  for (int i = 0; i < n; ++i) {
    DisplayInfo d;
    d.id = r.U32();
    d.primary = r.Bool("primary");
    d.name = r.ShownStr(kDisplayNameBytes, "display name");
    d.width = r.Side("display width");
    d.height = r.Side("display height");
    m.items.push_back(std::move(d));
  }
  // Taken as sent and not compared with the ids above, so whoever uses it has to allow for an id
  // that no listed display has.
  m.selectedId = r.U32();
}

void Read(Reader& r, GamepadFeedback& m) {
  m.index = r.U8();
  // Allows four gamepads, 0 to 3, the same range that the Gamepad message accepts.
  if (m.index > 3) throw ProtocolError("gamepad index out of range");
  m.largeMotor = r.U16();
  m.smallMotor = r.U16();
}

void Read(Reader& r, Ping& m) { m.timeUs = r.U64(); }
void Read(Reader& r, Pong& m) { m.timeUs = r.U64(); }
void Read(Reader& r, Close& m) {
  const auto reason = r.U16();
  // Checked as a number before the cast, so that a value outside this range doesn't end up in the
  // enum. Throttled must remain the last reason: one added after it would be refused here.
  if (reason < 1 || reason > static_cast<std::uint16_t>(CloseReason::Throttled)) {
    throw ProtocolError("unknown close reason");
  }
  m.reason = static_cast<CloseReason>(reason);
  m.text = r.ShownStr(CloseTextBytes, "close text");
}

void Read(Reader& r, MouseMove& m) {
  m.x = r.I32();
  m.y = r.I32();
}

void Read(Reader& r, MouseButton& m) {
  m.button = r.U8();
  if (m.button > 4) throw ProtocolError("mouse button out of range");
  m.pressed = r.Bool("pressed");
}

void Read(Reader& r, MouseWheel& m) { m.delta = r.I32(); }
void Read(Reader& r, Key& m) {
  m.keyCode = r.U32();
  if (m.keyCode < 1 || m.keyCode > 254) throw ProtocolError("key code out of range");
  m.down = r.Bool("down");
}

void Read(Reader& r, Text& m) { m.text = r.Str(TextBytes, "text"); }
void Read(Reader& r, Gamepad& m) {
  m.kind = r.U8();
  if (m.kind > 1) throw ProtocolError("unknown gamepad message kind");
  m.index = r.U8();
  if (m.index > 3) throw ProtocolError("gamepad index out of range");
  m.buttons = r.U16();
  m.leftTrigger = r.U8();
  m.rightTrigger = r.U8();
  m.leftX = r.I16();
  m.leftY = r.I16();
  m.rightX = r.I16();
  m.rightY = r.I16();
}

void Read(Reader& r, MicrophonePacket& m) {
  m.sequence = r.U32();
  m.data = r.Rest(1, kMaxOpusBytes, "microphone packet");
}

void Read(Reader& r, RequestHostMode& m) { m.mode = r.Mode(); }
void Read(Reader& r, SetOptionCode& m) { m.code = r.Str(ShortCodeBytes, "option code"); }
void Read(Reader& r, SetNumericOption& m) { m.value = r.U16(); }
void Read(Reader& r, SetSwitchOption& m) { m.on = r.Bool("switch option"); }
void Read(Reader& r, SelectDisplay& m) { m.id = r.U32(); }
// Reads nothing, so a payload sent along with it is refused by End in Decode.
void Read(Reader&, HostAction&) {}
void Read(Reader&, KeyFrameRequest&) {}

// One reader a message, in the order of the variant; Decode picks the one for the type.
template <typename T>
Message ReadBody(Reader& r) {
  // Gives the overload for T a common signature, so that the readers of different messages fit in
  // one table.
  T m;
  Read(r, m);
  return m;
}
using BodyReader = Message (*)(Reader&);
// Built at compile time from the variant's alternatives: a message added there gets its entry
// without a change here, but needs its TypeFor and its Read.
template <std::size_t... I>
constexpr auto MakeReaders(std::index_sequence<I...>) {
  return std::array<std::pair<Type, BodyReader>, sizeof...(I)>{std::pair{
      TypeFor<std::variant_alternative_t<I, Message>>(), &ReadBody<std::variant_alternative_t<I, Message>>}...};
}
constexpr auto kReaders = MakeReaders(std::make_index_sequence<std::variant_size_v<Message>>());

Message Read(Type type, Reader& r) {
  for (const auto& [t, read] : kReaders) {
    if (t == type) return read(r);
  }
  // Reached when no alternative of the variant carries this type, even if IsKnownType let it
  // through.
  throw ProtocolError("unknown message type");
}

}  // namespace

// The lead byte tells how many continuation bytes follow, and each of those adds six bits: E2 82
// AC starts with 2 and ends at 0x20AC. Empty input is valid.
bool IsValidUtf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t c = bytes[i];
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte without a lead, or a byte from 0xF8 up, can't start a character.
      return false;
    }
    // The lead and its followers need extra + 1 bytes: with two bytes left and extra at 2 the
    // character is cut off.
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const std::uint8_t cc = bytes[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      // C0 80, for instance, decodes to 0 from two bytes although one would do, so it is refused
      // and each character keeps a single encoding.
      return false;
    }
    i += extra + 1;
  }
  return true;
}

Type TypeOf(const Message& message) {
  return std::visit([](const auto& m) { return TypeFor<std::decay_t<decltype(m)>>(); }, message);
}

bool IsHandshakeType(std::uint8_t type) { return type >= 0x01 && type <= 0x04; }

// These ranges repeat the Type values by hand, so a new message type must be added here and in the
// direction checks below, or its frames are refused.
bool IsKnownType(std::uint8_t type) {
  return (type >= 0x01 && type <= 0x06) || (type >= 0x10 && type <= 0x18) || type == 0x1F ||
         (type >= 0x30 && type <= 0x3D);
}

bool IsHostToClient(std::uint8_t type) {
  return type == 0x02 || type == 0x03 || type == 0x06 || (type >= 0x10 && type <= 0x18) || type == 0x1F;
}

// 0x17, 0x18 and 0x1F pass in both directions; the other known types belong to one side.
bool IsClientToHost(std::uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x05 || type == 0x17 || type == 0x18 || type == 0x1F ||
         (type >= 0x30 && type <= 0x3D);
}

std::size_t MaxFrameBytes(std::uint8_t type) {
  // The limit counts the type byte and the fields ahead of the picture data. For a video frame
  // these take 1 + 8 + 4 + 1 = 14 bytes, which fits in the extra 64.
  return type == static_cast<std::uint8_t>(Type::VideoFrame) ? MaxVideoFrameBytes + 64 : MaxOtherFrameBytes;
}

QByteArray Encode(const Message& message) {
  return std::visit(
      [](const auto& m) {
        Writer w(TypeFor<std::decay_t<decltype(m)>>());
        Write(w, m);
        return w.Finish();
      },
      message);
}

Message Decode(std::uint8_t type, std::span<const std::uint8_t> payload) {
  if (!IsKnownType(type)) throw ProtocolError("unknown message type " + std::to_string(type));
  // The payload comes without its type byte, which the limit includes, hence the + 1.
  if (payload.size() + 1 > MaxFrameBytes(type)) throw ProtocolError("frame too large");
  Reader r(payload);
  Message m = Read(static_cast<Type>(type), r);
  const auto* clientHello = std::get_if<ClientHello>(&m);
  const auto* hostHello = std::get_if<HostHello>(&m);
  const bool otherVersion =
      (clientHello && clientHello->version != ProtocolVersion) || (hostHello && hostHello->version != ProtocolVersion);
  // A hello of another version was read no further than its version, so bytes left over are
  // expected there and must not hide the version mismatch behind an error.
  if (!otherVersion) r.End();
  return m;
}

// Gives back the bytes that Next consumed for this frame, with the length worked out again from
// the payload.
QByteArray FrameReader::Frame::Bytes() const {
  const auto length = static_cast<std::uint32_t>(payload.size() + 1);
  QByteArray out;
  out.reserve(static_cast<qsizetype>(length + 4));
  for (int shift : {24, 16, 8, 0}) out.append(static_cast<char>((length >> shift) & 0xFF));
  out.append(static_cast<char>(type));
  out.append(payload);
  return out;
}

void FrameReader::Append(const char* data, std::size_t size) {
  // Consumed bytes stay in front of offset_, since removing them after each frame would move the
  // rest every time. They go here, when nothing unread is left or when more than 1 MiB of them has
  // gathered.
  if (offset_ > 0 && offset_ == static_cast<std::size_t>(buffer_.size())) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > (1u << 20)) {
    buffer_.remove(0, static_cast<qsizetype>(offset_));
    offset_ = 0;
  }
  buffer_.append(data, static_cast<qsizetype>(size));
}

// Returns nothing and consumes nothing while a frame is incomplete, so the caller tries again
// after the next Append. One Append can bring several frames, so it should be called until it
// returns nothing.
std::optional<FrameReader::Frame> FrameReader::Next(bool clearOnly) {
  const auto available = Buffered();
  // Four length bytes and the type byte are needed before the frame can be judged.
  if (available < 5) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer_.constData()) + offset_;
  const std::uint32_t length =
      (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
  const std::uint8_t type = p[4];
  if (length < 1) throw ProtocolError("empty frame");
  if (!IsKnownType(type)) throw ProtocolError("unknown message type " + std::to_string(type));
  // With clearOnly, Close is the one type allowed besides the handshake, so a session can also be
  // ended before there are keys.
  if (clearOnly && !IsHandshakeType(type) && type != static_cast<std::uint8_t>(Type::Close)) {
    throw ProtocolError("a message that may not travel in clear");
  }
  // Decided from the header, before the payload has arrived, so the buffer doesn't fill up for a
  // frame that would be refused anyway.
  if (length > MaxFrameBytes(type)) throw ProtocolError("frame too large");
  if (available - 4 < length) return std::nullopt;
  Frame frame;
  frame.type = type;
  frame.payload = QByteArray(reinterpret_cast<const char*>(p + 5), static_cast<qsizetype>(length - 1));
  // The 4 skips the length field, which length doesn't count: a frame of length 9 moves the offset
  // by 13.
  offset_ += 4 + length;
  return frame;
}

// Hands out a sealed frame without copying, length field included. The span points into buffer_,
// so it must be used up before the next Append, which may clear, shift or reallocate the buffer.
std::optional<std::span<const std::uint8_t>> FrameReader::NextSealed() {
  const auto available = Buffered();
  if (available < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer_.constData()) + offset_;
  const std::uint32_t length =
      (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
  // At least one byte has to be there besides the tag.
  if (length < 1 + SealedTagBytes) throw ProtocolError("a sealed frame too short to open");
  // The type isn't looked at here, so the video limit plus the tag applies to whatever the frame
  // holds.
  if (length > MaxFrameBytes(static_cast<std::uint8_t>(Type::VideoFrame)) + SealedTagBytes) {
    throw ProtocolError("frame too large");
  }
  if (available - 4 < length) return std::nullopt;
  offset_ += 4 + length;
  return std::span<const std::uint8_t>(p, 4 + length);
}

std::string TruncateUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The text is longer than maxBytes here, so text[end] exists; it is the first byte dropped. For
  // 61 E2 82 AC and a limit of 3, end goes from 3 over 2 to 1 and just the 61 is kept.
  std::size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Expects valid UTF-8, which Str has checked for the fields read here, as the lead byte alone
// decides how long a character is. The result is never longer than the input, so a cap that was
// met stays met.
std::string StripControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
    }
    // Tested on the code point because the controls from 0x80 to 0x9F take two bytes in UTF-8: C2
    // 85 gives 0x85, which a test of single bytes would miss.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    // Marks that steer the writing direction and could make the text appear in another order than
    // it is stored.
    const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
    // The line and paragraph separators, which some displays treat as a line break.
    const bool separator = cp == 0x2028 || cp == 0x2029;
    if (!control && !bidi && !separator) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace brennix::client::wire
