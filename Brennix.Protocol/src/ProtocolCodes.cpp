/*
 * Stateless helpers that bring outside values into one form. A frame kind becomes a 0 or 1 surface
 * flag, a codec spelling becomes one of three codes or an empty string, and a display list is
 * ordered or narrowed to one entry. The selection check goes through the canonical spelling, so it
 * accepts the same aliases.
 */
#include "brennix/protocol/ProtocolCodes.h"

#include <algorithm>
#include <set>

namespace brennix::protocol {

std::uint8_t ProtocolCodes::Normalize(std::uint8_t frameKind) { return frameKind == FrameKind::Surface ? 1 : 0; }

QString ProtocolCodes::CanonicalCodecCode(const QString& code) {
  QString key = code.trimmed().toLower();
  key.remove(u'.');
  key.remove(u'-');
  key.remove(u' ');
  if (key == u"h264" || key == u"avc" || key == u"avc1") return QStringLiteral("h264");
  if (key == u"hevc" || key == u"h265" || key == u"hvc1" || key == u"hev1") return QStringLiteral("hevc");
  if (key == u"av1" || key == u"av01") return QStringLiteral("av1");
  return {};
}

bool ProtocolCodes::IsSelectable(const QString& code) {
  const QString canonical = CanonicalCodecCode(code);
  return canonical == u"hevc" || canonical == u"av1";
}

std::optional<HostDisplay> ProtocolCodes::Describe(const QList<HostDisplay>& displays) {
  if (displays.isEmpty()) return std::nullopt;
  auto primary = std::find_if(displays.begin(), displays.end(), [](const HostDisplay& d) { return d.Primary; });
  return primary != displays.end() ? *primary : displays.front();
}

QList<HostDisplay> ProtocolCodes::Arrange(const QList<HostDisplay>& displays) {
  QList<HostDisplay> result;
  std::set<std::int32_t> seen;
  for (const HostDisplay& display : displays) {
    // insert reports false for an Id already seen, so the first display with an Id wins.
    if (seen.insert(display.Id).second) result.append(display);
  }
  // Id breaks ties between equal Numbers, so the result does not depend on input order.
  std::stable_sort(result.begin(), result.end(), [](const HostDisplay& a, const HostDisplay& b) {
    return a.Number != b.Number ? a.Number < b.Number : a.Id < b.Id;
  });
  return result;
}

}  // namespace brennix::protocol
