#pragma once
// The home page's card record is the shell's HomeEntry (what the card draws).
// The page's own names for three of its members, its member-order constructor,
// its text form and its hash live here.
//   IsFavorite  -> HomeEntry::IsFlagged
//   Online      -> HomeEntry::IsAvailable
//   InDirectory -> HomeEntry::IsDirectoryOnly (the card marks "in directory" only
//                  for records that are not saved, so both readings draw alike)
#include <optional>

#include <QHash>
#include <QString>

#include "brennix/app/shell/HomeEntry.h"
#include "brennix/core/SavedEntryStore.h"

namespace brennix::app::pages {

inline shell::HomeEntry MakeHomeEntry(const QString& code, const QString& displayName, bool hasCustomName,
                                      bool isFavorite, bool hasStoredSecret, std::optional<bool> online, bool isSaved,
                                      bool inDirectory) {
  return shell::HomeEntry{code, displayName, hasCustomName, isFavorite, hasStoredSecret, online, isSaved, inDirectory};
}

inline bool IsFavorite(const shell::HomeEntry& entry) { return entry.IsFlagged; }
inline std::optional<bool> Online(const shell::HomeEntry& entry) { return entry.IsAvailable; }
inline bool InDirectory(const shell::HomeEntry& entry) { return entry.IsDirectoryOnly; }

// The name and digit rules the connect flow, the lists and the entry actions share.
QString DigitsOnly(const QString& text);
bool HasCustomName(const core::SavedEntry& entry);
QString EntryDisplayName(const core::SavedEntry& entry);

// Diagnostics: the members in order as name = value pairs.
QString ToString(const shell::HomeEntry& entry);

inline size_t qHash(const shell::HomeEntry& entry, size_t seed = 0) {
  const int online = entry.IsAvailable ? (*entry.IsAvailable ? 2 : 1) : 0;
  return qHashMulti(seed, entry.Code, entry.DisplayName, entry.HasCustomName, entry.IsFlagged, entry.HasStoredSecret,
                    online, entry.IsSaved, entry.IsDirectoryOnly);
}

}  // namespace brennix::app::pages
