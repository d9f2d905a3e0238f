// Input on the session page as a user gives it: touches and the mouse over the
// surface and the picture, the hardware keyboard, the hidden text box and the key bar.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>

#include "PageFixture.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/theme/StyleRules.h"
#include "brennix/app/theme/Theme.h"

namespace brennix::app::session {
using namespace brennix::app::session::testing;

namespace {

// Delivers the event straight to the video area with sendEvent, so the page has handled it by the
// time this returns and the tests can read the link's calls at once. Positions are in the video
// area's own coordinates, black bars included.
void Mouse(SessionPage* page, QEvent::Type type, QPointF at, Qt::MouseButton button) {
  QMouseEvent event(type, at, page->VideoArea()->mapToGlobal(at), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QApplication::sendEvent(page->VideoArea(), &event);
}

// As Mouse, for a widget of the caller's choice. The held buttons are filled in for a press alone,
// so a move sent through here is a hover.
void MouseOn(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

// Qt Test runs the private slots in order, and a slot with a _data partner once per row. The tests
// build their own PageFixture and compare what its scripted link recorded, as strings: "move x y",
// "button index down", "key code down", "text ..." and "wheel delta", where down is 1 for a press
// and 0 for a release. Calls with a name keeps the calls of that kind.
class SessionPageInputTests : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests; toggleLookAndDisplayNames resolves its colours from the theme
  // applied here.
  void initTestCase() { theme::ApplyTheme(*qApp); }

  // ---- the surface ----

  void touchesOnTheSurfaceReachTheHost() {
    PageFixture f;
    f.withSurfaceHost = f.realSurfaceHost = true;
    f.Make(true, {}, QSize(1220, 480));
    f.page->VideoArea()->resize(800, 480);
    // Fitted into 800x480, a 400x480 picture keeps scale 1, the smaller of 800/400 and 480/480,
    // which leaves (800 - 400) / 2 = 200 pixels of bar on either side.
    f.link->videoFormatChanged.Raise({400, 480});  // the surface at x 200..600
    PageFixture::Settle();
    // Settling lets pending layout work run, which can size the area anew, so the size the numbers
    // below rest on is set again.
    f.page->VideoArea()->resize(800, 480);
    auto* host = qobject_cast<media::VideoSurfaceHost*>(f.surfaceHost);
    QVERIFY(host);
    QCOMPARE(host->geometry(), QRect(200, 0, 400, 480));
    QVERIFY(f.link->Calls().contains("surface"));  // told of the new surface
    f.link->ClearCalls();
    android::MotionEvent touch;
    touch.source = 0x1002;
    touch.action = android::MotionEvent::ActionDown;
    // The touch is given in the view's pixels, which need not match the widget's 400 units. With a
    // view 800 pixels wide the factor is 2 and x = 200 still has to arrive as 100; with no known
    // width the factor is 1.
    touch.x = 100 * float(host->ViewPixelWidth() > 0 ? host->ViewPixelWidth() / 400.0 : 1.0);
    touch.y = 100;
    touch.eventTime = 1000;
    emit host->TouchReceived(touch);
    touch.action = android::MotionEvent::ActionUp;
    touch.eventTime = 1040;
    emit host->TouchReceived(touch);
    // Down and up 40 ms apart on one spot make a tap: the pointer is moved there first, then the
    // left button, index 0, goes down and up.
    QCOMPARE(f.link->Calls(), QStringList({"move 100 100", "button 0 1", "button 0 0"}));
  }

  // What a window system delivers over the surface: a mouse stays a mouse (hover,
  // every button), every finger is a pointer of its own.
  void realInputOverTheSurface() {
    PageFixture f;
    f.withSurfaceHost = f.realSurfaceHost = true;
    f.Make(true, {}, QSize(1220, 480));
    f.page->VideoArea()->resize(800, 480);
    f.link->videoFormatChanged.Raise({400, 480});  // the surface at x 200..600
    PageFixture::Settle();
    f.page->VideoArea()->resize(800, 480);
    auto* host = qobject_cast<media::VideoSurfaceHost*>(f.surfaceHost);
    QVERIFY(host && host->View());
    // The view has to be on screen before window-system style input is sent to it.
    QVERIFY(QTest::qWaitForWindowExposed(host->window()));
    QWidget* view = host->View();
    f.link->ClearCalls();
    // As the window system's mouse arrives: at the widget under it, offered on to
    // the parents (QTest's own mouse events count as synthesized).
    MouseOn(view, QEvent::MouseMove, {100, 100}, Qt::NoButton);
    QCOMPARE(f.link->Calls(), QStringList({"move 100 100"}));
    // The host's numbering differs from Qt's: 0 is left, 1 middle and 2 right.
    for (auto [button, index] : {std::pair{Qt::RightButton, 2}, std::pair{Qt::MiddleButton, 1}}) {
      f.link->ClearCalls();
      MouseOn(view, QEvent::MouseButtonPress, {120, 140}, button);
      MouseOn(view, QEvent::MouseButtonRelease, {120, 140}, button);
      const QString pressed = QStringLiteral("button %1 1").arg(index),
                    released = QStringLiteral("button %1 0").arg(index);
      // Press and release both carry their position, so a move comes before either one. The
      // comparison is retried because the calls may come in after the events were sent.
      QTRY_COMPARE(f.link->Calls(), QStringList({"move 120 140", pressed, "move 120 140", released}));
    }

    static QPointingDevice* screen = QTest::createTouchDevice();
    f.link->ClearCalls();
    // A touchEvent sequence is sent when its temporary dies at the semicolon, so both fingers land
    // in one event. Lifted again without moving, they make a right click: one press and one
    // release of button 2.
    QTest::touchEvent(view, screen).press(1, {100, 100}).press(2, {160, 100});
    QTest::touchEvent(view, screen).release(1, {100, 100}).release(2, {160, 100});
    QTRY_VERIFY2(f.link->Calls("button") == QStringList({"button 2 1", "button 2 0"}),
                 qPrintable(f.link->Calls().join(", ")));
    f.link->ClearCalls();
    QTest::touchEvent(view, screen).press(1, {100, 100}).press(2, {160, 100});
    // Eight steps of 20 pixels, y 110 to 250, with both fingers moving in parallel: a scroll, not
    // a tap.
    for (int y = 110; y <= 250; y += 20) QTest::touchEvent(view, screen).move(1, {100, y}).move(2, {160, y});
    QTest::touchEvent(view, screen).release(1, {100, 250}).release(2, {160, 250});
    // The same two fingers that clicked above must not click once they have scrolled.
    QVERIFY2(f.link->Calls("button").isEmpty(), qPrintable(f.link->Calls().join(", ")));
    // A lower bound, so the test does not depend on how the moves are grouped into wheel steps.
    QVERIFY2(f.link->Calls("wheel").size() >= 3, qPrintable(f.link->Calls().join(", ")));
  }

  // ---- pointer ----

  void mouseButtonsAndWheel() {
    PageFixture f;
    f.Make(true, {}, QSize(1220, 480));
    f.page->VideoArea()->resize(800, 480);
    f.link->videoFormatChanged.Raise({400, 480});  // picture at x 200..600
    PageFixture::Settle();
    f.page->VideoArea()->resize(800, 480);
    f.link->ClearCalls();
    // x = 50 lies left of the picture's edge at 200, so neither the press nor its release may
    // reach the host.
    Mouse(f.page, QEvent::MouseButtonPress, {50, 100}, Qt::LeftButton);  // in the bar
    Mouse(f.page, QEvent::MouseButtonRelease, {50, 100}, Qt::LeftButton);
    QCOMPARE(f.link->Calls(), QStringList());
    Mouse(f.page, QEvent::MouseButtonPress, {300, 100}, Qt::LeftButton);
    Mouse(f.page, QEvent::MouseButtonRelease, {700, 100}, Qt::LeftButton);  // released over the bar
    // 300 - 200 gives 100. The release at 700 would be 500 and is clamped to 399, the last column
    // of a 400 wide picture. It has to be sent even from the bar, or the host would keep the
    // button down.
    QCOMPARE(f.link->Calls(), QStringList({"move 100 100", "button 0 1", "move 399 100", "button 0 0"}));
    f.link->ClearCalls();
    // A button with no counterpart on the host sends nothing, not even the move.
    Mouse(f.page, QEvent::MouseButtonPress, {300, 100}, Qt::BackButton);
    QCOMPARE(f.link->Calls(), QStringList());

    // The vertical delta is passed on with its sign and size unchanged.
    for (auto [delta, expected] : {std::pair{120, "wheel 120"}, std::pair{-120, "wheel -120"}}) {
      f.link->ClearCalls();
      QWheelEvent wheel({300, 100}, {300, 100}, {}, {0, delta}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(f.page->VideoArea(), &wheel);
      QCOMPARE(f.link->Calls(), QStringList({expected}));
    }
    f.link->ClearCalls();
    // The whole turn is in the x part of the angle delta, which is not forwarded.
    QWheelEvent sideways({300, 100}, {300, 100}, {}, {120, 0}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.page->VideoArea(), &sideways);
    QCOMPARE(f.link->Calls(), QStringList());
  }

  void heldButtonsAreReleasedOnCaptureLossAndTeardown() {
    PageFixture f;
    f.Make(true, {}, QSize(1220, 480));
    f.page->VideoArea()->resize(800, 480);
    f.link->videoFormatChanged.Raise({400, 480});
    PageFixture::Settle();
    f.page->VideoArea()->resize(800, 480);

    // Stays down without a release, so the page has a held button to let go of.
    Mouse(f.page, QEvent::MouseButtonPress, {300, 100}, Qt::RightButton);
    // A touch lifted meanwhile lets go of its own capture only.
    auto* area = f.page->VideoArea();
    f.link->ClearCalls();
    // Pointer 7 taps while the mouse still holds its button; the two captures are kept apart by
    // pointer.
    area->pressed(PointerInput{7, PointerKind::Touch, 300, 200, 1000, -1});
    area->released(PointerInput{7, PointerKind::Touch, 300, 200, 1050, -1});
    // Looks for the one forbidden call and not for an empty list, because the tap may send calls
    // of its own.
    QVERIFY(!f.link->Calls().contains("button 2 0"));
    // The platform takes the capture away: what the host holds is released.
    area->LoseAllCaptures();
    QVERIFY(f.link->Calls().contains("button 2 0"));

    Mouse(f.page, QEvent::MouseButtonPress, {300, 100}, Qt::LeftButton);
    // Drops the press, so that the release below can come from the teardown alone.
    f.link->ClearCalls();
    f.page->StartTeardown();
    // Exactly one release: the right button was let go at the capture loss and must not be
    // released a second time.
    QCOMPARE(f.link->Calls("button"), QStringList({"button 0 0"}));
  }

  void noInputAfterTeardownStarts() {
    PageFixture f;
    f.Make(true, {}, QSize(1220, 480));
    f.link->videoFormatChanged.Raise({400, 480});
    PageFixture::Settle();
    // Keeps the disposal from finishing, so the page is still there to be given input after its
    // teardown began.
    f.link->disposeNever = true;
    f.page->StartTeardown();
    f.link->ClearCalls();
    Mouse(f.page, QEvent::MouseButtonPress, {300, 100}, Qt::LeftButton);
    Mouse(f.page, QEvent::MouseMove, {310, 100}, Qt::NoButton);
    // These three calls go round the widgets, so the refusal has to sit where input is sent and
    // not just in the event handlers.
    f.page->Keyboard().SendTypedText("late");
    f.page->Keyboard().SendKeyChord(13, false, nullptr);
    f.page->Pointer().Dispatch({core::MouseWheelAction{120}});
    QCOMPARE(f.link->Calls(), QStringList());
  }

  // ---- keyboard ----

  void typedText_data() {
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QStringList>("calls");
    // The hidden box rests on the sentinel text, and what was typed or deleted is read from how
    // the box differs from it. The rows below show it is two characters long: an emptied box means
    // two backspaces (key 8), one character left means one.
    const QString s = SessionKeyboardInput::Sentinel;
    QTest::newRow("two letters") << s + "ab" << false << QStringList{"text ab"};
    QTest::newRow("everything deleted") << QString() << false
                                        << QStringList{"key 8 1", "key 8 0", "key 8 1", "key 8 0"};
    QTest::newRow("one deleted") << s.left(1) << false << QStringList{"key 8 1", "key 8 0"};
    // Nothing of the sentinel is left, yet no backspace is sent: replacing the selection counts as
    // typing the new text.
    QTest::newRow("selection replaced") << QString("x") << false << QStringList{"text x"};
    // An input method may insert between the sentinel's characters; the text is still found and
    // both halves count as untouched.
    QTest::newRow("input method inside") << s.left(1) + "ok" + s.mid(1) << false << QStringList{"text ok"};
    // A newline goes out as the Enter key, 13, in its place between the two runs of text.
    QTest::newRow("newline splits runs") << s + "a\nb" << false
                                         << QStringList{"text a", "key 13 1", "key 13 0", "text b"};
    // With Ctrl latched the letter becomes a key chord, since text could not carry the modifier.
    // 162 is the left Ctrl key and 65 is A; the modifier goes down first and comes up last.
    QTest::newRow("sticky ctrl") << s + "a" << true << QStringList{"key 162 1", "key 65 1", "key 65 0", "key 162 0"};
  }
  void typedText() {
    QFETCH(QString, boxText);
    QFETCH(bool, ctrl);
    QFETCH(QStringList, calls);
    PageFixture f;
    f.Make();
    f.page->ToggleKeyboardBar();
    f.page->Keyboard().CtrlToggle()->setChecked(ctrl);
    f.link->ClearCalls();
    f.page->Keyboard().HiddenTextBox()->setText(boxText);
    QCOMPARE(f.link->Calls(), calls);
    // The box is back on the sentinel, ready to be compared with the next edit, and the calls
    // above show that putting it back sent nothing.
    QCOMPARE(f.page->Keyboard().HiddenTextBox()->text(), SessionKeyboardInput::Sentinel);
    // The latch serves one chord and then lets go by itself.
    QVERIFY(!f.page->Keyboard().CtrlToggle()->isChecked());
  }

  void hardwareKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("calls");
    // Qt gives Ctrl+C the control character 3 as its text; the chord is built from the key, 67,
    // and that text is not sent.
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03"
                            << QStringList{"key 162 1", "key 67 1", "key 67 0", "key 162 0"};
    QTest::newRow("plain letter goes to the box") << int(Qt::Key_A) << 0 << "a" << QStringList{};
    QTest::newRow("shift+left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << ""
                                << QStringList{"key 160 1", "key 37 1", "key 37 0", "key 160 0"};
    // AltGr arrives as Ctrl and Alt together with a printable text. Taken for a chord it would
    // lose the character, so it is left to the text box.
    QTest::newRow("AltGr @ is text") << int(Qt::Key_At) << int(Qt::ControlModifier | Qt::AltModifier) << "@"
                                     << QStringList{};
    QTest::newRow("enter") << int(Qt::Key_Return) << 0 << "\r" << QStringList{"key 13 1", "key 13 0"};
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << "\x1b" << QStringList{"key 27 1", "key 27 0"};
    // A modifier pressed alone sends nothing; it goes out with the key it modifies, as in the rows
    // above.
    QTest::newRow("lone ctrl") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "" << QStringList{};
    QTest::newRow("lone alt") << int(Qt::Key_Alt) << int(Qt::AltModifier) << "" << QStringList{};
    QTest::newRow("lone shift") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << "" << QStringList{};
  }
  void hardwareKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QStringList, calls);
    PageFixture f;
    f.Make();
    f.link->ClearCalls();
    // No key release is sent: the press alone yields both the down and the up.
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QApplication::sendEvent(f.page->Keyboard().HiddenTextBox(), &event);
    // Filtered to key calls, since a letter left to the box may show up as a text call.
    QCOMPARE(f.link->Calls("key"), calls);
    // Acceptance is checked for the rows that expect calls; with an empty list both sides are
    // false.
    QCOMPARE(event.isAccepted() && !calls.isEmpty(), !calls.isEmpty());
  }

  // While the bar is open, typing goes on into the hidden text box whatever the
  // user pressed last: a bar key, a sticky modifier, the picture.
  void theTextBoxKeepsTheFocus_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void theTextBoxKeepsTheFocus() {
    QFETCH(bool, tv);
    PageFixture f;
    f.Make(tv);
    f.window->activateWindow();
    // A widget gets the keyboard focus only while its window is active.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.page->ToggleKeyboardBar();
    QLineEdit* box = f.page->Keyboard().HiddenTextBox();
    QTRY_VERIFY(box->hasFocus());
    shell::KitButton* f5 = nullptr;
    for (shell::KitButton* b : f.page->Keyboard().KeyboardBar()->findChildren<shell::KitButton*>())
      if (b->text() == "F5") f5 = b;
    QVERIFY(f5);
    // Sends the key to whatever holds the focus, as a real keyboard would. A failed check in here
    // leaves the lambda, not the test, so the comparison of calls that follows still runs.
    auto typeInto = [&](Qt::Key key) {
      QWidget* focused = QApplication::focusWidget();
      QVERIFY2(focused == box, focused ? focused->metaObject()->className() : "nothing focused");
      QTest::keyClick(focused, key);
    };
    f.link->ClearCalls();
    QTest::mouseClick(f5, Qt::LeftButton);
    typeInto(Qt::Key_X);
    typeInto(Qt::Key_Return);
    // The button sends its key, 116 for F5, without taking the focus, so the letter still arrives
    // as text through the box.
    QCOMPARE(f.link->Calls(), QStringList({"key 116 1", "key 116 0", "text x", "key 13 1", "key 13 0"}));

    f.link->ClearCalls();
    QTest::mouseClick(f.page->Keyboard().CtrlToggle(), Qt::LeftButton);
    QVERIFY(f.page->Keyboard().CtrlToggle()->isChecked());
    typeInto(Qt::Key_C);
    QCOMPARE(f.link->Calls(), QStringList({"key 162 1", "key 67 1", "key 67 0", "key 162 0"}));

    // A toggle the remote latches and lets go again (television): the next key
    // is typed into the box, not into the toggle.
    if (tv) {
      QAbstractButton* ctrl = f.page->Keyboard().CtrlToggle();
      // The first round latches the toggle, the second lets it go. Ending unlatched matters:
      // otherwise z would go out as a Ctrl chord and not as text.
      for (bool latched : {true, false}) {
        ctrl->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ctrl, Qt::Key_Return);
        QCOMPARE(ctrl->isChecked(), latched);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
      }
      f.link->ClearCalls();
      typeInto(Qt::Key_Z);
      QCOMPARE(f.link->Calls(), QStringList({"text z"}));
    }

    // A click on the picture, where the user sees it.
    QWidget* area = f.page->VideoArea();
    const QPoint middle = area->mapTo(area->window(), area->rect().center());
    // Whatever widget lies on top at that point gets the click, which need not be the video area
    // itself.
    QWidget* target = area->window()->childAt(middle);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(area->window(), middle));
    // The click may have sent pointer calls, which are not part of what is compared.
    f.link->ClearCalls();
    typeInto(Qt::Key_Y);
    QCOMPARE(f.link->Calls(), QStringList({"text y"}));
  }

  // A modifier toggle held down looks pressed (the look it latches to), and a
  // host's screen name is shown as it stands.
  void toggleLookAndDisplayNames() {
    PageFixture f;
    // The displays are raised while the page is still being built, from within its own call on the
    // link.
    f.Make(false, [&f](ScriptedSessionLink& link) {
      link.onSetOptionCode = [&f] {
        f.link->hostDisplaysReceived.Raise({{1, 1, true, "50%1 & Co", 1920, 1080}, {2, 2, false, "Right", 1280, 720}});
      };
    });
    PageFixture::Settle();
    f.page->ToggleKeyboardBar();
    QAbstractButton* ctrl = f.page->Keyboard().CtrlToggle();
    const QString rest = theme::StyleRules::Resolve(ctrl)["Background"];
    QTest::mousePress(ctrl, Qt::LeftButton);
    const QString pressed = theme::StyleRules::Resolve(ctrl)["Background"];
    QTest::mouseRelease(ctrl, Qt::LeftButton);
    // Without a visible difference the two comparisons below would prove nothing.
    QVERIFY2(pressed != rest, qPrintable(rest));
    QCOMPARE(theme::StyleRules::Resolve(ctrl)["Background"], pressed);  // latched
    QTest::mouseClick(ctrl, Qt::LeftButton);
    QCOMPARE(theme::StyleRules::Resolve(ctrl)["Background"], rest);

    QStringList shown;
    for (auto* button : f.page->findChildren<QAbstractButton*>()) {
      if (!button->text().startsWith("Screen")) continue;
      // A single & in a button's text marks a shortcut and is not drawn, so the page has to double
      // it. The %1 in the name would likewise be swallowed if the label were filled in by chained
      // arg calls.
      QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));
      // Undoes the doubling, to compare the label as the user reads it.
      shown << QString(button->text()).replace("&&", "&");
    }
    QVERIFY2(shown.contains(QString::fromUtf8("Screen 1 \u2605 50%1 & Co (1920x1080)")), qPrintable(shown.join(" | ")));
  }

  void specialKeyBar() {
    const auto keys = SessionKeyboardInput::EnumerateSpecialKeys();
    // Comes before the indexed checks, which rely on the list being this long.
    QCOMPARE(keys.size(), std::size_t(22));
    QCOMPARE(keys[2].second, 91);
    QCOMPARE(keys[14].first, QString("F5"));
    QCOMPARE(keys[14].second, 116);
    PageFixture f;
    f.Make();
    f.link->ClearCalls();
    auto buttons = f.page->Keyboard().KeyboardBar()->findChildren<shell::KitButton*>();
    shell::KitButton* f5 = nullptr;
    for (shell::KitButton* b : buttons)
      if (b->text() == "F5" || b->property("text").toString() == "F5") f5 = b;
    QVERIFY(f5);
    // Works with the bar still closed, since click() does not need the button on screen.
    f5->click();
    QCOMPARE(f.link->Calls("key"), QStringList({"key 116 1", "key 116 0"}));
    // An unmappable character in key mode warns once.
    f.link->textInput = 0;
    f.page->Keyboard().SendTypedText(QString(QChar(0x4E2D)));
    QVERIFY(f.page->Status().MessageBanner()->isVisible());
    // Hidden by hand, so that a visible banner below could only be a second warning.
    f.page->Status().MessageBanner()->hide();
    // A different character, so the warning is given once for the page and not once per character.
    f.page->Keyboard().SendTypedText(QString(QChar(0x4E2E)));
    QVERIFY(!f.page->Status().MessageBanner()->isVisible());
  }
};

}  // namespace brennix::app::session

// Supplies main with the QApplication that the widgets and initTestCase need. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(brennix::app::session::SessionPageInputTests)
#include "SessionPageInputTests.moc"
