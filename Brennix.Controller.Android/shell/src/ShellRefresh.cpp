// The account refresh throttle, external links, the release notes and the
// default server address.
#include <utility>

#include <QPromise>
#include <QUrl>

#include "ShellInternal.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::shell {

using namespace detail;

namespace {

const QString kWhatsNewTitle = QStringLiteral("What's new in this build");
const QString kReleaseNotesTitle = QStringLiteral("What's new");

}  // namespace

void ShellView::RefreshIfDue(bool force) {
  auto& services = ShellServices::Current();
  const std::int64_t now = services.clock->NowMs();
  if (!force && lastRefreshMs_ && now - *lastRefreshMs_ < RefreshThrottleMs) return;
  lastRefreshMs_ = now;
  ++refreshCount_;
  try {
    services.refreshAccount();
  } catch (const std::exception& e) {
    log::Failure(log::AppTag, "account refresh failed to start", e);
  }
}

void ShellView::OnActivityResumed() {
  if (!IsSessionShown()) RefreshIfDue(false);
}

bool ShellView::TryOpenExternalLink(const QString& url) {
  const QUrl uri(url, QUrl::StrictMode);
  if (!uri.isValid() || uri.isRelative()) return false;
  // The parsed scheme (schemes are case-insensitive; QUrl gives them in lower case).
  const QString scheme = uri.scheme();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  auto& services = ShellServices::Current();
  return services.openUri ? services.openUri(url) : startup::MainActivity::OpenUri(uri);
}

QFuture<bool> ShellView::OpenExternalLink(const QString& url) {
  QPromise<bool> promise;
  promise.start();
  promise.addResult(TryOpenExternalLink(url));
  promise.finish();
  return promise.future();
}

void ShellView::ScheduleWhatsNew() {
  whatsNewTimer_->Start(WhatsNewDelayMs, [this] { ShowWhatsNew(); });
}

void ShellView::ShowWhatsNew() {
  // A failure of the seen-version store is logged once per run; a version that
  // could not be marked seen is still shown (the store's glue remembers it for
  // the rest of the run).
  static bool failureLogged = false;
  const auto logOnce = [](const char* what, const std::exception& e) {
    if (!std::exchange(failureLogged, true)) log::Failure(log::AppTag, what, e);
  };
  auto& services = ShellServices::Current();
  std::vector<ReleaseEntryView> unseen;
  try {
    unseen = services.unseenEntries();
  } catch (const std::runtime_error& e) {
    logOnce("release notes: the versions seen cannot be read", e);  // nothing known to show
    return;
  }
  if (IsSessionShown() || IsOverlayOpen()) return;  // not marked seen: next start shows it
  try {
    services.markSeen(services.currentVersion());
  } catch (const std::runtime_error& e) {
    logOnce("release notes could not be marked as seen; shown all the same", e);
  }
  if (unseen.empty()) return;
  ShowOverlay(kWhatsNewTitle, ReleaseNotesView::Build(unseen, services.appVersion(), [this] { CloseOverlay(); }));
}

void ShellView::ShowReleaseNotes(bool all) {
  auto& services = ShellServices::Current();
  const auto entries = all ? services.latestEntries(20) : services.unseenEntries();
  ShowOverlay(kReleaseNotesTitle, ReleaseNotesView::Build(entries, services.appVersion(), [this] { CloseOverlay(); }));
}

QString ShellView::GetDefaultServerAddress() { return ShellServices::Current().defaultServerAddress(); }

void ShellView::PollTimers() {
  toastTimer_->Poll();
  whatsNewTimer_->Poll();
  safeAreaTimer_->Poll();
}

}  // namespace brennix::app::shell
