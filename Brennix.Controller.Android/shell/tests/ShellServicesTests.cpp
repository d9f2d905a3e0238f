// The shell's services as the core library feeds them: the account service raises
// Changed on whichever thread made the change (an HTTP answer's), the shell's
// handlers run on the UI thread, where the shell is built and destroyed.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include "brennix/app/shell/ShellServices.h"
#include "brennix/core/AccountService.h"

using namespace brennix;
namespace brennix::app::shell {

class ShellServicesTests : public QObject {
  Q_OBJECT
  QTemporaryDir data_;

 private slots:
  void initTestCase() {
    QVERIFY(data_.isValid());
    qputenv("BRENNIX_DATA_DIR", data_.path().toUtf8());
  }

  void anAccountChangeOnAnotherThreadReachesTheShellOnTheUiThread() {
    const ShellServices services = ShellServices::FromCoreLibrary();
    QVERIFY(services.accountChanged);
    std::atomic<int> onUi{0}, elsewhere{0};
    const auto token = services.accountChanged->Add(
        [&] { (QThread::currentThread() == qApp->thread() ? onUi : elsewhere).fetch_add(1); });
    std::thread([] { emit core::AccountService::Shared().Changed(); }).join();
    QTRY_COMPARE(onUi.load(), 1);
    QCOMPARE(elsewhere.load(), 0);
    // Built twice (the shell's services are rebuilt in tests), still raised once.
    const ShellServices again = ShellServices::FromCoreLibrary();
    std::thread([] { emit core::AccountService::Shared().Changed(); }).join();
    QTRY_COMPARE(onUi.load(), 2);
    QCOMPARE(elsewhere.load(), 0);
    services.accountChanged->Remove(token);
  }
};

}  // namespace brennix::app::shell

QTEST_MAIN(brennix::app::shell::ShellServicesTests)
#include "ShellServicesTests.moc"
