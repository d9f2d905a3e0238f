// What the shell tells the user of the stores behind it: data files set aside or
// kept for this run only, and release notes whose version cannot be recorded.
#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "ShellWindow.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/DataFileNotices.h"
#include "brennix/core/ReleaseHistory.h"
#include "brennix/ndk_log_sink.h"
#include "brennix/runtime/Clock.h"

using namespace brennix;
namespace brennix::app::shell {

// The shell with its stand-in pages in a phone-sized window.
class ShellNoticeTests : public QObject {
  Q_OBJECT
  ManualClock clock_;
  std::unique_ptr<QWidget> window_;
  ShellView* shell_ = nullptr;

  void Make() {
    shell_ = testing::ShowShell(window_, false);
    QVERIFY(shell_);
  }

 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }
  void init() {
    ShellServices::Current() = ShellServices{};
    ShellServices::Current().clock = &clock_;
    ShellView::SetPageFactories({});
  }
  void cleanup() {
    window_.reset();
    shell_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KitMode::SetTvOverride(std::nullopt);
  }

  // What a store set aside reaches the user once, as a toast that can be seen,
  // and not under a running session, which would hide it.
  void dataFileNoticesShowOnceAndWaitForTheSessionToEnd() {
    const ShellServices fromCore = ShellServices::FromCoreLibrary();
    ShellServices::Current().takeDataFileNotices = fromCore.takeDataFileNotices;
    ShellServices::Current().dataFileNoticesPosted = fromCore.dataFileNoticesPosted;
    (void)core::DataFileNotices::Take();
    Make();
    const core::DataFileNotice setAside{core::DataFileNotice::Kind::SetAside, "saved-entries.json",
                                        "/data/saved-entries.json.damaged-1"};
    core::DataFileNotices::Post(setAside);
    QTRY_VERIFY(shell_->Toast()->isVisible());
    QVERIFY(shell_->IsToastError());
    QCOMPARE(shell_->ToastText()->text(), core::DataFileNotices::Text(setAside));
    QVERIFY(shell_->ToastText()->text().contains("/data/saved-entries.json.damaged-1"));

    shell_->Toast()->hide();
    core::DataFileNotices::Post(setAside);  // told already
    QCoreApplication::processEvents();
    QVERIFY(shell_->Toast()->isHidden());

    shell_->OpenSession(nullptr, "Studio");
    const core::DataFileNotice unreadable{core::DataFileNotice::Kind::KeptForRunOnly, "core-settings.json", {}};
    core::DataFileNotices::Post(unreadable);
    QCoreApplication::processEvents();
    QVERIFY(shell_->Toast()->isHidden());
    shell_->EndSession(QString("Connection lost"), std::nullopt);
    QVERIFY(shell_->Toast()->isVisible());
    QCOMPARE(shell_->ToastText()->text(), "Connection lost\n" + core::DataFileNotices::Text(unreadable));
  }

  // Notes whose version cannot be recorded as seen (the data folder cannot be
  // written) still show, once this run, and the failure is logged once.
  void whatsNewThatCannotBeMarkedSeenShowsOnceAndIsLoggedOnce() {
    QTemporaryDir dir;
    core::CorePaths::SetDataDirectory(dir.path());
    // No writer can take the file's lock where a folder stands at its name, root neither.
    QVERIFY(QDir().mkdir(core::CorePaths::FilePath(core::ReleaseNotesSeenStore::FileName) + ".lock"));
    static int logged = 0;
    brennix_log_set_sink(
        [](void*, int, const char*, const char* text) { logged += QByteArray(text).contains("release notes"); },
        nullptr);
    const auto restore = qScopeGuard([] {
      brennix_log_set_sink(nullptr, nullptr);
      core::CorePaths::SetDataDirectory({});
    });
    const ShellServices fromCore = ShellServices::FromCoreLibrary();
    auto& services = ShellServices::Current();
    services.unseenEntries = fromCore.unseenEntries;
    services.markSeen = fromCore.markSeen;
    services.currentVersion = fromCore.currentVersion;
    for (int start = 0; start < 2; ++start) {
      Make();
      clock_.Advance(ShellView::WhatsNewDelayMs);
      shell_->PollTimers();
      QCOMPARE(shell_->IsOverlayOpen() && shell_->OverlayPanel()->isVisible(), start == 0);
      shell_->CloseOverlay();
      window_.reset();
    }
    QCOMPARE(logged, 1);
  }
};

}  // namespace brennix::app::shell

QTEST_MAIN(brennix::app::shell::ShellNoticeTests)
#include "ShellNoticeTests.moc"
