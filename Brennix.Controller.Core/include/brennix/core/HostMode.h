#pragma once
// The way of streaming a session asks the host for, and the vocabulary around it.
// Pure values and tables, safe from any thread.
#include <cstdint>
#include <utility>
#include <vector>

#include <QString>

#include "brennix/protocol/CapabilitySet.h"

namespace brennix::core {

// Name, argument and a packed word: byte 0 the kind code, byte 2 the frame rate
// (255 automatic); bytes 1 and 3 are carried but not interpreted.
class HostMode {
 public:
  static constexpr std::uint8_t FixedRateKind = 35;  // '#': takes no frame-rate override
  static constexpr std::uint8_t AutomaticFrameRate = 255;

  HostMode() = default;
  HostMode(QString name, std::int32_t arg, std::uint8_t kind, std::uint8_t frameRate)
      : name_(std::move(name)), arg_(arg), packed_(Pack(kind, 0, frameRate, 0)) {}
  static HostMode FromPacked(QString name, std::int32_t arg, std::int32_t packed);

  const QString& Name() const { return name_; }
  std::int32_t Arg() const { return arg_; }
  std::int32_t Packed() const { return packed_; }
  std::uint8_t Kind() const { return Byte(0); }
  std::uint8_t FrameRate() const { return Byte(2); }
  bool HasAutomaticFrameRate() const { return FrameRate() == AutomaticFrameRate; }

  // The same mode with another frame rate (the other bytes kept).
  HostMode WithFrameRate(std::uint8_t frameRate) const;

  // e.g. "HostMode(detail, arg 0, kind 'Q', 60 fps, packed 0x003C0051)".
  QString ToString() const;

  bool operator==(const HostMode& other) const = default;

 private:
  static std::int32_t Pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
  std::uint8_t Byte(int index) const {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(packed_) >> (8 * index)) & 0xFFu);
  }

  QString name_;
  std::int32_t arg_ = 0;
  std::int32_t packed_ = 0;
};

// One host option: a 16-bit value and its label.
struct HostOption {
  std::uint16_t Code = 0;
  QString Label;
  bool operator==(const HostOption&) const = default;
};

class HostModes {
 public:
  // Mode codes the session page offers.
  static constexpr const char* NormalCode = "normal";       // the default mode
  static constexpr const char* DetailCode = "detail";       // sharper picture, rate by host
  static constexpr const char* FluidCode = "fluid";         // 60 fps
  static constexpr const char* FluidHighCode = "fluid120";  // 120 fps
  static constexpr const char* LiteCode = "lite";           // fixed 30 fps, low bandwidth

  static const HostMode& Default();
  // The mode of a code; Default for a code that is not one of ours (compared
  // exactly, case-sensitively).
  static HostMode Parse(const QString& code);
  // Whether the host offers the mode: the default always; every other known mode
  // when its capability code is in the set; an unknown mode never.
  static bool IsAvailable(const HostMode& mode, const protocol::CapabilitySet& hostCapabilities);

  // The numeric host option: the bandwidth ceiling in tenths of Mbit/s (0 lets the
  // host choose), in display order.
  static const std::vector<HostOption>& Alternate();
  // The stored preference as the option's 16-bit value: a value of the table, else
  // 0 (automatic). The text form accepts a decimal integer.
  static std::uint16_t ParseShortCode(int stored);
  static std::uint16_t ParseShortCode(const QString& stored);

  // The mode to send for a requested one under the frame-rate preference (0
  // automatic, else frames per second 1..254): the preference replaces the frame
  // rate unless the mode is of the fixed-rate kind or the preference is automatic
  // or out of range.
  static HostMode ApplyFrameRate(const HostMode& requested, int frameRatePreference);
};

}  // namespace brennix::core
