// Which entries the home page lists, and in which order.
#include <algorithm>

#include <QCollator>

#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"

namespace brennix::app::pages {
// Turns a saved entry into the record a card is drawn from, joining it by code with the
// directory's host list. The status pointer leads into that list and is used only within this
// call.
shell::HomeEntry HomePage::MakeEntryRecord(const core::SavedEntry& entry) const {
  const auto& hosts = directory_.HostsByCode();
  const core::HostStatus* status = nullptr;
  if (hosts) {
    auto found = hosts->find(entry.Code);
    if (found != hosts->end()) status = &found->second;
  }
  std::optional<bool> online;
  // Three outcomes: empty while no host list is held, false when the list lacks this code,
  // otherwise what the host reports. A missing host thus counts as offline, not as unknown.
  if (hosts) online = status ? status->Online() : false;
  // The card's secret badge promises a connection without asking: only a secret
  // that can be read back earns it.
  bool usableSecret = false;
  if (entry.ProtectedSecret) {
    const std::pair<QString, QString> key{entry.Code, *entry.ProtectedSecret};
    // The sealed text is part of the key, so a replaced secret is opened anew while an unchanged
    // one is not opened again. A failed opening is remembered too.
    auto known = secretOpens_.find(key);
    if (known == secretOpens_.end())
      known = secretOpens_.emplace(key, !core::SavedEntry::GetSecret(&entry).isEmpty()).first;
    usableSecret = known->second;
  }
  return MakeHomeEntry(entry.Code, EntryDisplayName(entry), HasCustomName(entry), entry.IsFavorite, usableSecret,
                       online, true, status ? status->InDirectory : false);
}

shell::HomeEntry HomePage::MakeDirectoryEntryRecord(const core::HostStatus& host) const {
  // A saved entry takes precedence, so its own name, favourite mark and secret badge show in the
  // directory list as well.
  if (const auto saved = context_.store.Get(host.Code)) return MakeEntryRecord(*saved);
  const bool custom = !host.DisplayName.trimmed().isEmpty() && host.DisplayName != host.Code;
  const QString name = custom ? host.DisplayName.trimmed() : shell::UiKit::FormatGroupedCode(host.Code);
  return MakeHomeEntry(host.Code, name, custom, false, false, host.Online(), false, true);
}

QList<shell::HomeEntry> HomePage::GetOrderedEntries() const {
  const int filter = GetSelectedFilter();
  const QString& filterText = layout_->FilterText();
  QList<shell::HomeEntry> list;
  // Search text outranks this filter: with text present, the saved entries are searched instead.
  if (filter == EntryFilter::Directory && filterText.isEmpty()) {
    std::vector<core::HostStatus> hosts;
    if (const auto& known = directory_.HostsByCode()) {
      for (const auto& [code, host] : *known) {
        if (host.InDirectory && host.Online()) hosts.push_back(host);
      }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorting is by directory name, though a saved host may show its own name. Equal names keep
    // the order they were collected in.
    std::stable_sort(hosts.begin(), hosts.end(), [&collator](const core::HostStatus& a, const core::HostStatus& b) {
      return collator.compare(a.DisplayName, b.DisplayName) < 0;
    });
    for (const auto& host : hosts) list.append(MakeDirectoryEntryRecord(host));
    return list;
  }
  QList<core::SavedEntry> source;
  if (!filterText.isEmpty()) {
    source = context_.store.GetAll();
  } else if (filter == EntryFilter::Favorites) {
    source = context_.store.GetFavorites();
  } else if (filter == EntryFilter::Recent) {
    source = context_.store.GetRecent();
  } else {
    source = context_.store.GetAll();
  }
  const QString digits = DigitsOnly(filterText);
  for (const auto& entry : source) {
    shell::HomeEntry record = MakeEntryRecord(entry);
    if (!filterText.isEmpty()) {
      const bool byName = record.DisplayName.contains(filterText, Qt::CaseInsensitive);
      // Typing "12-3" gives the digits 123, which match a code holding 123 in a row. Without the
      // test for empty digits, a text such as "office" would match every code, as any string
      // contains the empty one.
      const bool byCode = !digits.isEmpty() && record.Code.contains(digits);
      if (!byName && !byCode) continue;
    }
    list.append(record);
  }
  return list;
}

}  // namespace brennix::app::pages
