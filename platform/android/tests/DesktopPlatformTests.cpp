// The desktop activity platform on real widgets (offscreen): Qt input reaches the
// activity as Android events, and what the activity leaves to the framework
// reaches the focused widget once.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "brennix/android/DesktopActivityPlatform.h"
#include "brennix/android/InputDevices.h"
#include "brennix/android/SdlGamepadSource.h"

using namespace brennix::android;

namespace {

// Plays the activity: it records what the platform reports, lets onKey decide on keys and hands
// touches back to the platform's base handling. Both platform and onKey must be set before the
// first event, since an empty std::function throws when called and platform is used unchecked.
class Callbacks final : public ActivityCallbacks {
 public:
  DesktopActivityPlatform* platform = nullptr;
  std::vector<KeyEvent> keys;
  int touches = 0;
  int resumes = 0;
  std::vector<std::pair<int, std::vector<int>>> permissionResults;
  // What to do with a key: consume it, hand it to the base as is, or remap it.
  std::function<bool(const KeyEvent&)> onKey;

  bool DispatchKey(const KeyEvent& e) override {
    // Stored before onKey decides, so consumed and remapped keys are listed too, with the code
    // they arrived with.
    keys.push_back(e);
    return onKey(e);
  }
  bool DispatchTouch(const MotionEvent& e) override {
    ++touches;
    return platform->BaseDispatchTouchEvent(e);
  }
  bool DispatchGenericMotion(const MotionEvent&) override { return false; }
  void WindowFocusChanged(bool) override {}
  void Resumed() override { ++resumes; }
  // The permission names are dropped; tests match an answer to its request by the code.
  void PermissionsResult(int code, const QStringList&, const std::vector<int>& grants) override {
    permissionResults.emplace_back(code, grants);
  }
  int insetChanges = 0;
  std::vector<std::pair<bool, int>> keyboard;
  void WindowInsetsChanged() override { ++insetChanges; }
  void SoftKeyboardChanged(bool visible, int height) override { keyboard.emplace_back(visible, height); }
};

// Records keys and, unless told to accept, ignores them (so they propagate).
class KeySink : public QWidget {
 public:
  using QWidget::QWidget;
  QList<int> pressed;
  bool accept = true;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    pressed << e->key();
    // An ignored key event goes on to the parent widget, which is how a key pressed in inner_ can
    // reach outer_.
    e->setAccepted(accept);
  }
};

}  // namespace

class DesktopPlatformTests : public QObject {
  Q_OBJECT
  std::unique_ptr<QMainWindow> window_;
  std::unique_ptr<DesktopActivityPlatform> platform_;
  // Declared after platform_, so it would be destroyed first while the platform still had its
  // address; cleanup() drops the platform before that can happen.
  Callbacks callbacks_;
  // The three widgets belong to the window through Qt's parent chain, so these pointers dangle
  // from cleanup() until the next init().
  QLineEdit* edit_ = nullptr;
  KeySink* outer_ = nullptr;
  KeySink* inner_ = nullptr;

 private slots:
  void init() {
    window_ = std::make_unique<QMainWindow>();
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    edit_ = new QLineEdit;
    outer_ = new KeySink;
    inner_ = new KeySink(outer_);
    inner_->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(edit_);
    layout->addWidget(outer_);
    window_->setCentralWidget(central);
    platform_ = std::make_unique<DesktopActivityPlatform>(window_.get());
    // The assignment wipes the records of the previous test, and platform and onKey with them, so
    // both are set again before the platform gets the callbacks. By default each key goes on to
    // the base handling.
    callbacks_ = Callbacks{};
    callbacks_.platform = platform_.get();
    callbacks_.onKey = [this](const KeyEvent& e) { return platform_->BaseDispatchKeyEvent(e); };
    platform_->SetCallbacks(&callbacks_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    // The platform was built on a raw pointer to the window, so it goes first.
    platform_.reset();
    window_.reset();
  }

  void typingReachesTheFocusedInput() {
    edit_->setFocus();
    QTest::keyClicks(edit_, "ab");
    QCOMPARE(edit_->text(), QStringLiteral("ab"));
    QCOMPARE(callbacks_.keys.size(), std::size_t(4));  // down and up of each
    QCOMPARE(callbacks_.keys[0].keyCode, Keycode::A);
    QCOMPARE(callbacks_.keys[1].action, KeyEvent::ActionUp);
  }

  void consumedKeysStopAndEscapeIsBack() {
    edit_->setFocus();
    // Letter codes run on from Keycode::A, so A + 23 is X. Consuming it keeps "x" out of the
    // field, while Y goes through the base and is typed; Escape arrives as BACK and ends here.
    callbacks_.onKey = [this](const KeyEvent& e) {
      if (e.keyCode == Keycode::Back || e.keyCode == Keycode::A + 23) return true;
      return platform_->BaseDispatchKeyEvent(e);
    };
    QTest::keyClick(edit_, Qt::Key_X);
    QTest::keyClick(edit_, Qt::Key_Y);
    QTest::keyClick(edit_, Qt::Key_Escape);
    QCOMPARE(edit_->text(), QStringLiteral("y"));
    QCOMPARE(callbacks_.keys.back().keyCode, Keycode::Back);
  }

  // A widget that takes Escape as a key gets the keyboard's Escape (and Qt's key);
  // elsewhere Escape stays BACK.
  void escapeIsAKeyWhereAWidgetTakesIt() {
    callbacks_.onKey = [this](const KeyEvent& e) {
      // Only BACK is consumed. An Escape that stays a key goes on to the base, which is what lets
      // inner_ record it.
      return e.keyCode == Keycode::Back || platform_->BaseDispatchKeyEvent(e);
    };
    inner_->setProperty(KeyEventTranslator::EscapeIsKeyProperty, true);
    inner_->setFocus();
    QTest::keyClick(inner_, Qt::Key_Escape);
    QCOMPARE(callbacks_.keys.front().keyCode, Keycode::Escape);
    QCOMPARE(inner_->pressed, QList<int>({Qt::Key_Escape}));
    callbacks_.keys.clear();
    edit_->setFocus();
    QTest::keyClick(edit_, Qt::Key_Escape);
    QCOMPARE(callbacks_.keys.front().keyCode, Keycode::Back);
    // Still the one press from before: the second Escape went to the line edit as BACK and was
    // consumed.
    QCOMPARE(inner_->pressed.size(), 1);
  }

  void autoRepeatPairsBecomeRepeatCounts() {
    edit_->setFocus();
    QTest::keyPress(edit_, Qt::Key_Z);
    QTest::sendKeyEvent(QTest::KeyAction::Release, edit_, Qt::Key_Z, QString("z"), Qt::NoModifier);
    // The last argument flags auto-repeat. The events are built by hand to set it, in the order of
    // a held key: a release, then a press.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "z", true);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z", true);
    QTest::keyPress(edit_, Qt::Key_Z);
    QApplication::sendEvent(edit_, &release);
    QApplication::sendEvent(edit_, &repeat);
    std::vector<int> repeats;
    // An up is written as -1 to tell it from a first down, which is 0. The first press and release
    // give 0, -1; the second press gives 0, the flagged release adds nothing, and the flagged
    // press gives 1.
    for (const auto& e : callbacks_.keys) repeats.push_back(e.action == KeyEvent::ActionUp ? -1 : e.repeatCount);
    QCOMPARE(repeats, (std::vector<int>{0, -1, 0, 1}));
  }

  void remappedKeysGoToTheFocusedWidget() {
    inner_->setFocus();
    callbacks_.onKey = [this](const KeyEvent& e) {
      // A + 1 is B. The base gets a copy with the new code, and returning true stops the B itself,
      // so the widget sees only the replacement, as Qt's Select key.
      if (e.keyCode == Keycode::A + 1) platform_->BaseDispatchKeyEvent(e.WithKeyCode(Keycode::DpadCenter));
      return true;
    };
    QTest::keyClick(inner_, Qt::Key_B);
    QCOMPARE(inner_->pressed, QList<int>{Qt::Key_Select});
    // Down and up of B; routing the replacements as well would make it 4.
    QCOMPARE(callbacks_.keys.size(), std::size_t(2));  // the synthetic key is not routed again
  }

  void anIgnoredKeyIsRoutedOnceWhileItPropagates() {
    inner_->setFocus();
    inner_->accept = false;
    QTest::keyPress(inner_, Qt::Key_Left);
    // inner_ ignores the press, so Qt offers it to outer_, which accepts it and ends the walk. Two
    // widgets saw the key, yet the activity was told once.
    QCOMPARE(inner_->pressed, QList<int>{Qt::Key_Left});
    QCOMPARE(outer_->pressed, QList<int>{Qt::Key_Left});
    QCOMPARE(callbacks_.keys.size(), std::size_t(1));
    QCOMPARE(callbacks_.keys[0].keyCode, Keycode::DpadLeft);
  }

  void touchDownIsReportedAndDelivered() {
    QSignalSpy edited(edit_, &QLineEdit::cursorPositionChanged);
    QTest::mouseClick(edit_, Qt::LeftButton);
    // A click is a press and a release, but only one touch is counted.
    QCOMPARE(callbacks_.touches, 1);
    QVERIFY(edit_->hasFocus());
  }

  void windowServices() {
    platform_->HideSystemBars();
    // Read back without waiting, so both calls must have changed the window state by the time they
    // return.
    QVERIFY(window_->windowState() & Qt::WindowFullScreen);
    platform_->ShowSystemBars();
    QVERIFY(!(window_->windowState() & Qt::WindowFullScreen));
    platform_->ShowToast("<b>plain</b>");
    // Found by object name among the window's children, so the toast must keep both that name and
    // the window as an ancestor.
    auto* toast = window_->findChild<QLabel*>("platformToast");
    QVERIFY(toast);
    // With plain text the tags show as typed instead of turning the word bold.
    QCOMPARE(toast->textFormat(), Qt::PlainText);
    QVERIFY(platform_->HasDisplay());
    auto mode = platform_->CurrentMode();
    QVERIFY(mode && mode->physicalWidth > 0);
    QCOMPARE(platform_->SupportedModes().size(), std::size_t(1));
    QCOMPARE(platform_->StartViewIntent(QUrl("file:///etc/passwd")), StartResult::Refused);
    // Nothing covers a desktop window's content: zero insets, content = decor.
    QCOMPARE(platform_->RootWindowInsets()->systemBars, Insets{});
    QVERIFY(!platform_->RootWindowInsets()->displayCutout);
    auto content = platform_->ContentView();
    QVERIFY(content && content->width > 0);
    QCOMPARE(content->width, content->decorWidth);
    QCOMPARE(content->height, content->decorHeight);
  }

  void insetsAndSoftKeyboardCanBeToldAndAreReported() {
    QCOMPARE(platform_->RootWindowInsets()->systemBars, Insets{});  // a desktop window: nothing over it
    // Drops whatever was reported while the window was being set up, so that the count below
    // belongs to SetWindowInsets alone.
    callbacks_.insetChanges = 0;
    WindowInsets phone{{0, 63, 0, 126}, {0, 63, 0, 126}, Insets{0, 80, 0, 0}};
    platform_->SetWindowInsets(phone);
    QCOMPARE(callbacks_.insetChanges, 1);
    QCOMPARE(platform_->RootWindowInsets()->systemBars, phone.systemBars);
    QCOMPARE(*platform_->RootWindowInsets()->displayCutout, *phone.displayCutout);

    callbacks_.keyboard.clear();
    platform_->ShowSoftInput(SoftInput::ShowImplicit);
    QVERIFY(callbacks_.keyboard.empty());  // no keyboard told: nothing to report
    platform_->SetSoftKeyboardHeight(700);
    platform_->ShowSoftInput(SoftInput::ShowImplicit);
    platform_->ShowSoftInput(SoftInput::ShowImplicit);  // already open
    platform_->HideSoftInput();
    // Three shows and one hide leave two entries: a single opening at 700, and a close that
    // reports height 0 rather than the last height.
    QCOMPARE(callbacks_.keyboard, (std::vector<std::pair<bool, int>>{{true, 700}, {false, 0}}));
  }

  void gamepadSourceStartsAndStopsWithoutControllers() {
    int keys = 0;
    // The comma expression counts the key and then returns true, so the handler reports it as
    // consumed.
    SdlGamepadSource source([&](const KeyEvent&) { return ++keys, true; }, [](const MotionEvent&) { return false; });
    const bool started = source.Start();  // false where the container has no input subsystem
    QTest::qWait(30);
    source.Stop();
    // A second Stop must do no harm, also when Start returned false.
    source.Stop();
    QCOMPARE(keys, 0);
    Q_UNUSED(started);
    QVERIFY(InputDevices::GetDeviceIds().empty());
  }

  void permissionAnswersArriveLater() {
    platform_->SetPermissionPolicy(PermissionAnswer::Deny);
    QCOMPARE(platform_->CheckSelfPermission(Permission::RecordAudio), Permission::Denied);
    platform_->RequestPermissions({Permission::RecordAudio}, 19712);
    // The answer comes through the event loop, which has not run since the request; the
    // QTRY_COMPARE below spins it until the result is in.
    QVERIFY(callbacks_.permissionResults.empty());  // never inside the request
    QTRY_COMPARE(callbacks_.permissionResults.size(), std::size_t(1));
    QCOMPARE(callbacks_.permissionResults[0].first, 19712);
    QCOMPARE(callbacks_.permissionResults[0].second, std::vector<int>{Permission::Denied});
    platform_->SetPermissionPolicy(PermissionAnswer::Grant);
    // No new request was made: the policy alone decides, and the earlier refusal does not stick.
    QCOMPARE(platform_->CheckSelfPermission(Permission::RecordAudio), Permission::Granted);
  }

  // Asked, the user's answer is what later checks read: an allowed permission stays
  // granted, a refused one can be asked again.
  void askedPermissionsAreRemembered() {
    platform_->SetPermissionPolicy(PermissionAnswer::Ask);
    auto answer = [this](QMessageBox::StandardButton button) {
      QMessageBox* box = nullptr;
      // The dialog turns up only as the event loop runs, hence the polling. The visibility check
      // keeps a closed box of an earlier request from being taken for the new one.
      QTRY_VERIFY((box = window_->findChild<QMessageBox*>()) != nullptr && box->isVisible());
      // The user is asked in words, not with the permission's system name.
      QVERIFY2(box->text().contains("the microphone") && !box->text().contains("android."), qPrintable(box->text()));
      box->button(button)->click();
    };
    // This has to return while the dialog is still open, because the answer is clicked only
    // afterwards.
    platform_->RequestPermissions({Permission::RecordAudio}, 19712);
    answer(QMessageBox::No);
    QTRY_COMPARE(callbacks_.permissionResults.size(), std::size_t(1));
    QCOMPARE(callbacks_.permissionResults[0].second, std::vector<int>{Permission::Denied});
    QCOMPARE(platform_->CheckSelfPermission(Permission::RecordAudio), Permission::Denied);

    platform_->RequestPermissions({Permission::RecordAudio}, 19713);
    answer(QMessageBox::Yes);
    QTRY_COMPARE(callbacks_.permissionResults.size(), std::size_t(2));
    QCOMPARE(callbacks_.permissionResults[1].second, std::vector<int>{Permission::Granted});
    QCOMPARE(platform_->CheckSelfPermission(Permission::RecordAudio), Permission::Granted);
    // The grant covers the permission asked for and no other; one never asked about reads as
    // denied.
    QCOMPARE(platform_->CheckSelfPermission(Permission::BluetoothConnect), Permission::Denied);
    platform_->SetPermissionPolicy(PermissionAnswer::Deny);
    // The Deny policy outranks the remembered grant.
    QCOMPARE(platform_->CheckSelfPermission(Permission::RecordAudio), Permission::Denied);
  }
};

// Widgets need a full QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(DesktopPlatformTests)
#include "DesktopPlatformTests.moc"
