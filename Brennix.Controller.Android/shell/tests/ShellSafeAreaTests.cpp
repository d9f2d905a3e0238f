// The shell's safe area: the platform's bars and cutout, the padding it leaves for
// them (none under a session) and the soft keyboard kept clear of the focused input.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "ShellWindow.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/SafeAreaInsets.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/ActivityBridge.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/runtime/Clock.h"

using namespace brennix;
namespace brennix::app::shell {

// Approaches the margins from both ends: some tests hand insets to the shell's service or straight
// to ComputeSafeAreaInsets, others run a fake activity whose changes the shell has to pick up by
// itself.
class ShellSafeAreaTests : public QObject {
  Q_OBJECT
  ManualClock clock_;
  std::unique_ptr<QWidget> window_;
  ShellView* shell_ = nullptr;

  // A running activity on the scriptable platform, its events routed as start-up does.
  struct Activity {
    // Member order matters. The activity is built from the platform and the bridge from the
    // activity, and C++ destroys members in reverse order, so none outlives what it was built
    // from.
    std::shared_ptr<android::FakeActivityPlatform> platform = std::make_shared<android::FakeActivityPlatform>();
    startup::MainActivity activity{platform};
    startup::ActivityBridge bridge{activity};
    Activity() {
      platform->callbacks = &bridge;
      activity.OnCreate();
    }
    // A destructor's body runs before its members are destroyed, so the platform and the bridge
    // still exist while the activity shuts down.
    ~Activity() { activity.OnDestroy(); }
  };

  void Make(bool tv) {
    shell_ = testing::ShowShell(window_, tv);
    QVERIFY(shell_);
  }

 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }
  void init() {
    // The services are shared by the whole process. Starting from a fresh set drops lambdas of the
    // previous test that refer to its local variables.
    ShellServices::Current() = ShellServices{};
    ShellServices::Current().clock = &clock_;
    ShellView::SetPageFactories({});
  }
  void cleanup() {
    window_.reset();
    shell_ = nullptr;
    // Pages released with deleteLater normally wait for an event loop. Sending the deferred
    // deletes here finishes them before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The activity's static handlers outlast any one window, so they are cleared between tests.
    startup::MainActivity::ResetStaticsForTests();
    KitMode::SetTvOverride(std::nullopt);
  }

  void safeAreaPadding() {
    QMargins insets(0, 24, 0, 48);
    // Captured by reference, so that assigning to the local variable later changes what the shell
    // reads next time.
    ShellServices::Current().safeAreaInsets = [&insets] { return insets; };
    Make(false);
    QCOMPARE(shell_->contentsMargins(), insets);
    shell_->OpenSession(nullptr, "Studio");
    QCOMPARE(shell_->contentsMargins(), QMargins());  // the video uses the whole screen
    shell_->EndSession(std::nullopt, std::nullopt);
    QCOMPARE(shell_->contentsMargins(), insets);
    insets = QMargins(0, 30, 0, 48);  // the bars settle late: looked at again 400 ms on
    // One millisecond short of the wait the old top margin of 24 must still stand; the next
    // millisecond completes 400 and brings in 30.
    clock_.Advance(399);
    shell_->PollTimers();
    QCOMPARE(shell_->contentsMargins().top(), 24);
    clock_.Advance(1);
    shell_->PollTimers();
    QCOMPARE(shell_->contentsMargins().top(), 30);
  }

  // Expected margins are in layout units, rounded up: 80 / 2.625 is about 30.5 and gives 31, while
  // 126 / 2.625 is exactly 48. At the top the deeper of bar and cutout counts, they are not added
  // together.
  void safeAreaInsetsFromWindowInsets_data() {
    using android::Insets;
    QTest::addColumn<int>("api");
    QTest::addColumn<bool>("immersive");
    QTest::addColumn<QRect>("content");  // x, y, width, height inside a 1080 x 2400 decor view
    QTest::addColumn<double>("scaling");
    QTest::addColumn<QMargins>("expected");
    const QRect full(0, 0, 1080, 2400);
    // Bars 63 top and 126 bottom, a cutout 80 deep at the top, 2.625 device pixels a unit.
    QTest::newRow("api34 bars and cutout") << 34 << false << full << 2.625 << QMargins(0, 31, 0, 48);
    QTest::newRow("api34 immersive: cutout only") << 34 << true << full << 2.625 << QMargins(0, 31, 0, 0);
    QTest::newRow("api29 system window raised to the cutout") << 29 << false << full << 2.625 << QMargins(0, 31, 0, 48);
    QTest::newRow("api29 immersive keeps the cutout") << 29 << true << full << 2.625 << QMargins(0, 31, 0, 0);
    // The cutout is left out at this level, so the top margin comes from the bar alone: 63 / 2.625
    // = 24.
    QTest::newRow("api27 no cutout support") << 27 << false << full << 2.625 << QMargins(0, 24, 0, 48);
    // The content starts at 80 and ends at 80 + 2194 = 2274, which is 2400 - 126. It already
    // avoids the cutout and the bottom bar, so padding it again would count them twice.
    QTest::newRow("content already clear of the bars")
        << 34 << false << QRect(0, 80, 1080, 2194) << 2.625 << QMargins();
    QTest::newRow("unit scaling") << 34 << false << full << 1.0 << QMargins(0, 80, 0, 126);
    // A scaling of zero cannot be divided by; the result is no padding.
    QTest::newRow("scaling not positive") << 34 << false << full << 0.0 << QMargins();
  }

  void safeAreaInsetsFromWindowInsets() {
    QFETCH(int, api);
    QFETCH(bool, immersive);
    QFETCH(QRect, content);
    QFETCH(double, scaling);
    QFETCH(QMargins, expected);
    android::FakeActivityPlatform platform;
    platform.windowInsets = android::WindowInsets{{0, 63, 0, 126}, {0, 63, 0, 126}, android::Insets{0, 80, 0, 0}};
    platform.contentView =
        android::ContentGeometry{content.x(), content.y(), content.width(), content.height(), 1080, 2400};
    QCOMPARE(ComputeSafeAreaInsets(platform, immersive, api, scaling), expected);
    // Without content geometry there is nothing to measure the overlap against, so every row must
    // then give empty margins.
    platform.contentView.reset();
    QCOMPARE(ComputeSafeAreaInsets(platform, immersive, api, scaling), QMargins());
  }

  void safeAreaFollowsTheActivity() {
    Activity activity;
    activity.platform->windowInsets = android::WindowInsets{{0, 24, 0, 48}, {0, 24, 0, 48}, std::nullopt};
    // The content fills its decor view, so the bars cover it by their full 24 and 48.
    activity.platform->contentView = android::ContentGeometry{0, 0, 412, 915, 412, 915};
    Make(false);
    QCOMPARE(shell_->contentsMargins(), QMargins(0, 24, 0, 48));
    // Turned to landscape with a cutout on the left: the platform says so, the shell follows.
    activity.platform->SetWindowInsets(
        android::WindowInsets{{0, 24, 0, 0}, {0, 24, 0, 0}, android::Insets{40, 0, 0, 0}},
        android::ContentGeometry{0, 0, 915, 412, 915, 412});
    QTRY_COMPARE(shell_->contentsMargins(), QMargins(40, 24, 0, 0));
    shell_->OpenSession(nullptr, "Studio");
    QCOMPARE(shell_->contentsMargins(), QMargins());
    // The shell has to go before the local activity does. cleanup() would be too late, because it
    // runs after this function has returned and the activity is destroyed.
    window_.reset();
    shell_ = nullptr;
  }

  void softKeyboardKeepsTheInputInView() {
    // A form whose input sits at the bottom of a scrolled page.
    QPointer<KitTextInput> input;
    ShellView::SetPageFactories({[&input](ShellView&) {
                                   auto* home = new HomePageBase;
                                   new QVBoxLayout(home);
                                   auto* scroll = new KitScrollArea;
                                   auto* body = new QWidget;
                                   auto* column = new QVBoxLayout(body);
                                   // The tall gap pushes the input far down the page, so it can
                                   // only come into view by scrolling.
                                   column->addSpacing(1200);
                                   input = UiKit::TextInput("Host code", 2);
                                   column->addWidget(input);
                                   scroll->setWidget(body);
                                   scroll->setWidgetResizable(true);
                                   home->layout()->addWidget(scroll);
                                   return home;
                                 },
                                 {},
                                 {},
                                 {}});
    Activity activity;
    activity.platform->softKeyboardHeight = 340;
    Make(false);
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    // Measured in window coordinates, the same ones as paneTop, and computed afresh at each call
    // because the input moves while the page scrolls.
    const auto inputBottomInWindow = [&] { return input->mapTo(window_.get(), QPoint(0, input->height())).y(); };
    startup::MainActivity::ShowSoftKeyboard(false);
    const int paneTop = window_->height() - 340;
    // Both sides are evaluated again on each try. Once the panel has shrunk, adding 340 gives back
    // its full bottom edge: in a window 900 high that it fills, 560 + 340 - 560 = 340. The + 1 is
    // there because QRect::bottom() is the last row inside.
    QTRY_COMPARE(shell_->layout()->contentsMargins().bottom(),
                 shell_->RootPanel()->geometry().bottom() + 1 + 340 - paneTop);
    QTRY_VERIFY2(inputBottomInWindow() <= paneTop, qPrintable(QString::number(inputBottomInWindow())));
    auto* viewport = shell_->Home()->findChild<KitScrollArea*>()->viewport();
    // Being above the keyboard is not enough: the input could still be cut off by the scroll area,
    // so its whole rectangle must lie inside the viewport.
    const QRect inViewport(input->mapTo(viewport, QPoint(0, 0)), input->size());
    QVERIFY2(viewport->rect().contains(inViewport), qPrintable(QString("%1,%2 %3x%4 in %5x%6")
                                                                   .arg(inViewport.x())
                                                                   .arg(inViewport.y())
                                                                   .arg(inViewport.width())
                                                                   .arg(inViewport.height())
                                                                   .arg(viewport->width())
                                                                   .arg(viewport->height())));
    startup::MainActivity::HideSoftKeyboard();
    QTRY_COMPARE(shell_->layout()->contentsMargins().bottom(), 0);
    window_.reset();
    shell_ = nullptr;
  }
};

}  // namespace brennix::app::shell

// Supplies main() with a QApplication and runs the private slots, with init() and cleanup() around
// each test and each data row. The .moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(brennix::app::shell::ShellSafeAreaTests)
#include "ShellSafeAreaTests.moc"
