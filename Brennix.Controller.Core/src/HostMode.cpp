/*
 * Defines the selectable host modes and bitrate options, and packs a mode's small settings into
 * one 32-bit value. Stored or requested text is looked up in fixed tables, with a default for
 * anything unknown. A frame rate preference is applied to a copy, so table entries stay as they
 * are, and availability is judged against the host's capabilities.
 */
#include "brennix/core/HostMode.h"

#include <optional>

namespace brennix::core {

namespace {
using protocol::CapabilitySet;
namespace Caps = protocol::CapabilityCodes;

struct ModeEntry {
  HostMode mode;
  std::optional<std::uint16_t> capability;  // none: always offered
};

// Kinds: 'B' balanced, 'Q' quality first, 'F' motion first, '#' fixed rate.
const std::vector<ModeEntry>& ModeTable() {
  // Order matters: the first entry is what Default returns and what Parse falls back to, so it
  // should remain one that needs no capability.
  static const std::vector<ModeEntry> table = {
      {HostMode(QString::fromLatin1(HostModes::NormalCode), 0, 'B', HostMode::AutomaticFrameRate), std::nullopt},
      {HostMode(QString::fromLatin1(HostModes::DetailCode), 0, 'Q', HostMode::AutomaticFrameRate),
       Caps::HostModeDetail},
      {HostMode(QString::fromLatin1(HostModes::FluidCode), 0, 'F', 60), Caps::HostModeFluid},
      {HostMode(QString::fromLatin1(HostModes::FluidHighCode), 0, 'F', 120), Caps::HostModeFluidHigh},
      // Arg: bandwidth ceiling in kbit/s.
      {HostMode(QString::fromLatin1(HostModes::LiteCode), 2000, HostMode::FixedRateKind, 30), Caps::HostModeLite},
  };
  return table;
}

QString KindText(std::uint8_t kind) {
  if (kind >= 0x20 && kind < 0x7F) return QStringLiteral("'%1'").arg(QChar(kind));
  return QString::number(kind);
}
}  // namespace

// b0 lands in the lowest byte: 1, 2, 3, 4 give 0x04030201. The bytes are widened to unsigned
// first, so shifting b3 by 24 cannot overflow a signed int.
std::int32_t HostMode::Pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  const std::uint32_t word =
      std::uint32_t{b0} | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 24);
  return static_cast<std::int32_t>(word);
}

HostMode HostMode::FromPacked(QString name, std::int32_t arg, std::int32_t packed) {
  HostMode mode;
  mode.name_ = std::move(name);
  mode.arg_ = arg;
  mode.packed_ = packed;
  return mode;
}

HostMode HostMode::WithFrameRate(std::uint8_t frameRate) const {
  HostMode copy = *this;
  // The frame rate lives in byte 2; the other three bytes are carried over.
  copy.packed_ = Pack(Byte(0), Byte(1), frameRate, Byte(3));
  return copy;
}

QString HostMode::ToString() const {
  const QString rate = HasAutomaticFrameRate() ? QStringLiteral("auto fps") : QStringLiteral("%1 fps").arg(FrameRate());
  return QStringLiteral("HostMode(%1, arg %2, kind %3, %4, packed 0x%5)")
      .arg(name_)
      .arg(arg_)
      .arg(KindText(Kind()))
      .arg(rate)
      .arg(static_cast<std::uint32_t>(packed_), 8, 16, QChar(u'0'));
}

const HostMode& HostModes::Default() { return ModeTable().front().mode; }

HostMode HostModes::Parse(const QString& code) {
  for (const ModeEntry& entry : ModeTable()) {
    if (entry.mode.Name() == code) return entry.mode;
  }
  return Default();
}

bool HostModes::IsAvailable(const HostMode& mode, const CapabilitySet& hostCapabilities) {
  // Judged by name: the frame rate of a requested mode may have been replaced.
  for (const ModeEntry& entry : ModeTable()) {
    if (entry.mode.Name() != mode.Name()) continue;
    return !entry.capability || hostCapabilities.Supports(*entry.capability);
  }
  return false;
}

// Codes count steps of 100 kbit/s: 50 is 5 Mbit/s and 800 is 80 Mbit/s. Code 0 means automatic and
// is also the fallback of ParseShortCode.
const std::vector<HostOption>& HostModes::Alternate() {
  static const std::vector<HostOption> table = {
      {0, QStringLiteral("Automatic")},   {50, QStringLiteral("5 Mbit/s")},   {100, QStringLiteral("10 Mbit/s")},
      {200, QStringLiteral("20 Mbit/s")}, {400, QStringLiteral("40 Mbit/s")}, {800, QStringLiteral("80 Mbit/s")},
  };
  return table;
}

std::uint16_t HostModes::ParseShortCode(int stored) {
  for (const HostOption& option : Alternate()) {
    // Compared as int before any narrowing: 65586 would shrink to 50 in 16 bits, but here it
    // matches nothing and gives 0.
    if (option.Code == stored) return option.Code;
  }
  return 0;
}

std::uint16_t HostModes::ParseShortCode(const QString& stored) {
  bool ok = false;
  // The whole trimmed text must be a decimal number: " 200 " gives 200, while "50x" gives 0.
  const int value = stored.trimmed().toInt(&ok, 10);
  return ok ? ParseShortCode(value) : 0;
}

HostMode HostModes::ApplyFrameRate(const HostMode& requested, int frameRatePreference) {
  // A fixed-rate mode ignores the preference. For the others, only values from 1 to just below
  // AutomaticFrameRate replace the rate; 0 and out-of-range values keep the mode's own.
  if (requested.Kind() == HostMode::FixedRateKind) return requested;
  if (frameRatePreference <= 0 || frameRatePreference >= HostMode::AutomaticFrameRate) return requested;
  return requested.WithFrameRate(static_cast<std::uint8_t>(frameRatePreference));
}

}  // namespace brennix::core
