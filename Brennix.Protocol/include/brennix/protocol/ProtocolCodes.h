#pragma once
// Small code predicates the session page uses.
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

#include "brennix/protocol/HostDisplay.h"

namespace brennix::protocol {

// How a decoded video frame reaches the screen (the frame's kind byte).
namespace FrameKind {
inline constexpr std::uint8_t Bitmap = 0;   // a picture in memory that the page draws
inline constexpr std::uint8_t Surface = 1;  // already rendered on the video surface
}  // namespace FrameKind

class ProtocolCodes {
 public:
  // 1 when the kind says the frame went to the video surface, else 0 (unknown
  // kinds are drawn from memory).
  static std::uint8_t Normalize(std::uint8_t frameKind);

  // The canonical spelling of a video codec code ("av1", "hevc", "h264") for the
  // spellings people and hosts use ("H.265", " HEVC ", "avc" ...); empty when the
  // text names no codec.
  static QString CanonicalCodecCode(const QString& code);

  // True for a video option code the host must offer before the user may pick it
  // ("av1", "hevc", in any spelling the option catalogue accepts).
  static bool IsSelectable(const QString& code);

  // The display to mark as current: the first primary one, else the first; none
  // for an empty list.
  static std::optional<HostDisplay> Describe(const QList<HostDisplay>& displays);
  // The list as the display choice shows it: by Number, then Id; a repeated Id
  // keeps its first entry.
  static QList<HostDisplay> Arrange(const QList<HostDisplay>& displays);
};

}  // namespace brennix::protocol
