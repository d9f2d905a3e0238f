/*
 * Exercises the shell view as a whole: screens, sessions, overlays, toasts, focus, top bar, links,
 * release notes and painted colours, in touch and television layouts. Before each test init()
 * installs services backed by the fixture's fields and page factories that build small recording
 * pages, then the test builds the shell with Make(). A test acts through the shell or the
 * activity's static handlers and reads the outcome from the shell, the fields or the record. Time
 * passes only when a test advances the manual clock and calls PollTimers(), whereas focus and
 * layout changes go through the event loop, hence the QTRY checks. cleanup() destroys the window
 * and clears the statics, so each test starts afresh.
 */
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ShellWindow.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/Theme.h"

using namespace brennix;
namespace brennix::app::shell {

namespace {

// What the test pages report. Prompts are kept in order, so a test can check both the latest one
// and that no further one was opened.
struct Record {
  int homeShown = 0, accountsMade = 0, accountShown = 0, sessionBacks = 0;
  QStringList prompts;
  QList<QPointer<QWidget>> homes;
};
// The pages are built by the shell, not by the test, so they find the record through this pointer.
// init() must set it before a shell is made.
Record* g_record = nullptr;

// Two buttons, one above the other, give the focus tests an opener that is not the page's first
// control and a neighbour below for the D-pad.
class TestHome : public HomePageBase {
 public:
  TestHome() {
    auto* layout = new QVBoxLayout(this);
    first = UiKit::Button(QString("First"), "primary", [] {});
    second = UiKit::Button(QString("Second"), "secondary", [] {});
    layout->addWidget(first);
    layout->addWidget(second);
  }
  void OnShown() override { ++g_record->homeShown; }
  void ShowConnectPromptFor(const QString& code) override { g_record->prompts.append(code); }
  // Joins code and message with a slash, so a test can tell from one string which of the two
  // overloads the shell called.
  void ShowConnectPromptFor(const QString& code, const QString& message) override {
    g_record->prompts.append(code + " / " + message);
  }
  KitButton* first;
  KitButton* second;
};

class TestAccount : public AccountPageBase {
 public:
  TestAccount() {
    // Counted in the constructor, apart from OnShown, to tell building the page from merely
    // showing it again.
    ++g_record->accountsMade;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UiKit::Button(QString("Sign in"), "primary", [] {}));
  }
  void OnShown() override { ++g_record->accountShown; }
};

class TestSession : public SessionPageBase {
 public:
  // Only counts. The session stays open after back, so ending it is left to the test's own
  // EndSession call.
  void HandleBack() override { ++g_record->sessionBacks; }
  QWidget* GetFocusTarget() override { return nullptr; }
  void ShowMessage(const QString&) override {}
};

// Content with a single focusable control, which makes it certain where the focus lands in an
// overlay. Pass a pointer to get hold of that button.
QWidget* OverlayContent(KitButton** button = nullptr) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* inner = UiKit::Button(QString("Inside"), "primary", [] {});
  layout->addWidget(inner);
  if (button) *button = inner;
  return content;
}

// Sum of the differences in red, green and blue, with alpha ignored: 0 for equal colours, 765
// between black and white. A limit of 60 allows, for example, just under 20 in each channel.
int Distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of the strongest ink inside `rect`: the pixel farthest from the background.
QColor InkColour(const QImage& image, const QRect& rect, QColor background) {
  // Starting at the background, with distance 0, means that a rectangle without ink returns the
  // background itself. Edge pixels of a glyph are blends, so the farthest pixel is the one nearest
  // to the true text colour.
  QColor best = background;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (Distance(pixel, background) > Distance(best, background)) best = pixel;
    }
  return best;
}

// The result is dereferenced without a check, so the key must name a colour the palette has.
QColor Palette(const QString& key) { return *theme::AppPalette::Color(key); }

}  // namespace

// The service lambdas read the fields below when they are called, so a test may change a field
// after the shell is built and the shell sees it at its next query.
class ShellTests : public QObject {
  Q_OBJECT

  ManualClock clock_;
  Record record_;
  std::unique_ptr<QWidget> window_;
  ShellView* shell_ = nullptr;
  std::vector<ReleaseEntryView> unseen_;
  QStringList marked_;
  QStringList opened_;
  QStringList gamepads_;
  std::optional<AccountProfileView> account_;

  void Make(bool tv) {
    shell_ = testing::ShowShell(window_, tv);
    QVERIFY(shell_);
  }
  // The cast holds because the home factory installed in init() makes nothing but TestHome.
  TestHome* Home() { return static_cast<TestHome*>(shell_->Home()); }
  QStringList HintLabels() {
    QStringList labels;
    for (const auto& hint : shell_->ShownHints()) labels.append(hint.Label);
    return labels;
  }

 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }

  void init() {
    record_ = Record{};
    g_record = &record_;
    unseen_.clear();
    marked_.clear();
    opened_.clear();
    gamepads_.clear();
    account_.reset();
    // The input mode is static and would otherwise carry over from a test that switched the
    // gamepad on.
    InputMode::SetGamepadActive(false);
    auto& services = ShellServices::Current();
    // Resets every service to its default first; only those assigned below are replaced.
    services = ShellServices{};
    services.clock = &clock_;
    services.unseenEntries = [this] { return unseen_; };
    services.markSeen = [this](const QString& version) { marked_.append(version); };
    services.currentVersion = [] { return QStringLiteral("2.0"); };
    services.openUri = [this](const QString& url) {
      opened_.append(url);
      return true;
    };
    services.gamepadNames = [this] { return gamepads_; };
    services.currentAccount = [this] { return account_; };
    // The slots are home, account, screen 2 and session. The third is left empty, so screen 2 gets
    // no recording page.
    ShellView::SetPageFactories(
        {[](ShellView&) { return new TestHome; },
         [](ShellView&) { return new TestAccount; },
         {},
         [](ShellView&, std::shared_ptr<client::SessionClient>, const QString&) { return new TestSession; }});
  }

  void cleanup() {
    window_.reset();
    shell_ = nullptr;
    // Widgets handed to deleteLater are destroyed now, while the record they may refer to is still
    // this test's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    startup::MainActivity::ResetStaticsForTests();
  }

  // Visiting 1, 0 and 1 again must build the account page once but call its OnShown twice.
  void screensAreMadeOnceAndMarked() {
    Make(false);
    QCOMPARE(shell_->ContentPage(), shell_->Home());
    shell_->ShowScreen(1);
    shell_->ShowScreen(0);
    shell_->ShowScreen(1);
    QCOMPARE(record_.accountsMade, 1);
    QCOMPARE(record_.accountShown, 2);
    QCOMPARE(shell_->CurrentScreen(), 1);
    // Checks the inactive buttons too, as a mark left behind on the previous tab would be just as
    // wrong as a missing one.
    for (int screen = 0; screen < 3; ++screen)
      QCOMPARE(theme::style::HasClass(shell_->NavButton(screen), "active"), screen == 1);
    QCOMPARE(shell_->PageHints(), ShellView::HintsFor(false, false));
    QTest::mouseClick(shell_->NavButton(2), Qt::LeftButton);
    QCOMPARE(shell_->CurrentScreen(), 2);
  }

  // Home has side padding and no heading, while screen 2 has the heading and no padding, so both
  // must change together on a switch.
  void televisionHeadingAndPadding() {
    Make(true);
    QCOMPARE(shell_->ContentFrame()->layout()->contentsMargins(), QMargins(36, 0, 36, 0));
    QVERIFY(shell_->PageHeading()->isHidden());
    QCOMPARE(shell_->PageHints(), ShellView::HintsFor(true, true));
    shell_->ShowScreen(2);
    QCOMPARE(shell_->ContentFrame()->layout()->contentsMargins(), QMargins());
    QVERIFY(!shell_->PageHeading()->isHidden());
    QCOMPARE(shell_->PageTitle()->text(), QString("Settings"));
    QCOMPARE(shell_->PageHints().size(), size_t(2));
    QVERIFY(shell_->HintBar() == nullptr);
  }

  void sessionsOpenAndEnd() {
    Make(false);
    // A toast and an overlay are put up first to prove that opening a session clears them.
    shell_->ShowToast("old", false);
    shell_->ShowOverlay("Prompt", OverlayContent());
    shell_->OpenSession(nullptr, "Studio");
    QVERIFY(shell_->IsSessionShown());
    QVERIFY(!shell_->IsOverlayOpen());
    QVERIFY(shell_->Toast()->isHidden());
    for (QWidget* element : shell_->NavigationElements()) QVERIFY(element->isHidden());
    QPointer<QWidget> session = shell_->ContentPage();
    // While a session is shown, a screen change is ignored and a tab switch reports that it was
    // not taken. Back is taken, but goes to the session page.
    shell_->ShowScreen(1);
    QCOMPARE(shell_->ContentPage(), session.data());
    QVERIFY(!shell_->SwitchTab(1));
    QVERIFY(shell_->HandleBack());
    QCOMPARE(record_.sessionBacks, 1);

    // The host closed it: the prompt gets the code as text, leading zero and all.
    shell_->EndSession(std::nullopt, QString("012345678"));
    QCOMPARE(shell_->ContentPage(), shell_->Home());
    QCOMPARE(record_.prompts, QStringList{"012345678"});
    QVERIFY(shell_->Toast()->isHidden());
    // The page is released through a deferred delete, so the QPointer turns null only after those
    // events have been sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(session.isNull());

    shell_->OpenSession(nullptr, "Studio");
    // A message without a code becomes an error toast; the prompt count staying at 1 shows that no
    // prompt was opened as well.
    shell_->EndSession(QString("Connection lost"), std::nullopt);
    QVERIFY(!shell_->Toast()->isHidden());
    QVERIFY(shell_->IsToastError());
    QCOMPARE(shell_->ToastText()->text(), QString("Connection lost"));
    QCOMPARE(record_.prompts.size(), 1);

    // The client closed by itself: its error detail goes to the prompt, not a toast.
    shell_->OpenSession(nullptr, "Studio");
    // Puts away any earlier toast, so that the check below can only catch one raised by this
    // ending.
    shell_->Toast()->hide();
    shell_->EndSession(QString("The host stopped answering"), QString("012345678"));
    QCOMPARE(record_.prompts.last(), QString("012345678 / The host stopped answering"));
    QVERIFY(shell_->Toast()->isHidden());
  }

  // What was held for after a session reaches the user however the session
  // ends: alone, with the session's error, or in the prompt that covers toasts.
  // It is shown once.
  void aToastHeldForAfterTheSessionIsShownWhenItEnds_data() {
    // Message and code tell null from empty, because null stands for an absent argument. Toast and
    // prompt are plain expectations, where empty means that nothing is shown.
    QTest::addColumn<QString>("message");  // null: none
    QTest::addColumn<QString>("code");     // null: the user ended it
    QTest::addColumn<QString>("toast");    // empty: none shown
    QTest::addColumn<QString>("prompt");   // empty: none opened
    QTest::newRow("ended by the user") << QString() << QString() << "Could not remember"
                                       << "";
    QTest::newRow("lost") << QString("Connection lost") << QString() << "Connection lost\nCould not remember"
                          << "";
    QTest::newRow("host closed it") << QString() << QString("012345678") << ""
                                    << "012345678 / Could not remember";
  }
  void aToastHeldForAfterTheSessionIsShownWhenItEnds() {
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, toast);
    QFETCH(QString, prompt);
    Make(false);
    shell_->ShowToastAfterSession("Could not remember", true);
    shell_->OpenSession(nullptr, "Studio");
    QVERIFY(shell_->Toast()->isHidden());
    // A null string becomes nullopt. Passing an empty string instead would count as a given
    // message or code.
    shell_->EndSession(message.isNull() ? std::nullopt : std::optional<QString>(message),
                       code.isNull() ? std::nullopt : std::optional<QString>(code));
    QCOMPARE(!shell_->Toast()->isHidden(), !toast.isEmpty());
    if (!toast.isEmpty()) {
      QCOMPARE(shell_->ToastText()->text(), toast);
      QVERIFY(shell_->IsToastError());
    }
    // With no prompt recorded this compares a null string with an empty one, which QString treats
    // as equal.
    QCOMPARE(record_.prompts.isEmpty() ? QString() : record_.prompts.last(), prompt);
    shell_->Toast()->hide();
    // A second session, ended without message or code, would show the held text again if the first
    // ending had not used it up.
    shell_->OpenSession(nullptr, "Studio");
    shell_->EndSession(std::nullopt, std::nullopt);
    QVERIFY(shell_->Toast()->isHidden());
  }

  void overlaysCloseByScrimButtonAndBack() {
    Make(false);
    shell_->ShowScreen(1);
    const auto pageHints = shell_->ShownHints();
    // The markup in the title must appear literally, which the plain text format below ensures.
    shell_->ShowOverlay("<b>Title</b>", OverlayContent());
    QVERIFY(shell_->IsOverlayOpen());
    QCOMPARE(shell_->OverlayTitle()->textFormat(), Qt::PlainText);
    QCOMPARE(HintLabels(), (QStringList{"Confirm", ShellView::CloseTooltip}));
    // Only the shown hints change under an overlay. The page's own hints stay stored, so they can
    // return when it closes.
    QCOMPARE(shell_->PageHints(), pageHints);
    // The point near the corner hits the scrim itself and not the card lying over it.
    QTest::mouseClick(shell_->OverlayPanel()->findChild<QWidget*>("scrim"), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!shell_->IsOverlayOpen());
    QCOMPARE(shell_->ShownHints(), pageHints);

    shell_->ShowOverlay("Again", OverlayContent());
    QTest::mouseClick(shell_->OverlayPanel()->findChild<QWidget*>("overlayClose"), Qt::LeftButton);
    QVERIFY(!shell_->IsOverlayOpen());

    shell_->ShowOverlay("Back", OverlayContent());
    QVERIFY(shell_->HandleBack());
    QVERIFY(!shell_->IsOverlayOpen());
    QCOMPARE(shell_->CurrentScreen(), 1);
    // Back undoes one layer per call: overlay first, then from screen 1 to home. At home it
    // returns false, so the caller knows that the shell did not use it.
    QVERIFY(shell_->HandleBack());
    QCOMPARE(shell_->CurrentScreen(), 0);
    QVERIFY(!shell_->HandleBack());
  }

  // The second button is the opener on purpose. Had the shell merely focused the page's first
  // control on closing, the last check would fail.
  void overlayFocusReturnsToOpener() {
    Make(true);
    QTRY_VERIFY(Home()->first->hasFocus());
    Home()->second->setFocus();
    QTRY_VERIFY(Home()->second->hasFocus());
    KitButton* inside = nullptr;
    shell_->ShowOverlay("One", OverlayContent(&inside));
    QTRY_VERIFY(inside->hasFocus());
    // A second overlay over the first: closing goes back to the original opener.
    KitButton* insideSecond = nullptr;
    // By now the focus is inside the first overlay. Taking that button as the new opener would
    // send the focus back into content that is no longer shown.
    shell_->ShowOverlay("Two", OverlayContent(&insideSecond));
    QTRY_VERIFY(insideSecond->hasFocus());
    shell_->CloseOverlay();
    QTRY_VERIFY(Home()->second->hasFocus());
  }

  void touchOverlayLeavesFocusAlone() {
    Make(false);
    Home()->second->setFocus();
    QTRY_VERIFY(Home()->second->hasFocus());
    KitButton* inside = nullptr;
    shell_->ShowOverlay("One", OverlayContent(&inside));
    // Lets a focus move that might have been posted run first; otherwise checking that nothing
    // moved would prove nothing.
    QCoreApplication::processEvents();
    QVERIFY(Home()->second->hasFocus());
    // With the focus inside the overlay at closing time, touch must not carry it back to the
    // opener, unlike television.
    inside->setFocus();
    shell_->CloseOverlay();
    QCoreApplication::processEvents();
    QVERIFY(!Home()->second->hasFocus());
  }

  void focusPostToGoneTargetIsDropped_data() {
    QTest::addColumn<QString>("gone");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("moved to another window") << "moved";
  }

  // Closing an overlay only posts the focus move, so the opener can be deleted or moved to another
  // window before it runs. The QPointer shows which of the two happened.
  void focusPostToGoneTargetIsDropped() {
    QFETCH(QString, gone);
    Make(true);
    QPointer<KitButton> opener = Home()->second;
    opener->setFocus();
    QTRY_VERIFY(opener->hasFocus());
    KitButton* inside = nullptr;
    shell_->ShowOverlay("One", OverlayContent(&inside));
    QTRY_VERIFY(inside->hasFocus());
    // Another window, active, with the focus on its own input.
    QWidget elsewhere;
    // The layout adopts what is added to it, so adding the opener later moves it out of the
    // shell's window into this one.
    auto* column = new QVBoxLayout(&elsewhere);
    auto* there = new KitTextInput;
    column->addWidget(there);
    if (gone == "moved") {
      elsewhere.show();
      elsewhere.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
      there->setFocus();
      QTRY_VERIFY(there->hasFocus());
    }
    shell_->CloseOverlay();  // posts the move back to the opener
    // The opener leaves before the move runs.
    if (gone == "deleted") delete opener.data();
    else column->addWidget(opener);
    QCoreApplication::processEvents();
    // After the deletion both pointers may be null and compare equal, so the second half lets that
    // case through.
    QVERIFY(window_->focusWidget() != opener.data() || !opener);
    if (opener) {
      QVERIFY(!opener->hasFocus());
      // A window remembers its focus widget even while inactive. This catches a setFocus call that
      // hasFocus() alone would miss.
      QVERIFY2(opener->window()->focusWidget() != opener, "the gone opener was focused");
    }
  }

  // A plain toast lasts 3500 ms and an error 6000 ms. Both are checked one millisecond before the
  // end and exactly at it.
  void toastTimesOnTheClock() {
    Make(false);
    shell_->ShowToast("Saved", false);
    QVERIFY(!shell_->Toast()->isHidden());
    clock_.Advance(3499);
    shell_->PollTimers();
    QVERIFY(!shell_->Toast()->isHidden());
    clock_.Advance(1);
    shell_->PollTimers();
    QVERIFY(shell_->Toast()->isHidden());

    shell_->ShowToast("Failed", true);
    clock_.Advance(5000);
    // The error is 5000 ms old when it is replaced. After 3000 more its own 6000 would be over,
    // yet the new toast stays, and goes at 3500 of its own time.
    shell_->ShowToast("Second", false);  // replaces text and colour, runs its own time
    QCOMPARE(shell_->ToastText()->text(), QString("Second"));
    QVERIFY(!shell_->IsToastError());
    clock_.Advance(3000);
    shell_->PollTimers();
    QVERIFY(!shell_->Toast()->isHidden());
    clock_.Advance(500);
    shell_->PollTimers();
    QVERIFY(shell_->Toast()->isHidden());

    shell_->ShowToast("Failed", true);
    clock_.Advance(5999);
    shell_->PollTimers();
    QVERIFY(!shell_->Toast()->isHidden());
    clock_.Advance(1);
    shell_->PollTimers();
    QVERIFY(shell_->Toast()->isHidden());
  }

  void touchToastStaysAboveTheNavigation() {
    Make(false);
    shell_->ShowToast("Could not reach the server: connection refused.", true);
    QWidget* navigation = shell_->NavigationElements().front();
    // Distance from the toast's bottom to the navigation's top in window coordinates, since the
    // two need not share a parent. It is negative when they overlap.
    const auto gap = [&] {
      const int toastBottom = shell_->Toast()->mapTo(window_.get(), QPoint(0, shell_->Toast()->height())).y();
      return navigation->mapTo(window_.get(), QPoint(0, 0)).y() - toastBottom;
    };
    QTRY_VERIFY2(gap() >= 8, qPrintable(QString::number(gap())));
    InputMode::SetGamepadActive(true);  // the hint bar joins the navigation
    QTRY_VERIFY(!shell_->HintBar()->isHidden());
    // The hint bar takes up space at the navigation, so a toast already on show has to move with
    // it and keep the 8 units.
    QTRY_VERIFY2(gap() >= 8, qPrintable(QString::number(gap())));
  }

  void activitySlotsRouteBackShoulderAndDpad() {
    Make(false);
    // Calls the handlers as the activity would, instead of going through the shell's methods, so a
    // slot left unset or wired to the wrong action shows up here.
    auto back = startup::MainActivity::BackHandler.Get();
    auto shoulder = startup::MainActivity::ShoulderButtonHandler.Get();
    auto dpad = startup::MainActivity::DpadNavigationHandler.Get();
    QVERIFY(back && shoulder && dpad);
    QVERIFY(!back());
    // The shoulder buttons wrap round: -1 from screen 0 leads to 2, +1 from 2 back to 0.
    QVERIFY(shoulder(-1));
    QCOMPARE(shell_->CurrentScreen(), 2);
    QVERIFY(shoulder(+1));
    QCOMPARE(shell_->CurrentScreen(), 0);
    QVERIFY(shoulder(+1));
    QCOMPARE(shell_->CurrentScreen(), 1);
    QVERIFY(back());
    QCOMPARE(shell_->CurrentScreen(), 0);

    KitButton* inside = nullptr;
    Home()->first->setFocus();
    QTRY_VERIFY(Home()->first->hasFocus());
    shell_->ShowOverlay("One", OverlayContent(&inside));
    // Switching tabs is refused under an overlay, as the page would change unseen behind it.
    QVERIFY(!shoulder(1));
    QVERIFY(dpad());  // focus was outside the overlay: moved in
    QVERIFY(inside->hasFocus());
    // False means that the handler moved nothing and the key is left to ordinary navigation.
    QVERIFY(!dpad());  // already inside
    shell_->CloseOverlay();

    // D-pad arrows that no control takes reach the shell and move geometrically.
    Home()->first->setFocus();
    QTRY_VERIFY(Home()->first->hasFocus());
    QTest::keyClick(Home()->first, Qt::Key_Down);
    QVERIFY(Home()->second->hasFocus());
  }

  void detachLeavesNewerSlotOwner() {
    Make(false);
    // Stands for a newer owner that took the slot after this shell. Destroying the shell must
    // clear the shoulder slot it still owns but leave this one.
    startup::MainActivity::BackHandler.Set([] { return true; });
    window_.reset();
    shell_ = nullptr;
    QVERIFY(startup::MainActivity::BackHandler.IsSet());
    QVERIFY(!startup::MainActivity::ShoulderButtonHandler.IsSet());
  }

  // Unforced refreshes need 20,000 ms since the last one: 19,999 is too early, one more is enough.
  // A forced one goes through at once.
  void refreshThrottle() {
    Make(false);
    QCOMPARE(shell_->RefreshCount(), 1);  // forced by the constructor
    shell_->RefreshIfDue(false);
    clock_.Advance(19'999);
    shell_->RefreshIfDue(false);
    QCOMPARE(shell_->RefreshCount(), 1);
    clock_.Advance(1);
    shell_->RefreshIfDue(false);
    QCOMPARE(shell_->RefreshCount(), 2);
    shell_->RefreshIfDue(true);
    QCOMPARE(shell_->RefreshCount(), 3);
    clock_.Advance(20'000);
    startup::MainActivity::Resumed.Raise();
    QTRY_COMPARE(shell_->RefreshCount(), 4);
    // The interval has passed again, so only the open session can be what holds the refresh back
    // on resume.
    clock_.Advance(20'000);
    shell_->OpenSession(nullptr, "Studio");
    startup::MainActivity::Resumed.Raise();
    QCoreApplication::processEvents();
    QCOMPARE(shell_->RefreshCount(), 4);
  }

  // The notes open 1500 ms after the start, and opening them records the version as seen.
  void whatsNewAfterAnUpdate() {
    unseen_ = {{"2.0", "2.0", {{"New", std::nullopt}}}};
    Make(false);
    clock_.Advance(1499);
    shell_->PollTimers();
    QVERIFY(!shell_->IsOverlayOpen());
    clock_.Advance(1);
    shell_->PollTimers();
    QVERIFY(shell_->IsOverlayOpen());
    QCOMPARE(marked_, QStringList{"2.0"});
  }

  void whatsNewWaitsWhileBusy() {
    unseen_ = {{"2.0", "2.0", {{"New", std::nullopt}}}};
    Make(false);
    shell_->ShowOverlay("Busy", OverlayContent());
    clock_.Advance(1500);
    shell_->PollTimers();
    // Another overlay is open when the time comes. The version must stay unmarked, or the user
    // would never be shown the notes.
    QVERIFY(marked_.isEmpty());
    QCOMPARE(shell_->OverlayTitle()->text(), QString("Busy"));
  }

  void rebuildReleasesOldPages() {
    Make(false);
    shell_->ShowScreen(1);
    // QPointers turn null when their widgets are destroyed, which proves that the rebuild leaves
    // no old page alive.
    QPointer<QWidget> oldHome = shell_->Home();
    QPointer<QWidget> oldAccount = shell_->Account();
    shell_->RebuildShell();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(oldHome.isNull());
    QVERIFY(oldAccount.isNull());
    QCOMPARE(shell_->CurrentScreen(), 2);
    QVERIFY(!shell_->Toast()->isHidden());
    QVERIFY(!shell_->IsToastError());
    shell_->ShowScreen(1);
    // The rebuilt shell has to make its own account page on the first visit, so the count goes
    // from 1 to 2.
    QCOMPARE(record_.accountsMade, 2);
  }

  void statusLineAndProfileChip() {
    gamepads_ = {"pad"};
    account_ = AccountProfileView{"Mara Lindqvist", "mara@example.net"};
    Make(true);
    // Setting reachability also rereads the gamepad names. The wording for one pad is a text of
    // its own, while three are written as a number with a suffix.
    shell_->SetServiceReachable(true);
    QCOMPARE(shell_->StatusLineText()->text(),
             ShellView::OneGamepadText + ShellView::StatusSeparator + "connect.brennix.net");
    QCOMPARE(*shell_->StatusPill()->Background(), UiKit::Brush(theme::AppPalette::OnlineTintBrush));
    gamepads_ = {"a", "b", "c"};
    shell_->SetServiceReachable(false);
    QCOMPARE(shell_->StatusLineText()->text(), "3" + ShellView::GamepadsSuffix + ShellView::StatusSeparator +
                                                   ShellView::UnreachablePrefix + "connect.brennix.net");
    QCOMPARE(*shell_->StatusDot()->Background(), UiKit::Brush(theme::AppPalette::WarningBrush));
    QCOMPARE(shell_->StatusLineText()->palette().color(QPalette::WindowText),
             *theme::AppPalette::Color(theme::AppPalette::WarningBrush));
    QCOMPARE(*shell_->StatusPill()->Background(), UiKit::Brush(theme::AppPalette::SurfaceBrush));

    auto* chip = shell_->ProfileChipHost()->findChild<KitButton*>("profileChip");
    QVERIFY(chip);
    // The chip shows the initials of both names, but only the first name in full.
    QVERIFY(chip->ContentText().contains("ML"));
    QVERIFY(chip->ContentText().contains("Mara"));
    QTest::mouseClick(chip, Qt::LeftButton);
    QCOMPARE(shell_->CurrentScreen(), 1);
    account_.reset();
    // Changing the screen reads the account again, and without one the chip is gone from its host.
    shell_->ShowScreen(0);
    QVERIFY(!shell_->ProfileChipHost()->findChild<KitButton*>("profileChip"));
  }

  void topBarGivesUpClockThenChipThenName() {
    account_ = AccountProfileView{"Mara", "m@example.net"};
    Make(true);
    shell_->ShowScreen(0);
    QWidget* bar = shell_->TopBar();
    bar->resize(2000, bar->height());
    // isVisibleTo(bar) asks whether the item would show with the bar, so the bar's own visibility
    // plays no part.
    QTRY_VERIFY(shell_->ClockText()->isVisibleTo(bar));
    bar->resize(560, bar->height());
    QTRY_VERIFY(!shell_->ClockText()->isVisibleTo(bar));
    bar->resize(420, bar->height());
    QTRY_VERIFY(!shell_->BrandName()->isVisibleTo(bar));
    QVERIFY(!shell_->ProfileChipHost()->isVisibleTo(bar));
    // Widening the bar again must bring the clock back: what is given up is hidden, not removed.
    bar->resize(2000, bar->height());
    QTRY_VERIFY(shell_->ClockText()->isVisibleTo(bar));
  }

  void keyboardAndLinks() {
    Make(false);
    // Taken before the keyboard opens, as the panel shrinks afterwards. A pane starting 300 above
    // this edge must give a bottom margin of 300.
    const int bottom = shell_->RootPanel()->geometry().bottom() + 1;
    shell_->HandleKeyboardPane(true, bottom - 300);
    QCOMPARE(shell_->layout()->contentsMargins().bottom(), 300);
    shell_->HandleKeyboardPane(false, std::nullopt);
    QCOMPARE(shell_->layout()->contentsMargins().bottom(), 0);

    QVERIFY(shell_->TryOpenExternalLink("https://example.net/account"));
    QVERIFY(!shell_->TryOpenExternalLink("ftp://example.net/file"));
    QVERIFY(!shell_->TryOpenExternalLink("javascript:alert(1)"));
    QVERIFY(!shell_->TryOpenExternalLink("not a link"));
    QVERIFY(shell_->TryOpenExternalLink("HTTPS://example.net/upper"));  // schemes ignore case
    // Refused links must not reach the opener at all, so exactly the two accepted ones are listed,
    // with their spelling unchanged.
    QCOMPARE(opened_, (QStringList{"https://example.net/account", "HTTPS://example.net/upper"}));
    QVERIFY(shell_->OpenExternalLink("http://example.net").result());
  }

  void gamepadChromeOnTouch() {
    Make(false);
    QVERIFY(shell_->HintBar()->isHidden());
    InputMode::SetGamepadActive(true);
    QTRY_VERIFY(!shell_->HintBar()->isHidden());
    QVERIFY(theme::style::HasClass(shell_, "gamepad"));
    shell_->OpenSession(nullptr, "Studio");
    QVERIFY(shell_->HintBar()->isHidden());
    shell_->EndSession(std::nullopt, std::nullopt);
    // The gamepad is still active after the session, so the hint bar returns without any new
    // input.
    QVERIFY(!shell_->HintBar()->isHidden());
    InputMode::SetGamepadActive(false);
    QTRY_VERIFY(shell_->HintBar()->isHidden());
    QVERIFY(!theme::style::HasClass(shell_, "gamepad"));
  }

  void releaseNotesOnRequest() {
    int asked = 0;
    ShellServices::Current().latestEntries = [&asked](int count) {
      asked = count;
      return std::vector<ReleaseEntryView>{};
    };
    Make(false);
    shell_->ShowReleaseNotes(true);
    QCOMPARE(asked, 20);
    QVERIFY(shell_->IsOverlayOpen());  // shown even when empty
    // Notes opened on request do not count as the notice after an update, so no version is marked
    // as seen.
    QVERIFY(marked_.isEmpty());
  }

  void televisionReleaseNotesOpenAtTheirFirstLine() {
    std::vector<ReleaseEntryView> notes;
    // Four versions with two lines each make the list taller than the card; the check on the
    // scroll range below confirms it.
    for (int i = 0; i < 4; ++i)
      notes.push_back({QString("1.%1").arg(i),
                       QString("Version 1.%1").arg(i),
                       {{"Hosts from your account now show whether they are online.", std::nullopt},
                        {"Television layout: the shoulder buttons switch screens.", QString("tv")}}});
    ShellServices::Current().latestEntries = [notes](int) { return notes; };
    Make(true);
    shell_->ShowReleaseNotes(true);
    // The last button in the content sits below the notes. Scrolling to the focused control, as
    // scroll areas often do, would hide the first line, which is what this test rules out.
    auto* close = shell_->OverlayContent()->findChildren<KitButton*>().last();
    QTRY_VERIFY(close->hasFocus());  // the one control: the focus goes to it
    QCoreApplication::processEvents();
    auto* scroll = shell_->OverlayPanel()->findChild<KitScrollArea*>();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);  // more than the card shows
    KitLabel* first = shell_->OverlayContent()->findChild<KitLabel*>();
    QCOMPARE(first->text(), ReleaseNotesView::VersionLead + ShellServices::PackageVersionName());
    QVERIFY2(first->mapTo(scroll->viewport(), QPoint(0, 0)).y() >= 0,
             qPrintable(QString::number(scroll->verticalScrollBar()->value())));
    // D-pad down, with nothing further to focus, reads on.
    QTest::keyClick(close, Qt::Key_Down);
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
    QVERIFY(close->hasFocus());  // the focus stays in the overlay
  }

  void releaseNotesShowTheAppVersion() {
    const QString version = ShellServices{}.appVersion();
    QVERIFY(!version.isEmpty());
    QCOMPARE(version, ShellServices::PackageVersionName());
    Make(false);
    shell_->ShowReleaseNotes(true);
    QStringList texts;
    // Searches all labels instead of a fixed position, so other lines may be added to the notes
    // without breaking this.
    for (auto* label : shell_->OverlayContent()->findChildren<KitLabel*>()) texts << label->text();
    QVERIFY2(texts.contains(ReleaseNotesView::VersionLead + version), qPrintable(texts.join(" | ")));
  }

  void activityInputHooksSwitchTheInputMode() {
    Make(false);
    android::KeyEvent pad;
    pad.source = android::Source::Gamepad;
    pad.keyCode = android::Keycode::DpadDown;
    // The hook returns true for a pad key and switches the mode by itself. A touch switches back,
    // and the ordinary key below, whose source is left at its default, changes nothing.
    QVERIFY(startup::MainActivity::InputModeKeyHook.Get()(pad));
    QTRY_VERIFY(!shell_->HintBar()->isHidden());
    startup::MainActivity::InputModeTouchHook.Get()();
    QTRY_VERIFY(shell_->HintBar()->isHidden());
    android::KeyEvent keyboard;
    keyboard.keyCode = android::Keycode::A;
    QVERIFY(!startup::MainActivity::InputModeKeyHook.Get()(keyboard));
    QVERIFY(!InputMode::IsGamepadActive());
  }

  void touchTabLabelsShowWhichScreenIsActive() {
    Make(false);
    shell_->ShowScreen(1);
    QCoreApplication::processEvents();
    // Grabs the painted window, because a style class can be set correctly while the label is
    // still drawn in the wrong colour.
    const QImage image = window_->grab().toImage();
    for (int screen = 0; screen < 3; ++screen) {
      KitLabel* label = shell_->NavButton(screen)->findChild<KitLabel*>();
      QVERIFY(label);
      const QRect rect(label->mapTo(window_.get(), QPoint(0, 0)), label->size());
      const QColor ink = InkColour(image, rect, Palette(theme::AppPalette::CardBrush));
      const QColor expected =
          Palette(screen == 1 ? theme::AppPalette::FocusRingBrush : theme::AppPalette::TextSecondaryBrush);
      // Thin strokes are blended with the background, so an exact match is not required. The
      // second condition keeps a label in the primary text colour from passing as close enough.
      QVERIFY2(Distance(ink, expected) < 60 &&
                   Distance(ink, expected) < Distance(ink, Palette(theme::AppPalette::TextPrimaryBrush)),
               qPrintable(QString("screen %1: ink %2, expected %3").arg(screen).arg(ink.name(), expected.name())));
    }
  }

  void focusedTelevisionNavButtonDrawsWhiteBorder_data() {
    QTest::addColumn<bool>("profileChip");
    QTest::newRow("last navigation pill") << false;
    QTest::newRow("profile chip") << true;
  }

  void focusedTelevisionNavButtonDrawsWhiteBorder() {
    QFETCH(bool, profileChip);
    account_ = AccountProfileView{"Mara Lindqvist", "mara@example.net"};
    Make(true);
    // Its focus scale grows the pill right and down, beyond its own bounds.
    QWidget* nav = profileChip ? shell_->ProfileChipHost()->findChild<KitButton*>("profileChip") : shell_->NavButton(2);
    QVERIFY(nav);
    nav->setFocus();
    QTRY_VERIFY(nav->hasFocus());
    QTRY_COMPARE(theme::CurrentFocusScale(nav), 1.04);
    const QRect rest(nav->mapTo(window_.get(), QPoint(0, 0)), nav->size());
    // These are the edges after scaling: a pill 100 wide starting at 10 ends at 10 + 104 = 114, so
    // its last column is 113.
    const int right = rest.left() + qRound(rest.width() * 1.04), bottom = rest.top() + qRound(rest.height() * 1.04);
    // The whole ring as the window shows it, so that clipping by a parent counts.
    const auto whiteNear = [this](int x, int y) {
      // Looking at 3 by 3 pixels absorbs rounding of the scaled edge by one pixel. With right at
      // 114, a call for right - 2 covers columns 111 to 113.
      const QImage image = window_->grab(QRect(x - 1, y - 1, 3, 3)).toImage();
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
          if (Distance(image.pixelColor(dx, dy), Qt::white) < 60) return true;
      return false;
    };
    // Taken from the scaled size, so the samples lie in the middle of each side, away from rounded
    // corners.
    const int midX = (rest.left() + right) / 2, midY = (rest.top() + bottom) / 2;
    // Waits out the 140 ms focus transition; the ring's top, bottom and right end.
    QTRY_VERIFY2(whiteNear(midX, rest.top()) && whiteNear(midX, bottom - 1) && whiteNear(right - 2, midY),
                 "the focus ring is not whole");
  }
};

}  // namespace brennix::app::shell

QTEST_MAIN(brennix::app::shell::ShellTests)
#include "ShellTests.moc"
