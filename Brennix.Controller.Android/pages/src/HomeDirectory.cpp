// The directory merge and the status sync of the home page.
#include "brennix/app/pages/HomeDirectory.h"

#include "PageTexts.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/DirectoryScope.h"

namespace brennix::app::pages {
namespace {

using LocalResult = std::optional<QList<core::LocalHost>>;

HomeDirectory::LocalSearch& LocalSearchSlot() {
  static HomeDirectory::LocalSearch search = [](const CancellationToken& token) {
    return core::DirectoryProbe::RunAsync(token);
  };
  return search;
}

// The local-network search, unless the preference switched it off (then an empty
// list). A search the network refuses gives no list: the caller keeps its old one
// and `failure` says why.
Task<LocalResult> PreferenceGatedQueryAsync(const CancellationToken& token,
                                            std::shared_ptr<std::exception_ptr> failure) {
  if (!startup::LocalPreferences::Load().StartupQueryEnabled) return FromResult(LocalResult(QList<core::LocalHost>{}));
  return LocalSearchSlot()(token)
      .then(QtFuture::Launch::Sync, Continued([](QList<core::LocalHost> hosts) {
              startup::AppLog::Info("Local search found ", hosts.size(), " hosts");
              return LocalResult(std::move(hosts));
            }))
      .onFailed(Continued([failure](const std::exception& e) {
        startup::AppLog::Failure("Local search failed", e);
        *failure = std::make_exception_ptr(std::runtime_error(e.what()));
        return LocalResult();
      }))
      .onCanceled(Continued([] { return LocalResult(); }));
}

}  // namespace

void HomeDirectory::SetLocalSearch(LocalSearch search) {
  LocalSearchSlot() =
      search ? std::move(search)
             : LocalSearch([](const CancellationToken& token) { return core::DirectoryProbe::RunAsync(token); });
}

HomeDirectory::HomeDirectory(HomeContext& context, Listener listener)
    : context_(context), listener_(std::move(listener)) {}

bool HomeDirectory::ListsOnlineDirectoryHost(const std::map<QString, core::HostStatus>& hosts) {
  return std::any_of(hosts.begin(), hosts.end(),
                     [](const auto& pair) { return pair.second.InDirectory && pair.second.Online(); });
}

bool HomeDirectory::ServerListsOnline(const QString& code) const {
  if (!serverHosts_ || !serverHostsCurrent_) return false;
  return std::any_of(serverHosts_->begin(), serverHosts_->end(),
                     [&](const core::HostStatus& host) { return host.Code == code && host.Online(); });
}

QList<core::LocalHost> HomeDirectory::FreshDirectoryResults() const {
  if (localHostsFetchedAtMs_ == std::numeric_limits<std::int64_t>::min()) return {};
  if (context_.NowMs() - localHostsFetchedAtMs_ > LocalHostsFreshnessMs) return {};
  return localHosts_;
}

std::vector<core::HostStatus> HomeDirectory::CountedServerHosts() const {
  std::vector<core::HostStatus> hosts;
  if (!serverHosts_) return hosts;
  const QList<core::LocalHost> fresh = FreshDirectoryResults();
  // After a failed lookup the last answer stands while it is fresh (the user is
  // told the list could not be updated); an older one says nothing about who is
  // online now, while a host that answers on the local network is.
  const bool lastAnswerFresh = context_.NowMs() - serverHostsFetchedAtMs_ <= LocalHostsFreshnessMs;
  for (core::HostStatus host : *serverHosts_) {
    if (!serverHostsCurrent_ && !lastAnswerFresh) {
      host.IsOnline = std::any_of(fresh.begin(), fresh.end(),
                                  [&](const core::LocalHost& local) { return local.Code == host.Code; });
    }
    hosts.push_back(host);
  }
  return hosts;
}

Task<void> HomeDirectory::RefreshDirectoryAsync() {
  if (directoryRefreshBusy_) return CompletedTask();
  directoryRefreshQueued_ = false;
  directoryRefreshBusy_ = true;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto limit = std::make_shared<CancellationSource>(core::TimeLimits::DirectoryLookup());
  auto localFailure = std::make_shared<std::exception_ptr>();
  auto local = PreferenceGatedQueryAsync(limit->Token(), localFailure);

  QStringList codes;
  for (const auto& entry : context_.store.GetAll()) codes.append(entry.Code);
  const QString server = shell::ShellView::GetDefaultServerAddress();

  auto afterLookup = [this, promise, limit, local, localFailure](bool reachable, std::exception_ptr lookupFailure) {
    Observe(
        local, context_.page,
        [this, promise, limit, reachable, lookupFailure, localFailure](const LocalResult& hosts) {
          directoryRefreshBusy_ = false;
          if (hosts) {
            localHosts_ = *hosts;
            localHostsFetchedAtMs_ = context_.NowMs();
          }
          ApplyDirectory(reachable);
          ReportDirectoryOutcome(lookupFailure ? lookupFailure : *localFailure);
          Finish(*promise);
          if (directoryRefreshQueued_) RefreshDirectoryAsync();
        },
        [this, promise](std::exception_ptr error) {
          directoryRefreshBusy_ = false;
          context_.ReportFailure(texts::DirectoryFailed, error);
          Finish(*promise);
        });
  };
  Observe(
      context_.directory.LookupAsync(server, protocol::DirectoryScope::FromServer(server), codes, limit->Token()),
      context_.page,
      [this, afterLookup](const core::DirectoryLookupResult& result) {
        serverHosts_ = result.Hosts;
        serverHostsCurrent_ = true;
        serverHostsFetchedAtMs_ = context_.NowMs();
        afterLookup(true, nullptr);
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
        afterLookup(reachable, error);
      });
  return promise->future();
}

void HomeDirectory::ReportDirectoryOutcome(std::exception_ptr failure) {
  if (!failure) {
    directoryFailureTold_ = false;
    return;
  }
  // Once per outage: the refresh runs again and again while it lasts. Only the
  // log hears of it under a session: it is told after.
  if (directoryFailureTold_) return;
  directoryFailureTold_ = !(context_.shell && context_.shell->IsSessionShown());
  context_.ReportFailure(texts::DirectoryFailed, failure);
}

void HomeDirectory::ApplyDirectory(bool reachable) {
  if (context_.shell) context_.shell->SetServiceReachable(reachable);
  const QList<core::LocalHost> fresh = FreshDirectoryResults();
  if (!serverHosts_ && fresh.isEmpty()) return;
  const bool hadDirectoryHosts = hostsByCode_ && ListsOnlineDirectoryHost(*hostsByCode_);
  const std::vector<core::HostStatus> counted = CountedServerHosts();
  const QList<core::HostStatus> merged = core::HostStatusList::Merge(
      QList<core::HostStatus>(counted.begin(), counted.end()), fresh, core::HostStatusList::KeepPrevious);
  std::map<QString, core::HostStatus> map;
  for (const auto& host : merged) map.emplace(host.Code, host);  // the first record of a code stays
  hostsByCode_ = std::move(map);
  if (listener_.hostsMerged) listener_.hostsMerged(hadDirectoryHosts);
}

Task<void> HomeDirectory::RefreshStatusAsync() {
  if (!context_.account->CurrentAccount()) {
    lastAccountCount_.reset();
    if (listener_.syncNoteChanged) listener_.syncNoteChanged(std::nullopt);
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
      context_.account->SyncSavedEntriesAsync(*syncStore, limit->Token()), context_.page,
      [this, promise, limit, rerun, syncStore](const core::SavedEntrySyncResult& result) {
        statusRefreshBusy_ = false;
        ApplyStatusSync(result);
        Finish(*promise);
        rerun();
      },
      [this, promise, rerun, syncStore](std::exception_ptr error) {
        statusRefreshBusy_ = false;
        context_.ReportFailure(texts::SyncFailed, error);
        Finish(*promise);
        rerun();
      });
  return promise->future();
}

void HomeDirectory::ApplyStatusSync(const core::SavedEntrySyncResult& result) {
  // The account as it is after the wait, not as it was before.
  const auto account = context_.account->CurrentAccount();
  if (!account) {
    lastAccountCount_.reset();
    if (listener_.syncNoteChanged) listener_.syncNoteChanged(std::nullopt);
    return;
  }
  const bool accountChanged = !(lastAccountCount_ && *lastAccountCount_ == account->Id);
  // Recorded after every successful sync, so a later account change with the
  // same counter does not start another full sync.
  lastAccountCount_ = account->Id;
  if (!result.Changed) return;
  if (listener_.syncNoteChanged)
    listener_.syncNoteChanged(context_.account->StatusFlag() ? texts::SyncedText : texts::LocalOnlyText);
  if (listener_.entriesSynced) listener_.entriesSynced(accountChanged, result.Count);
  // Entries the account brought are looked up at once, not at the next tick.
  if (directoryRefreshBusy_) {
    directoryRefreshQueued_ = true;
  } else {
    RefreshDirectoryAsync();
  }
}

Task<void> HomeDirectory::PushSavedEntry(const QString& code, bool secretChanged) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  Observe(
      context_.account->PushSavedEntryAsync(context_.store, code, secretChanged), context_.page,
      [promise] { Finish(*promise); },
      [this, promise](std::exception_ptr error) {
        context_.ReportFailure(texts::PushFailed, error);
        // A failed push is reported as a failed task to a caller that waits on it.
        promise->setException(error);
        Finish(*promise);
      });
  return promise->future();
}

Task<void> HomeDirectory::UpdateEntryAsync(const QString& code) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  Observe(
      PushSavedEntry(code, true), context_.page,
      [this, promise] {
        Observe(
            RefreshStatusAsync(), context_.page, [promise] { Finish(*promise); },
            [promise](std::exception_ptr) { Finish(*promise); });
      },
      [promise](std::exception_ptr) { Finish(*promise); });
  return promise->future();
}

void HomeDirectory::OnAccountChanged() {
  const auto account = context_.account->CurrentAccount();
  const std::optional<int> counter = account ? std::optional<int>(account->Id) : std::nullopt;
  if (counter != lastAccountCount_) RefreshStatusAsync();
}

}  // namespace brennix::app::pages
