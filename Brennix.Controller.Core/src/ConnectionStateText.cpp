#include "brennix/core/ConnectionStateText.h"

#include <array>

namespace brennix::core {

QString ConnectionStateText::Get(int state) {
  static const std::array<const char*, 9> texts = {
      "Connecting",         // 0
      "Connecting",         // 1
      "Waiting for host",   // 2
      "Authenticating",     // 3
      "Connected",          // 4
      "Streaming",          // 5
      "Paused",             // 6
      "Reconnecting",       // 7
      "Disconnected",       // 8
  };
  if (state >= 0 && state < static_cast<int>(texts.size())) return QString::fromLatin1(texts[static_cast<std::size_t>(state)]);
  return QStringLiteral("Unknown state (%1)").arg(state);
}

}  // namespace brennix::core
