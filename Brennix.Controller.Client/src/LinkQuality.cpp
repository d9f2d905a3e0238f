/*
 * Sums up a link as a line of text and as a level from 1 to 3. A negative round trip means no
 * measurement: the text leaves it out and the level is 1.
 */
#include "brennix/client/LinkQuality.h"

#include <QStringList>

namespace brennix::client {

QString LinkQuality::Describe(const QString& linkInfo, LinkStats stats, LinkExtra extra, bool linkFlag) {
  QStringList parts;
  parts << (linkInfo.isEmpty() ? (linkFlag ? QStringLiteral("direct") : QStringLiteral("via server")) : linkInfo);
  if (stats.RoundTripUs >= 0)
    parts << QStringLiteral("%1 ms").arg(static_cast<double>(stats.RoundTripUs) / 1000.0, 0, 'f', 1);
  if (stats.BytesPerSecond > 0) {
    // 1,250,000 bytes per second times 8 over 1e6 shows as "10.0 Mbit/s".
    parts << QStringLiteral("%1 Mbit/s").arg(static_cast<double>(stats.BytesPerSecond) * 8.0 / 1e6, 0, 'f', 1);
  }
  if (extra.DroppedFrames > 0) parts << QStringLiteral("%1 dropped").arg(extra.DroppedFrames);
  return parts.join(QStringLiteral(" · "));
}

int LinkQuality::GetLevel(LinkStats stats) {
  if (stats.RoundTripUs < 0) return 1;
  if (stats.RoundTripUs < 40'000) return 3;
  // Exactly 40,000 µs lands here, as level 2.
  if (stats.RoundTripUs < 150'000) return 2;
  return 1;
}

}  // namespace brennix::client
