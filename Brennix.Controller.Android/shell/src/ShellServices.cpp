#include "brennix/app/shell/ShellServices.h"

#include <atomic>
#include <stdexcept>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/DataFileNotices.h"
#include "brennix/core/ReleaseHistory.h"
#include "brennix/protocol/ServerAddress.h"

namespace brennix::app::shell {
namespace {

std::vector<ReleaseEntryView> ToViews(const std::vector<core::ReleaseEntry>& entries) {
  std::vector<ReleaseEntryView> views;
  for (const auto& entry : entries) {
    ReleaseEntryView view{entry.Version.ToString(), entry.Heading, {}};
    for (const auto& note : entry.Notes) view.Notes.push_back({note.Text, note.Tag});
    views.push_back(std::move(view));
  }
  return views;
}

startup::StaticEvent<>& AccountChanged() {
  static startup::StaticEvent<> event;
  return event;
}

startup::StaticEvent<>& DataFileNoticesPosted() {
  static startup::StaticEvent<> event;
  return event;
}

}  // namespace

QString ShellServices::PackageVersionName() {
  const QString set = QCoreApplication::applicationVersion();
  return set.isEmpty() ? QStringLiteral(BRENNIX_VERSION_NAME) : set;
}

ShellServices ShellServices::FromCoreLibrary() {
  ShellServices services;
  services.currentAccount = []() -> std::optional<AccountProfileView> {
    auto account = core::AccountService::Shared().CurrentAccount();
    if (!account) return std::nullopt;
    return AccountProfileView{account->DisplayName, account->Email};
  };
  // Fire-and-forget: the service reports what changed through its Changed signal.
  services.refreshAccount = [] { (void)core::AccountService::Shared().RefreshAsync(); };
  // The service raises Changed on the thread that made the change. Queued on the
  // application object, the shell's handlers run on the UI thread, where the shell is
  // made and destroyed: none runs while a shell goes, and none after the application.
  static QPointer<QCoreApplication> connectedTo;
  if (QCoreApplication::instance() && connectedTo != QCoreApplication::instance()) {
    connectedTo = QCoreApplication::instance();
    QObject::connect(
        &core::AccountService::Shared(), &core::AccountService::Changed, connectedTo.data(),
        [] { AccountChanged().Raise(); }, Qt::QueuedConnection);
  }
  services.accountChanged = &AccountChanged();
  static const bool noticesConnected = [] {
    QObject::connect(&core::DataFileNotices::Instance(), &core::DataFileNotices::Posted,
                     [] { DataFileNoticesPosted().Raise(); });
    return true;
  }();
  (void)noticesConnected;
  services.dataFileNoticesPosted = &DataFileNoticesPosted();
  services.takeDataFileNotices = [] {
    QStringList texts;
    for (const auto& notice : core::DataFileNotices::Take()) texts.append(core::DataFileNotices::Text(notice));
    return texts;
  };
  services.currentVersion = [] { return core::ReleaseHistory::CurrentVersion().ToString(); };
  // A version that could not be recorded as seen counts as seen for the rest of
  // the run: its notes show once, not at every shell.
  static std::atomic<bool> seenThisRunOnly{false};
  services.unseenEntries = [] {
    if (seenThisRunOnly) return std::vector<ReleaseEntryView>{};
    core::ReleaseNotesSeenStore store;
    return ToViews(store.GetUnseen(core::ReleaseHistory::CurrentVersion(), core::ReleaseHistory::Entries()));
  };
  services.markSeen = [](const QString&) {
    try {
      core::ReleaseNotesSeenStore().MarkSeen(core::ReleaseHistory::CurrentVersion());
    } catch (const std::runtime_error&) {
      seenThisRunOnly = true;
      throw;
    }
  };
  services.latestEntries = [](int count) {
    return ToViews(
        core::ReleaseHistory::Latest(core::ReleaseHistory::CurrentVersion(), core::ReleaseHistory::Entries(), count));
  };
  services.defaultServerAddress = [] {
    return protocol::ServerAddress::OrDefault(core::CoreSettingsStore().Current().ServerAddress);
  };
  ReleaseNotesView::SetTagFormatter(
      [](const std::optional<QString>& tag) { return core::ReleaseHistory::FormatEntryTag(tag); });
  UiKit::SetCoreLinkProvider([](const QString& address) { return core::AccountLinks::GetWebUrl(address); });
  return services;
}

ShellServices& ShellServices::Current() {
  static ShellServices services = FromCoreLibrary();
  return services;
}

}  // namespace brennix::app::shell
