#pragma once
// One display of the host, as the host lists them.
#include <cstdint>

#include <QString>

namespace brennix::protocol {

struct HostDisplay {
  std::int32_t Id = 0;      // the identifier handed back to select the display
  std::int32_t Number = 0;  // the number the host shows for it (1-based)
  bool Primary = false;     // the host's main display
  QString Name;
  std::int32_t Width = 0;
  std::int32_t Height = 0;

  bool operator==(const HostDisplay&) const = default;
};

}  // namespace brennix::protocol
