/*
 * Small helpers for the home page's entries: a one-line text form of a card record, the digits of
 * a typed code, and the rule for which name an entry shows.
 */
#include "brennix/app/pages/HomeEntryRecord.h"

#include "brennix/app/shell/UiKit.h"

namespace brennix::app::pages {
namespace {

QString Flag(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

QString ToString(const shell::HomeEntry& entry) {
  QString online;
  // An unknown online state leaves the field blank.
  if (entry.IsAvailable) online = Flag(*entry.IsAvailable);
  return QStringLiteral(
             "HomeEntry { Code = %1, DisplayName = %2, HasCustomName = %3, IsFavorite = %4, HasStoredSecret = %5, "
             "Online = %6, IsSaved = %7, InDirectory = %8 }")
      .arg(entry.Code, entry.DisplayName, Flag(entry.HasCustomName), Flag(entry.IsFlagged), Flag(entry.HasStoredSecret),
           online, Flag(entry.IsSaved), Flag(entry.IsDirectoryOnly));
}

QString DigitsOnly(const QString& text) {
  QString digits;
  for (QChar c : text) {
    // Decimal digits of the Latin script only: a code is sent as ASCII digits.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

// Spaces alone, or the code itself, do not count as a name.
bool HasCustomName(const core::SavedEntry& entry) {
  return !entry.DisplayName.trimmed().isEmpty() && entry.DisplayName != entry.Code;
}

QString EntryDisplayName(const core::SavedEntry& entry) {
  return HasCustomName(entry) ? entry.DisplayName : shell::UiKit::FormatGroupedCode(entry.Code);
}

}  // namespace brennix::app::pages
