#pragma once
// One card of the home page: a saved entry or a directory host, by its 9-digit code.
#include <optional>

#include <QString>

namespace brennix::app::shell {

struct HomeEntry {
  QString Code;
  QString DisplayName;
  bool HasCustomName = false;
  bool IsFlagged = false;
  bool HasStoredSecret = false;
  std::optional<bool> IsAvailable;
  bool IsSaved = false;
  bool IsDirectoryOnly = false;

  friend bool operator==(const HomeEntry&, const HomeEntry&) = default;
};

}  // namespace brennix::app::shell
