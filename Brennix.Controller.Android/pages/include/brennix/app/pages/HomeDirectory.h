#pragma once
// The home page's two refreshes and what they know: the directory (the server's
// lookup and the local search, merged by code into `hostsByCode`) and the status
// (saved entries brought in line with the account). Each runs once at a time and
// never lets a failure escape; what the lists show is the page's business, told
// through the listener.
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include <QList>

#include "brennix/app/pages/HomeContext.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::pages {

class HomeDirectory {
 public:
  static constexpr std::int64_t LocalHostsFreshnessMs = 90'000;

  // The local-network search (DirectoryProbe.RunAsync by default); tests point it
  // at their own host.
  using LocalSearch = std::function<Task<QList<core::LocalHost>>(const CancellationToken&)>;
  static void SetLocalSearch(LocalSearch search);

  struct Listener {
    // `hostsByCode` was replaced; whether the one before listed an online directory host.
    std::function<void(bool hadOnlineDirectoryHosts)> hostsMerged;
    // The sync's note for the list; none when signed out.
    std::function<void(const std::optional<QString>& note)> syncNoteChanged;
    // The sync changed the saved entries; the account is another than at the last sync.
    std::function<void(bool accountChanged, int count)> entriesSynced;
  };

  HomeDirectory(HomeContext& context, Listener listener);

  Task<void> RefreshDirectoryAsync();
  Task<void> RefreshStatusAsync();
  Task<void> PushSavedEntry(const QString& code, bool secretChanged);
  // The push of an edited entry, then a sync.
  Task<void> UpdateEntryAsync(const QString& code);
  // A sync, when the account is another than at the last one.
  void OnAccountChanged();

  QList<core::LocalHost> FreshDirectoryResults() const;
  // The server's latest answer lists the code online.
  bool ServerListsOnline(const QString& code) const;
  const std::optional<std::map<QString, core::HostStatus>>& HostsByCode() const { return hostsByCode_; }
  bool IsDirectoryRefreshBusy() const { return directoryRefreshBusy_; }
  bool IsStatusRefreshBusy() const { return statusRefreshBusy_; }

  static bool ListsOnlineDirectoryHost(const std::map<QString, core::HostStatus>& hosts);

 private:
  void ApplyDirectory(bool reachable);
  // Tells the user that the list could not be updated, once per outage.
  void ReportDirectoryOutcome(std::exception_ptr failure);
  void ApplyStatusSync(const core::SavedEntrySyncResult& result);
  std::vector<core::HostStatus> CountedServerHosts() const;

  HomeContext& context_;
  Listener listener_;
  QList<core::LocalHost> localHosts_;
  std::int64_t localHostsFetchedAtMs_ = std::numeric_limits<std::int64_t>::min();
  std::optional<QList<core::HostStatus>> serverHosts_;
  bool serverHostsCurrent_ = false;  // the latest lookup succeeded
  std::int64_t serverHostsFetchedAtMs_ = std::numeric_limits<std::int64_t>::min() / 2;
  bool directoryFailureTold_ = false;
  std::optional<std::map<QString, core::HostStatus>> hostsByCode_;
  bool directoryRefreshBusy_ = false;
  bool directoryRefreshQueued_ = false;
  bool statusRefreshBusy_ = false;
  bool statusRefreshQueued_ = false;
  std::optional<int> lastAccountCount_;
};

}  // namespace brennix::app::pages
