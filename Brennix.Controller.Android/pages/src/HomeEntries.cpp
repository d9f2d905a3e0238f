// Which entries the home page lists, in which order, and the name and digit rules
// shared by the connect flow, the refreshes and the entry actions.
#include <algorithm>

#include <QCollator>
#include <QLocale>
#include <QTextStream>

#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"

namespace brennix::app::pages {
namespace {

QString Flag(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

QString ToString(const shell::HomeEntry& entry) {
  QString online;
  if (entry.IsAvailable) online = Flag(*entry.IsAvailable);
  return QStringLiteral("HomeEntry { Code = %1, DisplayName = %2, HasCustomName = %3, IsFavorite = %4, HasStoredSecret = %5, "
                        "Online = %6, IsSaved = %7, InDirectory = %8 }")
      .arg(entry.Code, entry.DisplayName, Flag(entry.HasCustomName), Flag(entry.IsFlagged), Flag(entry.HasStoredSecret), online,
           Flag(entry.IsSaved), Flag(entry.IsDirectoryOnly));
}

QString HomePage::DigitsOnly(const QString& text) {
  QString digits;
  for (QChar c : text) {
    // Decimal digits of the Latin script only: a code is sent as ASCII digits.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

bool HomePage::HasCustomName(const core::SavedEntry& entry) {
  return !entry.DisplayName.trimmed().isEmpty() && entry.DisplayName != entry.Code;
}

QString HomePage::EntryDisplayName(const core::SavedEntry& entry) {
  return HasCustomName(entry) ? entry.DisplayName : shell::UiKit::FormatGroupedCode(entry.Code);
}

std::optional<QString> HomePage::LookupDisplayName(const QString& code) const {
  if (hostsByCode_) {
    auto found = hostsByCode_->find(code);
    if (found != hostsByCode_->end()) {
      const QString name = found->second.DisplayName.trimmed();
      if (!name.isEmpty() && found->second.DisplayName != code) return name;
    }
  }
  auto cached = directAddressCache_.find(code);
  if (cached != directAddressCache_.end() && !cached->second.displayName.trimmed().isEmpty()) {
    return cached->second.displayName.trimmed();
  }
  auto pending = pendingProbes_.find(code);
  if (pending != pendingProbes_.end() && !pending->second.displayName.trimmed().isEmpty()) {
    return pending->second.displayName.trimmed();
  }
  return std::nullopt;
}

shell::HomeEntry HomePage::MakeEntryRecord(const core::SavedEntry& entry) const {
  const core::HostStatus* status = nullptr;
  if (hostsByCode_) {
    auto found = hostsByCode_->find(entry.Code);
    if (found != hostsByCode_->end()) status = &found->second;
  }
  std::optional<bool> online;
  if (hostsByCode_) online = status ? status->Online() : false;
  return MakeHomeEntry(entry.Code, EntryDisplayName(entry), HasCustomName(entry), entry.IsFavorite,
                       entry.ProtectedSecret.has_value(), online, true, status ? status->InDirectory : false);
}

shell::HomeEntry HomePage::MakeDirectoryEntryRecord(const core::HostStatus& host) const {
  if (const auto saved = store_.Get(host.Code)) return MakeEntryRecord(*saved);
  const bool custom = !host.DisplayName.trimmed().isEmpty() && host.DisplayName != host.Code;
  const QString name = custom ? host.DisplayName.trimmed() : shell::UiKit::FormatGroupedCode(host.Code);
  return MakeHomeEntry(host.Code, name, custom, false, false, host.Online(), false, true);
}

int HomePage::GetSelectedFilter() const {
  if (shell::KitMode::IsTv() && tvFilterChoice_) return tvFilterChoice_->Selected();
  return filterChoice_.SelectedIndex();
}

void HomePage::SetSelectedFilter(int index) {
  if (shell::KitMode::IsTv() && tvFilterChoice_) {
    tvFilterChoice_->Select(index);
  } else {
    filterChoice_.Select(index, false);
  }
}

QList<shell::HomeEntry> HomePage::GetOrderedEntries() const {
  const int filter = GetSelectedFilter();
  QList<shell::HomeEntry> list;
  if (filter == Directory && filterText_.isEmpty()) {
    std::vector<core::HostStatus> hosts;
    if (hostsByCode_) {
      for (const auto& [code, host] : *hostsByCode_) {
        if (host.InDirectory && host.Online()) hosts.push_back(host);
      }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(hosts.begin(), hosts.end(), [&collator](const core::HostStatus& a, const core::HostStatus& b) {
      return collator.compare(a.DisplayName, b.DisplayName) < 0;
    });
    for (const auto& host : hosts) list.append(MakeDirectoryEntryRecord(host));
    return list;
  }
  QList<core::SavedEntry> source;
  if (!filterText_.isEmpty()) {
    source = store_.GetAll();
  } else if (filter == Favorites) {
    source = store_.GetFavorites();
  } else if (filter == Recent) {
    source = store_.GetRecent();
  } else {
    source = store_.GetAll();
  }
  const QString digits = DigitsOnly(filterText_);
  for (const auto& entry : source) {
    shell::HomeEntry record = MakeEntryRecord(entry);
    if (!filterText_.isEmpty()) {
      const bool byName = record.DisplayName.contains(filterText_, Qt::CaseInsensitive);
      const bool byCode = !digits.isEmpty() && record.Code.contains(digits);
      if (!byName && !byCode) continue;
    }
    list.append(record);
  }
  return list;
}

}  // namespace brennix::app::pages
