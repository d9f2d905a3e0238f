#pragma once
// The session protocol's frames (docs/protocol.md, "Session"): their types, their
// encoding and a decoder that checks every field of what a peer sends. Shared by
// the client and the test host.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QByteArray>

namespace brennix::client::wire {

inline constexpr std::uint16_t ProtocolVersion = 2;
inline constexpr std::array<char, 4> Magic{'B', 'R', 'N', 'X'};
inline constexpr std::size_t MaxVideoFrameBytes = 4 * 1024 * 1024;
inline constexpr std::size_t MaxOtherFrameBytes = 64 * 1024;
inline constexpr std::size_t SealedTagBytes = 16;
inline constexpr std::size_t SidBytes = 16;
inline constexpr std::size_t ShareBytes = 32;
inline constexpr std::size_t ConfirmTagBytes = 32;
// The largest picture a stream may announce (8K UHD), in pixels.
inline constexpr std::uint64_t MaxPicturePixels = 7680ull * 4320ull;

enum class Type : std::uint8_t {
  ClientHello = 0x01,
  HostHello = 0x02,
  HostConfirm = 0x03,
  ClientConfirm = 0x04,
  Setup = 0x05,
  Welcome = 0x06,
  VideoFormat = 0x10,
  VideoFrame = 0x11,
  AudioPacket = 0x12,
  HostState = 0x13,
  Features = 0x14,
  Displays = 0x15,
  GamepadFeedback = 0x16,
  Ping = 0x17,
  Pong = 0x18,
  Close = 0x1F,
  MouseMove = 0x30,
  MouseButton = 0x31,
  MouseWheel = 0x32,
  Key = 0x33,
  Text = 0x34,
  Gamepad = 0x35,
  MicrophonePacket = 0x36,
  RequestHostMode = 0x37,
  SetOptionCode = 0x38,
  SetNumericOption = 0x39,
  SetSwitchOption = 0x3A,
  SelectDisplay = 0x3B,
  HostAction = 0x3C,
  KeyFrameRequest = 0x3D,
};

// Why a session ended; the number the client reports as StateDetailNumber.
enum class CloseReason : std::uint16_t {
  Normal = 1,
  HostClosed = 2,
  AuthenticationFailed = 3,
  ProtocolError = 4,
  Inactivity = 5,
  Flood = 6,
  VersionMismatch = 7,
  NoCommonCodec = 8,
  UnknownHost = 9,
  HostOffline = 10,
  LookupFailed = 11,
  ConnectionLost = 12,
  HostBusy = 13,
  Throttled = 14,  // too many attempts: the host refuses guesses for a while
};

// A peer sent something this side cannot accept; the session ends with `reason`.
class ProtocolError : public std::runtime_error {
 public:
  ProtocolError(CloseReason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
  explicit ProtocolError(const std::string& what) : ProtocolError(CloseReason::ProtocolError, what) {}
  CloseReason Reason() const { return reason_; }

 private:
  CloseReason reason_;
};

using Sid = std::array<std::uint8_t, SidBytes>;
using Share = std::array<std::uint8_t, ShareBytes>;
using ConfirmTag = std::array<std::uint8_t, ConfirmTagBytes>;

struct HostModeWire {
  std::string name;
  std::int32_t arg = 0;
  std::uint8_t kind = 0;
  std::uint8_t byte1 = 0;
  std::uint8_t frameRate = 0xFF;
  std::uint8_t byte3 = 0;
  bool operator==(const HostModeWire&) const = default;
};

struct ClientHello {
  std::uint16_t version = ProtocolVersion;
  std::string code;
  Sid sid{};
  Share share{};
};
struct HostHello {
  std::uint16_t version = ProtocolVersion;
  Share share{};
};
struct HostConfirm {
  ConfirmTag tag{};
};
struct ClientConfirm {
  ConfirmTag tag{};
};
inline constexpr std::uint8_t SwitchUnset = 2;
// Field caps the sender cuts text to (on a code-point boundary, see TruncateUtf8).
inline constexpr std::size_t DeviceNameBytes = 128;
inline constexpr std::size_t HostValueBytes = 256;
inline constexpr std::size_t ShortCodeBytes = 16;
inline constexpr std::size_t ModeNameBytes = 32;
inline constexpr std::size_t TextBytes = 1024;
inline constexpr std::size_t CloseTextBytes = 256;
struct Setup {
  std::string deviceName;
  std::string hostValue;
  bool connectionOption = false;
  std::uint8_t refreshRate = 0;
  std::string optionCode;
  HostModeWire hostMode;
  std::vector<std::string> codecs;
  // Absent: the application never set it, the host keeps its own.
  std::optional<std::uint16_t> numericOption;
  std::uint8_t switchOption = SwitchUnset;
};
struct Welcome {
  std::string hostName;
  std::string hostValue;
};
struct VideoFormat {
  std::string codec;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
inline constexpr std::uint8_t VideoFlagKey = 0x01;
struct VideoFrame {
  std::uint64_t captureUs = 0;
  std::uint32_t number = 0;
  std::uint8_t flags = 0;
  QByteArray data;
};
struct AudioPacket {
  std::uint32_t sequence = 0;
  QByteArray data;
};
struct HostState {
  std::string optionCode;
  std::string detail;
  std::optional<std::int32_t> frameRate;
  std::optional<bool> modeHint;
  std::optional<std::int32_t> rate;
  std::optional<bool> switchHint;
  HostModeWire hostMode;
};
namespace feature {
inline constexpr std::uint16_t AcceptsGamepad = 1 << 0;
inline constexpr std::uint16_t AcceptsMicrophone = 1 << 1;
inline constexpr std::uint16_t AcceptsText = 1 << 2;
inline constexpr std::uint16_t NumericAdjustable = 1 << 3;
inline constexpr std::uint16_t SwitchAdjustable = 1 << 4;
inline constexpr std::uint16_t ExtendedHostModes = 1 << 5;
inline constexpr std::uint16_t SwitchOn = 1 << 6;
inline constexpr std::uint16_t SalonActive = 1 << 7;
}  // namespace feature
struct Features {
  std::uint16_t flags = 0;
  std::uint16_t numericOption = 0;
  std::vector<std::uint16_t> capabilities;
  std::vector<std::string> optionCodes;
  std::uint32_t pointerWidth = 0;
  std::uint32_t pointerHeight = 0;
  std::vector<std::string> capabilityKeys;
};
struct DisplayInfo {
  std::uint32_t id = 0;
  bool primary = false;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DisplayInfo&) const = default;
};
struct Displays {
  std::vector<DisplayInfo> items;
  std::uint32_t selectedId = 0;
};
struct GamepadFeedback {
  std::uint8_t index = 0;
  std::uint16_t largeMotor = 0;
  std::uint16_t smallMotor = 0;
};
struct Ping {
  std::uint64_t timeUs = 0;
};
struct Pong {
  std::uint64_t timeUs = 0;
};
struct Close {
  CloseReason reason = CloseReason::Normal;
  std::string text;
};
struct MouseMove {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct MouseButton {
  std::uint8_t button = 0;
  bool pressed = false;
};
struct MouseWheel {
  std::int32_t delta = 0;
};
struct Key {
  std::uint32_t keyCode = 0;
  bool down = false;
};
struct Text {
  std::string text;
};
struct Gamepad {
  std::uint8_t kind = 0;  // 0 report, 1 release
  std::uint8_t index = 0;
  std::uint16_t buttons = 0;
  std::uint8_t leftTrigger = 0;
  std::uint8_t rightTrigger = 0;
  std::int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  bool operator==(const Gamepad&) const = default;
};
struct MicrophonePacket {
  std::uint32_t sequence = 0;
  QByteArray data;
};
struct RequestHostMode {
  HostModeWire mode;
};
struct SetOptionCode {
  std::string code;
};
struct SetNumericOption {
  std::uint16_t value = 0;
};
struct SetSwitchOption {
  bool on = false;
};
struct SelectDisplay {
  std::uint32_t id = 0;
};
struct HostAction {};
struct KeyFrameRequest {};

using Message =
    std::variant<ClientHello, HostHello, HostConfirm, ClientConfirm, Setup, Welcome, VideoFormat, VideoFrame,
                 AudioPacket, HostState, Features, Displays, GamepadFeedback, Ping, Pong, Close, MouseMove, MouseButton,
                 MouseWheel, Key, Text, Gamepad, MicrophonePacket, RequestHostMode, SetOptionCode, SetNumericOption,
                 SetSwitchOption, SelectDisplay, HostAction, KeyFrameRequest>;

Type TypeOf(const Message& message);
// True for the four frames that travel in clear.
bool IsHandshakeType(std::uint8_t type);
// True for the types a host sends (and the two both sides send).
bool IsHostToClient(std::uint8_t type);
bool IsClientToHost(std::uint8_t type);
bool IsKnownType(std::uint8_t type);
// The largest frame (type and payload) accepted for a type.
std::size_t MaxFrameBytes(std::uint8_t type);

// The whole frame: length, type, payload.
QByteArray Encode(const Message& message);

// Decodes one payload of a known type; throws ProtocolError on anything malformed.
Message Decode(std::uint8_t type, std::span<const std::uint8_t> payload);

// Cuts a byte stream into frames; checks each length against its type's cap before
// the bytes arrive.
class FrameReader {
 public:
  struct Frame {
    std::uint8_t type = 0;
    QByteArray payload;
    // The frame's bytes as they travelled (length prefix, type, payload).
    QByteArray Bytes() const;
  };
  // Appends received bytes.
  void Append(const char* data, std::size_t size);
  // The next whole frame, if one is buffered; throws ProtocolError on a bad header.
  // `clearOnly`: only what may travel in clear (the handshake frames and Close) is
  // accepted, so nothing larger is buffered before the keys exist.
  std::optional<Frame> Next(bool clearOnly = false);
  // The next whole sealed frame (length prefix included), if one is buffered; its
  // length is checked against the sealed cap first. Valid until the next call.
  std::optional<std::span<const std::uint8_t>> NextSealed();
  std::size_t Buffered() const { return static_cast<std::size_t>(buffer_.size()) - offset_; }

 private:
  QByteArray buffer_;
  std::size_t offset_ = 0;
};

bool IsValidUtf8(std::span<const std::uint8_t> bytes);
// The longest prefix of `text` of at most `maxBytes` that ends on a code-point
// boundary (text is UTF-8); every capped text field goes through it.
std::string TruncateUtf8(std::string_view text, std::size_t maxBytes);
// `text` (valid UTF-8) without the code points that can forge a log line or turn how
// a text reads: C0 and C1 controls, DEL, the bidirectional marks, embeddings,
// overrides and isolates, and the line and paragraph separators.
std::string StripControls(std::string_view text);

}  // namespace brennix::client::wire
