// The two refreshes of the home page: the directory (server lookup and local
// search merged by code) and the status (saved entries brought in line with the
// account). Both guard against running twice and never let a failure escape.
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/pages/PullToRefresh.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/DirectoryScope.h"
#include "PageTexts.h"

namespace brennix::app::pages {

Task<QList<core::LocalHost>> RunLocalSearch(const CancellationToken& token);

namespace {

using LocalResult = std::optional<QList<core::LocalHost>>;

// The local-network search, unless the preference switched it off (then an empty
// list). A search the network refuses gives no list: the caller keeps its old one.
Task<LocalResult> PreferenceGatedQueryAsync(const CancellationToken& token) {
  if (!startup::LocalPreferences::Load().StartupQueryEnabled) return FromResult(LocalResult(QList<core::LocalHost>{}));
  return RunLocalSearch(token)
      .then(QtFuture::Launch::Sync,
            [](QList<core::LocalHost> hosts) {
              startup::AppLog::Info("Local search found ", hosts.size(), " hosts");
              return LocalResult(std::move(hosts));
            })
      .onFailed([](const std::exception& e) {
        startup::AppLog::Failure("Local search failed", e);
        return LocalResult();
      })
      .onCanceled([] { return LocalResult(); });
}

}  // namespace

QList<core::LocalHost> HomePage::FreshDirectoryResults() const {
  if (localHostsFetchedAtMs_ == std::numeric_limits<std::int64_t>::min()) return {};
  if (NowMs() - localHostsFetchedAtMs_ > LocalHostsFreshnessMs) return {};
  return localHosts_;
}

std::vector<core::HostStatus> HomePage::CountedServerHosts() const {
  std::vector<core::HostStatus> hosts;
  if (!serverHosts_) return hosts;
  const QList<core::LocalHost> fresh = FreshDirectoryResults();
  for (core::HostStatus host : *serverHosts_) {
    // A lookup that failed says nothing about who is online now; a host that
    // answers on the local network is.
    if (!serverHostsCurrent_) {
      host.IsOnline = std::any_of(fresh.begin(), fresh.end(), [&](const core::LocalHost& local) { return local.Code == host.Code; });
    }
    hosts.push_back(host);
  }
  return hosts;
}

Task<void> HomePage::RefreshDirectoryAsync() {
  if (directoryRefreshBusy_) return CompletedTask();
  directoryRefreshQueued_ = false;
  directoryRefreshBusy_ = true;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto limit = std::make_shared<CancellationSource>(core::TimeLimits::DirectoryLookup());
  auto local = PreferenceGatedQueryAsync(limit->Token());

  QStringList codes;
  for (const auto& entry : store_.GetAll()) codes.append(entry.Code);
  const QString server = shell::ShellView::GetDefaultServerAddress();

  auto afterLookup = [this, promise, limit, local](bool reachable) {
    Observe(
        local, this,
        [this, promise, limit, reachable](const LocalResult& hosts) {
          directoryRefreshBusy_ = false;
          if (hosts) {
            localHosts_ = *hosts;
            localHostsFetchedAtMs_ = NowMs();
          }
          ApplyDirectory(reachable);
          promise->finish();
          if (directoryRefreshQueued_) RefreshDirectoryAsync();
        },
        [this, promise](std::exception_ptr error) {
          directoryRefreshBusy_ = false;
          ReportFailure(texts::DirectoryFailed, error);
          promise->finish();
        });
  };
  Observe(
      directory_.LookupAsync(server, protocol::DirectoryScope::FromServer(server), codes, limit->Token()), this,
      [this, afterLookup](const core::DirectoryLookupResult& result) {
        serverHosts_ = result.Hosts;
        serverHostsCurrent_ = true;
        afterLookup(true);
      },
      [this, afterLookup](std::exception_ptr error) {
        bool reachable = false;
        try {
          std::rethrow_exception(error);
        } catch (const core::HostDirectoryException& e) {
          startup::AppLog::Failure("The directory could not answer", e);
          reachable = true;  // the service answered, with a failure of its own
        } catch (const std::exception& e) {
          startup::AppLog::Failure("Directory lookup failed", e);
        } catch (...) {
        }
        serverHostsCurrent_ = false;
        afterLookup(reachable);
      });
  return promise->future();
}

void HomePage::ApplyDirectory(bool reachable) {
  if (shell_) shell_->SetServiceReachable(reachable);
  const QList<core::LocalHost> fresh = FreshDirectoryResults();
  if (!serverHosts_ && fresh.isEmpty()) return;
  auto listsOnlineDirectoryHost = [](const std::map<QString, core::HostStatus>& map) {
    return std::any_of(map.begin(), map.end(), [](const auto& pair) { return pair.second.InDirectory && pair.second.Online(); });
  };
  const bool hadDirectoryHosts = hostsByCode_ && listsOnlineDirectoryHost(*hostsByCode_);
  const std::vector<core::HostStatus> counted = CountedServerHosts();
  const QList<core::HostStatus> merged =
      core::HostStatusList::Merge(QList<core::HostStatus>(counted.begin(), counted.end()), fresh, core::HostStatusList::KeepPrevious);
  std::map<QString, core::HostStatus> map;
  for (const auto& host : merged) map.emplace(host.Code, host);  // the first record of a code stays
  hostsByCode_ = std::move(map);

  if (GetSelectedFilter() == Directory) {
    RebuildEntryCards();
    return;
  }
  for (auto& card : cards_) {
    auto found = hostsByCode_->find(card.Entry().Code);
    shell::EntryCardView::SetDotState(card, true, found != hostsByCode_->end() && found->second.Online());
  }
  if (!hadDirectoryHosts && cards_.empty() && filterText_.isEmpty() && listsOnlineDirectoryHost(*hostsByCode_)) {
    SetSelectedFilter(Directory);
    RebuildEntryCards();
  }
}

Task<void> HomePage::RefreshStatusAsync() {
  if (!account_->CurrentAccount()) {
    lastAccountCount_.reset();
    syncStatusText_->hide();
    return CompletedTask();
  }
  if (statusRefreshBusy_) {
    // Asked for while one runs: run once more after it, with what is current then.
    statusRefreshQueued_ = true;
    return CompletedTask();
  }
  statusRefreshBusy_ = true;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto limit = std::make_shared<CancellationSource>(core::TimeLimits::Sync());
  auto rerun = [this] {
    if (!statusRefreshQueued_) return;
    statusRefreshQueued_ = false;
    RefreshStatusAsync();
  };
  // The sync works on its own store, which lives until the sync ends: a rebuild
  // may delete this page (and its store) while the sync still runs.
  auto syncStore = std::make_shared<core::SavedEntryStore>();
  Observe(
      account_->SyncSavedEntriesAsync(*syncStore, limit->Token()), this,
      [this, promise, limit, rerun, syncStore](const core::SavedEntrySyncResult& result) {
        statusRefreshBusy_ = false;
        ApplyStatusSync(result);
        promise->finish();
        rerun();
      },
      [this, promise, rerun, syncStore](std::exception_ptr error) {
        statusRefreshBusy_ = false;
        ReportFailure(texts::SyncFailed, error);
        promise->finish();
        rerun();
      });
  return promise->future();
}

void HomePage::ApplyStatusSync(const core::SavedEntrySyncResult& result) {
  // The account as it is after the wait, not as it was before.
  const auto account = account_->CurrentAccount();
  if (!account) {
    lastAccountCount_.reset();
    syncStatusText_->hide();
    return;
  }
  const bool accountChanged = !(lastAccountCount_ && *lastAccountCount_ == account->Id);
  // Recorded after every successful sync, so a later account change with the
  // same counter does not start another full sync.
  lastAccountCount_ = account->Id;
  if (!result.Changed) return;
  syncStatusText_->setText(account_->StatusFlag() ? texts::SyncedText : texts::LocalOnlyText);
  syncStatusText_->setVisible(!shell::KitMode::IsTv());
  if (accountChanged && result.Count > 0 && store_.GetFavorites().isEmpty()) SetSelectedFilter(All);
  RebuildEntryCards();
  // Entries the account brought are looked up at once, not at the next tick.
  if (directoryRefreshBusy_) {
    directoryRefreshQueued_ = true;
  } else {
    RefreshDirectoryAsync();
  }
}

Task<void> HomePage::PushSavedEntry(const QString& code, bool secretChanged) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  Observe(
      account_->PushSavedEntryAsync(store_, code, secretChanged), this, [promise] { promise->finish(); },
      [this, promise](std::exception_ptr error) {
        ReportFailure(texts::PushFailed, error);
        // A failed push is reported as a failed task to a caller that waits on it.
        promise->setException(error);
        promise->finish();
      });
  return promise->future();
}

Task<void> HomePage::UpdateEntryAsync(const QString& code) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  Observe(
      PushSavedEntry(code, true), this,
      [this, promise] {
        Observe(RefreshStatusAsync(), this, [promise] { promise->finish(); }, [promise](std::exception_ptr) { promise->finish(); });
      },
      [promise](std::exception_ptr) { promise->finish(); });
  return promise->future();
}

void HomePage::RefreshAllAsync() {
  // Both refreshes together; the pull's busy indicator ends when both have, however.
  auto remaining = std::make_shared<int>(2);
  QPointer<PullToRefresh> pull = pullToRefresh_;
  auto done = [remaining, pull] {
    if (--*remaining == 0 && pull) pull->Complete();
  };
  Observe(RefreshStatusAsync(), this, done, [done](std::exception_ptr) { done(); });
  Observe(RefreshDirectoryAsync(), this, done, [done](std::exception_ptr) { done(); });
}

}  // namespace brennix::app::pages
