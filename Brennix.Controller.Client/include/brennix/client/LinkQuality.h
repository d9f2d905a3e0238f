#pragma once
// The link indicator's text and level from the client's link members.
#include <QString>

#include "brennix/client/SessionTypes.h"

namespace brennix::client {

class LinkQuality {
 public:
  // e.g. "direct · 1.2 ms · 18.3 Mbit/s · 2 dropped"
  static QString Describe(const QString& linkInfo, LinkStats stats, LinkExtra extra, bool linkFlag);
  // 3 good (round trip under 40 ms), 2 fair (under 150 ms), 1 poor or not measured.
  static int GetLevel(LinkStats stats);
};

}  // namespace brennix::client
