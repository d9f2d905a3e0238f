/*
 * Gives page tests an isolated data folder, a test server, a test host and a window holding the
 * shell. PrepareProcess sets the environment for the whole process, while the server, host, window
 * and clock belong to one fixture. StartServer has to come before StartHost and ResetData if they
 * are to use it, because both read the server's port and take 0 to mean there is none. MakeShell
 * replaces any earlier shell, and the helpers that look at pages and overlays work on whichever
 * shell is current.
 */
#include "PageFixture.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include "brennix/app/pages/PageFactories.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/TvModeDetector.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::pages::testing {

void PageFixture::PrepareProcess() {
  // Static, so the folder outlives the fixtures and is removed only when the program exits.
  static QTemporaryDir dir;
  qputenv("BRENNIX_DATA_DIR", dir.path().toUtf8());
  qputenv("BRENNIX_LOCAL_SEARCH", "loopback");  // the home page's search stays on this machine
  core::AccountService::Shared().Reload();
}

bool PageFixture::StartServer() { return server_.Start({"--host-token", "host-t0ken"}); }

bool PageFixture::StartHost(const QStringList& extra) {
  host_ = std::make_unique<client::testing::TestHostProcess>();
  QStringList arguments{"--port", "0", "--code", HostCode, "--name", HostName, "--size", "320x240", "--fps", "15"};
  // Without a started server the host still runs, but gets no server address and no token.
  if (server_.Port() != 0)
    arguments << "--server" << server_.BaseUrl() << "--host-token"
              << "host-t0ken";
  arguments << extra;
  return host_->Start(HostSecret, arguments);
}

void PageFixture::ResetData() {
  core::SavedEntryStore store;
  for (const auto& entry : store.GetAll()) store.Remove(entry.Code);
  (void)WaitFor(core::AccountService::Shared().SignOutAsync({}), std::chrono::seconds(5));
  core::CoreSettingsStore settings;
  core::CoreSettings record = settings.Current();
  record.ServerAddress = server_.Port() != 0 ? server_.BaseUrl() : QString();
  settings.Save(record);
  startup::LocalPreferences defaults;
  defaults.StartupQueryEnabled = false;
  defaults.Save();
  HomePage::ResetAutoConnectForTests();
}

bool PageFixture::SignIn(const QString& displayName, const QString& email) {
  // The account is created through the server's control call first; any answer but 200 ends here,
  // before a sign-in is tried.
  if (server_.Control("account",
                      {{"email", email}, {"password", Password}, {"displayName", displayName}, {"statusFlag", true}}) !=
      200) {
    return false;
  }
  return WaitFor(core::AccountService::Shared().SignInAsync(email, Password, {}), std::chrono::seconds(10)) &&
         core::AccountService::Shared().CurrentAccount().has_value();
}

void PageFixture::MakeShell(bool tv) {
  // Also makes a second call work: the old shell is gone before the clock and factories are set
  // again.
  DropShell();
  shell::KitMode::SetTvOverride(tv);
  shell::ShellServices::Current().clock = &clock_;
  shell::ShellPageFactories factories;
  InstallPageFactories(factories);
  shell::ShellView::SetPageFactories(factories);
  window_ = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The window owns the shell as its Qt parent, so shell_ is a plain pointer that must never be
  // deleted on its own.
  shell_ = new shell::ShellView(window_.get());
  layout->addWidget(shell_);
  window_->resize(tv ? QSize(1280, 720) : QSize(412, 915));
  window_->show();
  window_->activateWindow();
  QApplication::processEvents();
}

void PageFixture::DropShell() {
  if (shell_) shell_->CloseOverlay();
  window_.reset();
  shell_ = nullptr;
  // Objects given to deleteLater() are destroyed here explicitly, since processEvents() alone can
  // leave them for an outer event loop.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

HomePage* PageFixture::Home() const { return shell_ ? qobject_cast<HomePage*>(shell_->Home()) : nullptr; }

bool PageFixture::WaitUntil(const std::function<bool()>& condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the time, so one that already holds returns at once, without
  // running any events.
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

QWidget* PageFixture::OverlayWith(const char* marker) const {
  if (!shell_ || !shell_->IsOverlayOpen()) return nullptr;
  QWidget* content = shell_->OverlayContent();
  // Only the presence of the property counts: a marker set to false matches too.
  return content && content->property(marker).isValid() ? content : nullptr;
}

bool PageFixture::SubmitPromptSecret(const QString& secret) {
  QWidget* prompt = nullptr;
  // The condition also stores the overlay, so prompt is set once the wait succeeds.
  if (!WaitUntil([&] { return (prompt = OverlayWith("connectPrompt")) != nullptr; })) return false;
  auto inputs = prompt->findChildren<shell::KitTextInput*>();
  if (inputs.isEmpty()) return false;
  inputs.front()->setFocus();
  QTest::keyClicks(inputs.front(), secret);
  QTest::keyClick(inputs.front(), Qt::Key_Return);
  return true;
}

bool PageFixture::EndSession() {
  if (!shell_ || !shell_->IsSessionShown()) return false;
  shell_->EndSession(std::nullopt, std::nullopt);
  return WaitUntil([&] { return !shell_->IsSessionShown() && shell_->ContentPage() == shell_->Home(); });
}

}  // namespace brennix::app::pages::testing
