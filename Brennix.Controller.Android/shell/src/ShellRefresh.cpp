// The account refresh throttle, external links, the release notes and the
// default server address.
#include <QPromise>
#include <QUrl>

#include "ShellInternal.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/shell/ShellView.h"

namespace brennix::app::shell {

using namespace shell_detail;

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
  auto& services = ShellServices::Current();
  try {
    const auto unseen = services.unseenEntries();
    if (IsSessionShown() || IsOverlayOpen()) return;  // not marked seen: next start shows it
    services.markSeen(services.currentVersion());
    if (unseen.empty()) return;
    ShowOverlay(kWhatsNewTitle, ReleaseNotesView::Build(unseen, services.appVersion(), [this] { CloseOverlay(); }));
  } catch (const std::runtime_error& e) {
    // The seen-version store's file could not be read or written: try again next start.
    log::Failure(log::AppTag, "release notes check skipped", e);
  }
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
