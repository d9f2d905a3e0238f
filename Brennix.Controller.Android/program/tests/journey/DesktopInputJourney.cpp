// A user's hands on a live session of the real program, on the path a user gets
// (the native decoder drawing on the video surface), with input as a window
// system delivers it: the program runs on an Xvfb of its own, the pointer, its
// buttons and the keys come through XTest, fingers as Qt touch events on the
// window. Each step is checked in the test host's input record, and after each
// the program shows no window but its main one.
//
//   brennix_app_pages_DesktopInputJourney [--tv]     (BRENNIX_JOURNEY_SHOTS=dir saves a picture per step)
//
// A step is one entry of the table in Run(): a name and a function that acts and
// checks, returning false through Fail().
#include <QMessageBox>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include "JourneyKit.h"
#include "XDisplayDriver.h"
#include "brennix/app/media/VideoSurfaceHost.h"

namespace {

using namespace brennix;
using namespace brennix::app;
using namespace brennix::app::journey;

// The size of the host's first screen. Run() waits for this width before the steps, and positions
// are scaled to it.
constexpr int kRemoteWidth = 640, kRemoteHeight = 360;
// The host numbers buttons differently: the steps expect 0 for left, 1 for middle and 2 for right.
constexpr int kLeft = 1, kMiddle = 2, kRight = 3;  // X buttons

// Run() sets page and view before the first step, and every step uses them. A step notes how many
// events the host has recorded, acts, and then judges only the newer ones, so earlier steps cannot
// satisfy it. The steps are not independent: the keyboard one step opens is used by the next ones,
// and ToggleKeyboard relies on the state they leave, so their order in the table matters.
struct DesktopInputJourney final : Journey {
  XTestInput x;
  session::SessionPage* page = nullptr;
  // Null until the wait in Run() has found the surface's view.
  QWidget* view = nullptr;  // the surface view showing the picture

  struct Step {
    QString name;
    std::function<bool()> run;
  };

  // ---- helpers ----

  QList<QJsonObject> Since(const QString& name, qsizetype from) { return host.Events(name).mid(from); }
  // The count doubles as the start index for Since: with 5 events recorded it gives 5, and
  // Since(name, 5) then starts at the sixth.
  qsizetype Count(const QString& name) { return host.Events(name).size(); }
  static QString Text(const QList<QJsonObject>& events) {
    QStringList lines;
    for (const auto& e : events) lines << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
    return lines.join(u' ');
  }
  // Where a point of the view lands on the host's screen: the view is the picture.
  QPoint Remote(QPoint local) const {
    // Multiplies before dividing, to keep precision in whole numbers: in a view 1280 wide, x 320
    // gives 320 * 640 / 1280 = 160. The view must have a size, or this divides by zero.
    return {local.x() * kRemoteWidth / view->width(), local.y() * kRemoteHeight / view->height()};
  }
  static bool Near(const QJsonObject& e, QPoint at) {
    // Two pixels of play on each axis absorb the rounding of the scaling between view and host.
    return std::abs(e["x"].toInt() - at.x()) <= 2 && std::abs(e["y"].toInt() - at.y()) <= 2;
  }
  void PointAt(QWidget* widget, QPoint local) { x.MoveTo(widget->mapToGlobal(local)); }
  void ClickOn(QWidget* widget, QPoint local, int button = kLeft) {
    PointAt(widget, local);
    // Lets the program take in the pointer's move before the button goes down.
    QApplication::processEvents();
    x.Click(button);
  }
  static QPoint Center(QWidget* widget) { return widget->rect().center(); }
  // A button press and release of `button` after event `from`, the press at `at`.
  bool WaitForClick(qsizetype movesFrom, qsizetype from, int button, std::optional<QPoint> at, const QString& what) {
    // The first two button events after the baseline must be the press and the release of this
    // button. A stray event ahead of them makes the wait run out, so a click that also presses
    // something else first is not accepted.
    const bool ok = WaitUntil([&] {
      const auto events = Since("mouse_button", from);
      return events.size() >= 2 && events[0]["button"].toInt() == button && events[0]["pressed"] == true &&
             events[1]["button"].toInt() == button && events[1]["pressed"] == false;
    });
    if (!ok) return Fail(what + ": the host recorded " + Text(Since("mouse_button", from)));
    // The button events are not read for a position; the last pointer move since movesFrom stands
    // for it. Without a point, movesFrom is not used at all.
    if (at) {
      const auto moves = Since("mouse_move", movesFrom);
      if (moves.isEmpty() || !Near(moves.last(), *at))
        return Fail(what + QStringLiteral(": not at %1,%2: ").arg(at->x()).arg(at->y()) + Text(moves));
    }
    return true;
  }
  QString TypedSince(qsizetype from) {
    QString typed;
    // Typed text may arrive in several events, so the pieces are joined in order before they are
    // compared.
    for (const auto& e : Since("text", from)) typed += e["text"].toString();
    return typed;
  }
  bool WaitForKey(qsizetype from, int code, const QString& what) {
    // Looks for a press directly followed by the release of the same key. Other key events may
    // come before or after the pair, but one in between breaks it.
    if (WaitUntil([&] {
          const auto keys = Since("key", from);
          for (qsizetype i = 0; i + 1 < keys.size(); ++i)
            if (keys[i]["code"].toInt() == code && keys[i]["down"] == true && keys[i + 1]["code"].toInt() == code &&
                keys[i + 1]["down"] == false)
              return true;
          return false;
        }))
      return true;
    return Fail(what + ": the host recorded " + Text(Since("key", from)));
  }
  bool OnlyTheMainWindow(const QString& after) {
    // Every visible top-level widget except the page's window counts as another one, so a step has
    // to close its dialogs and menus before it returns. The class names in the message tell what
    // was left open.
    QWidget* main = page ? page->window() : nullptr;
    QStringList others;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isWindow() && top->isVisible() && top != main)
        others << QString::fromLatin1(top->metaObject()->className());
    }
    if (others.isEmpty()) return true;
    return Fail("after " + after + " the program shows another window: " + others.join(", "));
  }
  bool TextBoxFocused() {
    return WaitUntil([&] { return QApplication::focusWidget() == page->Keyboard().HiddenTextBox(); }, 5000);
  }
  shell::KitButton* BarKey(const QString& label) {
    // Labels are compared whole, and null is returned when no key carries this one.
    for (shell::KitButton* b : page->Keyboard().KeyboardBar()->findChildren<shell::KitButton*>())
      if (b->text() == label) return b;
    return nullptr;
  }
  // The keyboard as a user opens and closes it: the header's keyboard button in
  // the touch layout, the options' keyboard action in the television layout.
  bool ToggleKeyboard(bool open) {
    // This switches the keyboard over whatever its state; open only says what must come out.
    // Calling it with true while the bar is already open closes the bar and fails after the wait,
    // so callers check first or rely on the step before.
    if (shell::KitButton* button = page->KeyboardButton(); button && button->isVisible()) {
      ClickOn(button, Center(button));
    } else {
      page->ToggleKeyboardBar();
    }
    if (!WaitUntil([&] { return page->Keyboard().KeyboardBar()->isVisible() == open; }))
      return Fail(open ? "the keyboard did not open" : "the keyboard did not close");
    return true;
  }

  // ---- the steps ----

  bool Hover() {
    const qsizetype moves = Count("mouse_move"), buttons = Count("mouse_button");
    const QPoint local(view->width() / 4, view->height() / 3);
    // A stop a little to the side first, so that the second move changes the position even if the
    // pointer already rested there.
    PointAt(view, local + QPoint(7, 5));
    PointAt(view, local);
    const QPoint at = Remote(local);
    if (!WaitUntil([&] {
          const auto since = Since("mouse_move", moves);
          // Only the last move has to match: the first stop, and any positions in between, may be
          // recorded too.
          return !since.isEmpty() && Near(since.last(), at);
        }))
      return Fail(QStringLiteral("hovering did not move the host's pointer to %1,%2: ").arg(at.x()).arg(at.y()) +
                  Text(Since("mouse_move", moves)));
    if (Count("mouse_button") != buttons)
      return Fail("hovering pressed a button: " + Text(Since("mouse_button", buttons)));
    return true;
  }

  // Takes the button in both numberings: a right click is 3 on the display and must arrive as 2 at
  // the host.
  bool ButtonClick(int xButton, int hostButton, const QString& what) {
    const qsizetype moves = Count("mouse_move"), buttons = Count("mouse_button");
    const QPoint local(view->width() * 2 / 3, view->height() / 2);
    ClickOn(view, local, xButton);
    return WaitForClick(moves, buttons, hostButton, Remote(local), what);
  }

  bool TwoFingerTap() {
    // Made on the first call and kept, so that running the step again adds no further touch
    // device.
    static QPointingDevice* screen = QTest::createTouchDevice();
    const qsizetype buttons = Count("mouse_button");
    const QPoint a(view->width() / 3, view->height() / 2), b = a + QPoint(60, 0);
    // A touch sequence is sent when its statement ends, so chaining both fingers puts them into
    // one event. Two statements would be one finger after the other.
    QTest::touchEvent(view, screen).press(1, a).press(2, b);
    QTest::touchEvent(view, screen).release(1, a).release(2, b);
    // A tap with two fingers has no single point to check, so no position is asked for.
    return WaitForClick(0, buttons, 2, std::nullopt, "a two-finger tap is a right click");
  }

  bool TwoFingerSlide() {
    static QPointingDevice* screen = QTest::createTouchDevice();
    const qsizetype buttons = Count("mouse_button"), wheels = Count("mouse_wheel");
    // Offsets from the slide's starting point, which lies a third across and a quarter down the
    // view.
    auto at = [&](int dx, int dy) { return QPoint(view->width() / 3 + dx, view->height() / 4 + dy); };
    QTest::touchEvent(view, screen).press(1, at(0, 0)).press(2, at(60, 0));
    // Ten moves of 15 pixels, 150 in all. Both fingers keep their distance of 60 pixels, so the
    // gesture is a slide and not a pinch.
    for (int dy = 15; dy <= 150; dy += 15) QTest::touchEvent(view, screen).move(1, at(0, dy)).move(2, at(60, dy));
    QTest::touchEvent(view, screen).release(1, at(0, 150)).release(2, at(60, 150));
    // Three wheel events are enough: the step asks that the slide scrolls, not how far.
    if (!WaitUntil([&] { return Count("mouse_wheel") >= wheels + 3; }))
      return Fail("a two-finger slide did not scroll: " + Text(Since("mouse_wheel", wheels)));
    // The same two fingers must not count as the tap of the step before, which would be a right
    // click.
    if (Count("mouse_button") != buttons)
      return Fail("a two-finger slide pressed a button: " + Text(Since("mouse_button", buttons)));
    return true;
  }

  // Checks that a mouse click on a key of the bar does not keep the keyboard focus there: what is
  // typed next must still go to the host as text. Expects the keyboard closed and leaves it open
  // for the following two steps.
  bool TypingAfterABarKey() {
    if (!ToggleKeyboard(true)) return false;
    if (!TextBoxFocused()) return Fail("the open keyboard does not take the keys");
    shell::KitButton* f5 = BarKey(QStringLiteral("F5"));
    if (!f5) return Fail("no F5 key on the keyboard bar");
    const qsizetype keys = Count("key"), texts = Count("text");
    ClickOn(f5, Center(f5));
    if (!WaitForKey(keys, 116, "the F5 key")) return false;
    x.Tap("x");
    // Compared for equality, so a doubled or additional character fails as well.
    if (!WaitUntil([&] { return TypedSince(texts) == QLatin1String("x"); }))
      return Fail("x typed after F5 did not reach the host: '" + TypedSince(texts) + "', keys " +
                  Text(Since("key", keys)));
    // A new baseline after the letter, so that the count below covers Return alone.
    const qsizetype afterX = Count("key");
    x.Tap("Return");
    if (!WaitForKey(afterX, 13, "Return after F5")) return false;
    // Return must give exactly its press and its release. If the focus had stayed on F5, Return
    // would press that key again and more events would show up here.
    if (Since("key", afterX).size() != 2)
      return Fail("Return after F5 sent more than Return: " + Text(Since("key", afterX)));
    return true;
  }

  // The keyboard is still open from the step before; clicking the picture must neither lose the
  // click nor stop typed keys from reaching the host.
  bool TypingAfterAClickOnThePicture() {
    const qsizetype moves = Count("mouse_move"), buttons = Count("mouse_button"), texts = Count("text");
    const QPoint local = Center(view);
    ClickOn(view, local);
    if (!WaitForClick(moves, buttons, 0, Remote(local), "a click on the picture")) return false;
    x.Tap("y");
    if (!WaitUntil([&] { return TypedSince(texts) == QLatin1String("y"); }))
      return Fail("y typed after a click on the picture did not reach the host: '" + TypedSince(texts) + "'");
    return true;
  }

  // Escape in the open keyboard: a keyboard's Escape is the host's (touch); a
  // remote's is its Back key and closes the bar (television), whose Esc key is there.
  bool EscapeInTheOpenKeyboard() {
    // Needs the keyboard open, as the two typing steps leave it. Afterwards it is closed in the
    // television layout and still open in the touch layout.
    const qsizetype keys = Count("key");
    x.Tap("Escape");
    if (tv) {
      if (!WaitUntil([&] { return !page->Keyboard().KeyboardBar()->isVisible(); }))
        return Fail("Back did not close the open keyboard");
      // Looked at once the bar has gone, when the key has been handled: the press that closed the
      // bar must not have been sent on as well.
      if (!Since("key", keys).isEmpty())
        return Fail("Back in the open keyboard reached the host: " + Text(Since("key", keys)));
      return Shell()->IsSessionShown() || Fail("Back in the open keyboard ended the session");
    }
    if (!WaitForKey(keys, 27, "Escape in the open keyboard")) return false;
    // Two wrong outcomes are ruled out although the host got the key: a session that ended and a
    // bar that closed.
    if (!Shell()->IsSessionShown() || !page->Keyboard().KeyboardBar()->isVisible())
      return Fail("Escape in the open keyboard acted as Back");
    return true;
  }

  bool EscapeIsBackElsewhere() {
    // Brings both layouts to the same start, since the step before leaves the bar open only in the
    // touch layout.
    if (page->Keyboard().KeyboardBar()->isVisible() && !ToggleKeyboard(false)) return false;
    const qsizetype keys = Count("key");
    // A message still showing from earlier would pass for the answer to Escape, so it is hidden
    // first.
    page->Status().MessageBanner()->hide();
    PointAt(view, Center(view));
    x.Tap("Escape");
    // The first Back in a running session only tells how to leave (touch) or opens
    // the options (television; a second Back closes them).
    auto backSeen = [&] {
      return tv ? page->Options().OptionsPanel()->isVisible() : page->Status().MessageBanner()->isVisible();
    };
    if (!WaitUntil(backSeen)) return Fail("Escape without the keyboard was not Back");
    if (!Since("key", keys).isEmpty())
      return Fail("Escape without the keyboard reached the host: " + Text(Since("key", keys)));
    // Closes the options again, so that the next step starts from the plain session in both
    // layouts.
    if (tv) {
      x.Tap("Escape");
      if (!WaitUntil([&] { return !page->Options().OptionsPanel()->isVisible(); }))
        return Fail("a second Back did not close the options");
    }
    return Shell()->IsSessionShown() || Fail("one Back ended the session");
  }

  // The last keys of the bar under an ordinary mouse: its wheel scrolls the bar sideways.
  bool WheelReachesTheLastKey() {
    // The bar is closed at this point and stays open afterwards; the next step goes on with it.
    if (!ToggleKeyboard(true)) return false;
    QScrollArea* bar = page->Keyboard().KeyboardBar();
    shell::KitButton* first = BarKey(QStringLiteral("Esc"));
    shell::KitButton* f12 = BarKey(QStringLiteral("F12"));
    if (!first || !f12) return Fail("no Esc or F12 key on the keyboard bar");
    auto shown = [&] {
      // F12's rectangle is translated into the viewport's coordinates and must lie inside it
      // entirely; a key cut off at the edge does not count as shown.
      return bar->viewport()->rect().contains(QRect(f12->mapTo(bar->viewport(), QPoint(0, 0)), f12->size()));
    };
    // If F12 fits without scrolling, the wheel would prove nothing, so the step fails instead of
    // passing for no reason.
    if (shown())
      return Fail(
          QStringLiteral("the bar shows F12 unscrolled at %1 wide: this step checks nothing").arg(page->width()));
    // Wheel events go to the widget under the pointer, so it is placed on a key at the visible
    // start of the bar.
    PointAt(first, Center(first));
    // At most 40 notches, so a bar that does not scroll ends in a failure and not in an endless
    // loop.
    for (int notch = 0; notch < 40 && !shown(); ++notch) {
      x.Click(5);  // the wheel turned towards the user
      // Gives each notch up to 200 ms to take effect. The result is not needed, because the loop's
      // condition tests the same thing again.
      WaitUntil(shown, 200);
    }
    if (!shown()) return Fail("the wheel did not bring F12 into the bar");
    const qsizetype keys = Count("key");
    // The click proves that the key is not only visible but can be used where the wheel has
    // brought it.
    ClickOn(f12, Center(f12));
    return WaitForKey(keys, 123, "F12 reached by the wheel");
  }

  // The open keyboard under a remote (television): the D-pad walks the bar and
  // Return presses the key it is on; the Menu key closes the bar and opens the
  // options. With a keyboard (touch) the Menu key opens no menu of its own.
  bool RemoteKeysInTheOpenKeyboard() {
    QScrollArea* bar = page->Keyboard().KeyboardBar();
    // Opens the keyboard only when it is closed, because toggling an open one would close it.
    if (!bar->isVisible() && !ToggleKeyboard(true)) return false;
    if (!TextBoxFocused()) return Fail("the open keyboard does not take the keys");
    if (!tv) {
      x.Tap("Menu");
      // Here the wait running out is the good result: for one second no window may appear.
      if (WaitUntil([&] { return !StrayWindows().isEmpty(); }, 1000))
        return Fail("the Menu key opened a window: " + StrayWindows());
      if (!bar->isVisible()) return Fail("the Menu key closed the keyboard");
      return ToggleKeyboard(false);
    }
    const qsizetype keys = Count("key");
    // Gives the button that has the focus if it lies in the bar, and null for a focus anywhere
    // else, such as the text box.
    auto onBar = [&] {
      QWidget* focused = QApplication::focusWidget();
      return focused && bar->isAncestorOf(focused) ? qobject_cast<shell::KitButton*>(focused) : nullptr;
    };
    x.Tap("Right");
    if (!WaitUntil([&] { return onBar() != nullptr; }, 5000)) return Fail("the D-pad does not reach the keyboard bar");
    // On along the bar, past the two toggles, to a key of its own.
    std::optional<int> code;
    // Walks until the focused button's label is found among the special keys, whose code is then
    // the one the host must record. The toggles are not in that list, so they leave code empty and
    // the walk goes on. The limit of four keeps a stuck focus from looping.
    for (int move = 0; move < 4 && !code; ++move) {
      shell::KitButton* before = onBar();
      for (const auto& [label, vk] : session::SessionKeyboardInput::EnumerateSpecialKeys())
        if (before && before->text() == label) code = vk;
      if (code) break;
      x.Tap("Right");
      // Waits for the focus to reach a different button; otherwise the next round could read the
      // same one again.
      if (!WaitUntil([&] { return onBar() && onBar() != before; }, 5000))
        return Fail("the D-pad does not walk along the bar");
    }
    if (!code) return Fail("the D-pad never reached a key of the bar");
    // Up to here only arrow keys were pressed, and they must have moved the focus in the program
    // without being sent to the host.
    if (!Since("key", keys).isEmpty())
      return Fail("the D-pad in the bar reached the host: " + Text(Since("key", keys)));
    x.Tap("Return");
    if (!WaitForKey(keys, *code, "Return on a key of the bar")) return false;
    // Pressing a key of the bar has to hand the focus back, or the next typed letters would go to
    // the button.
    if (!TextBoxFocused()) return Fail("after a key of the bar the text box does not take the keys again");
    x.Tap("Menu");
    // Both halves must hold together: the options opening over a bar that is still visible is a
    // failure.
    if (!WaitUntil([&] { return !bar->isVisible() && page->Options().OptionsPanel()->isVisible(); }))
      return Fail(
          QStringLiteral("the Menu key did not close the keyboard and open the options (keyboard %1, options %2)")
              .arg(bar->isVisible())
              .arg(page->Options().OptionsPanel()->isVisible()));
    // Leaves keyboard and options closed for the steps that follow.
    x.Tap("Escape");
    if (!WaitUntil([&] { return !page->Options().OptionsPanel()->isVisible(); }))
      return Fail("Back did not close the options");
    return true;
  }

  // The host's second screen picked in the options: the sections are rebuilt
  // under the pointer, and the next Space presses the screen again, never the
  // Disconnect the focus would otherwise fall to.
  bool SpaceAfterPickingAScreen() {
    if (!page->Options().OptionsPanel()->isVisible()) page->ToggleOptionsPanel();
    if (!WaitUntil([&] { return page->Options().OptionsPanel()->isVisible(); }))
      return Fail("the options did not open");
    // Searches anew on every call and keeps no pointer, since the buttons can be replaced when the
    // sections are rebuilt.
    auto screen = [&](int number) -> shell::KitButton* {
      for (auto* b : page->Options().OptionsPanel()->findChildren<shell::KitButton*>())
        if (b->isVisible() && b->ContentText().startsWith(QStringLiteral("Screen %1").arg(number))) return b;
      return nullptr;
    };
    if (!WaitUntil([&] { return screen(2) != nullptr; })) return Fail("the options offer no second screen");
    shell::KitButton* second = screen(2);
    // Scrolls every scroll area around the button, because the click goes to a place on the
    // display and would miss a button outside the visible part.
    for (QWidget* w = second->parentWidget(); w; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(second);
    QApplication::processEvents();
    // Both baselines are taken just before the click, so that neither an earlier rebuild nor an
    // earlier display event counts for it.
    const int builds = page->Options().SectionBuilds();
    const qsizetype displays = Count("display");
    ClickOn(second, Center(second));
    // Waits for both effects: the host has the choice, and the sections have been rebuilt. Only
    // after the rebuild is it clear where the focus has ended up.
    if (!WaitUntil([&] { return Count("display") > displays && page->Options().SectionBuilds() > builds; }))
      return Fail("picking the second screen reached the host or rebuilt nothing");
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused == page->DisconnectButton()) return Fail("after the rebuild the focus is on Disconnect");
    // Taken before Space, so that a disconnect recorded earlier is not blamed on the key.
    const qsizetype closes = Count("disconnected");
    x.Tap("space");
    // A negative check: for a second and a half neither the shell nor the host may show an ended
    // session. Asking both sides catches an end that only one of them has noticed yet.
    if (WaitUntil([&] { return !Shell()->IsSessionShown() || Count("disconnected") > closes; }, 1500))
      return Fail("Space after picking a screen ended the session");
    // Back to the first screen, the one the other steps know.
    if (!page->Options().OptionsPanel()->isVisible()) page->ToggleOptionsPanel();
    if (!WaitUntil([&] { return screen(1) != nullptr; })) return Fail("the first screen is no longer offered");
    // Pressed directly and not through the pointer, since this only restores the state and is not
    // what the step tests.
    screen(1)->click();
    // The first screen is recognised by its width of 640, which the scaling of positions depends
    // on.
    if (!WaitUntil([&] { return page->RemoteWidth() == kRemoteWidth; }))
      return Fail("the first screen did not come back");
    page->CloseOptionsPanel();
    return true;
  }

  // Checks that with stretching on the picture covers the whole video area and that clicks are
  // scaled by that area, each axis on its own.
  bool StretchMapping() {
    QWidget* area = page->VideoArea();
    page->ApplyStretch(true);
    // Frames are counted from after the switch, so that a picture painted before it is not
    // mistaken for the stretched one.
    const std::int64_t painted = static_cast<android::SurfaceView*>(view)->FramesPainted();
    if (!WaitUntil([&] {
          auto* surface = static_cast<android::SurfaceView*>(view);
          // More than two further frames must have been painted, and the last image must match the
          // view in device pixels: a view 800 wide at a ratio of 1.5 needs an image 1200 wide.
          return page->SurfaceHost()->geometry() == area->rect() && surface->FramesPainted() > painted + 2 &&
                 surface->LastImage().size() == view->size() * view->devicePixelRatioF();
        }))
      return Fail(
          QStringLiteral("the stretched picture does not fill the video area: host %1x%2, area %3x%4, picture %5x%6")
              .arg(page->SurfaceHost()->width())
              .arg(page->SurfaceHost()->height())
              .arg(area->width())
              .arg(area->height())
              .arg(static_cast<android::SurfaceView*>(view)->LastImage().width())
              .arg(static_cast<android::SurfaceView*>(view)->LastImage().height()));
    const qsizetype moves = Count("mouse_move"), buttons = Count("mouse_button");
    // A point near the corner tells the mappings apart: the centre would land in the same place
    // with or without stretching.
    const QPoint local(area->width() / 10, area->height() / 10);
    ClickOn(area, local);
    // Worked through for an area of 400 by 600: the click at 40,60 must arrive at 40 * 640 / 400 =
    // 64 and 60 * 360 / 600 = 36.
    const QPoint at(local.x() * kRemoteWidth / area->width(), local.y() * kRemoteHeight / area->height());
    const bool ok = WaitForClick(moves, buttons, 0, at, "a click on the stretched picture");
    // Undone before the result is returned, so stretching is also off after a click that failed.
    page->ApplyStretch(false);
    return ok;
  }

  // The microphone as a user switches it on: its switch in the options clicked
  // through the window system, the program's own question answered Yes the same
  // way, and the host decoding signal from it, not silence.
  bool MicrophoneOn() {
    if (!page->Options().OptionsPanel()->isVisible()) page->ToggleOptionsPanel();
    if (!WaitUntil([&] { return page->Options().OptionsPanel()->isVisible(); }))
      return Fail("the options did not open");
    session::IToggleHandle* handle = page->Microphone().MicrophoneHandle();
    if (!handle) return Fail("the session has no microphone control");
    // Finds the button to click for either direction. With a single button, on and off are the
    // same one; with two, the first switches on and the second off. Any other number gives null.
    auto microphoneSwitch = [&](bool on) -> shell::KitButton* {
      QList<shell::KitButton*> buttons;
      if (auto* button = qobject_cast<shell::KitButton*>(handle->Control())) buttons << button;
      else buttons = handle->Control()->findChildren<shell::KitButton*>();
      if (buttons.size() == 1) return buttons.front();             // the television's one toggle row
      return buttons.size() == 2 ? buttons[on ? 0 : 1] : nullptr;  // the touch layout's two segments
    };
    shell::KitButton* on = microphoneSwitch(true);
    if (!on) return Fail("no microphone switch");
    // The switch may still be disabled when the options open; if it stays so, the status line's
    // text goes into the failure.
    if (!WaitUntil([&] { return on->isEnabled(); }))
      return Fail("the microphone cannot be switched on: '" + page->Microphone().MicrophoneStatusLine()->text() + "'");
    for (QWidget* w = on->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(on);
    }
    QApplication::processEvents();
    ClickOn(on, Center(on));
    QMessageBox* question = nullptr;
    // The question is a top-level window of its own, so it is searched for among all of them.
    // Waiting for a visible Yes button as well makes sure there is something to click.
    if (!WaitUntil([&] {
          for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) question = box;
          }
          return question != nullptr && question->button(QMessageBox::Yes) &&
                 question->button(QMessageBox::Yes)->isVisible();
        }))
      return Fail("switching the microphone on asked for no permission");
    QAbstractButton* yes = question->button(QMessageBox::Yes);
    x.Focus(question->winId());
    ClickOn(yes, Center(yes));
    // The uplink is tested for null first, as it need not exist before the switch has taken
    // effect.
    if (!WaitUntil([&] { return page->Microphone().Uplink() && page->Microphone().Uplink()->IsEnabled(); }))
      return Fail("the microphone did not switch on: '" + page->Microphone().MicrophoneStatusLine()->text() + "'");
    // The lower bound rules out silence, whose level is 0, and the upper one a signal far too
    // loud. A block of another length is not accepted either.
    const auto signal = [](const QJsonObject& e) {
      return e["samples"].toInt() == 960 && e["rms"].toDouble() > 0.02 && e["rms"].toDouble() < 0.4;
    };
    if (!host.WaitFor("mic", signal, std::chrono::seconds(10)))
      return Fail("the host decoded no signal: " + Text(host.Events("mic").mid(0, 8)));
    x.Focus(page->window()->winId());
    ClickOn(microphoneSwitch(false), Center(microphoneSwitch(false)));
    // Ends with the microphone off and, below, the options closed, so that the session is left as
    // it was before.
    if (!WaitUntil([&] { return !page->Microphone().Uplink()->IsEnabled(); }))
      return Fail("the microphone did not switch off");
    page->CloseOptionsPanel();
    return true;
  }

  bool Run() override {
    page = OpenSession();
    if (!page) return false;
    if (!x.Open()) return Fail("no XTest on the display");
    auto* surfaceHost = qobject_cast<media::VideoSurfaceHost*>(page->SurfaceHost());
    // The steps need the video surface, so a session that shows its picture in another kind of
    // widget fails here.
    if (!surfaceHost) return Fail("the session shows no video surface");
    if (!WaitUntil(
            [&] {
              // Read again on each round, because the view may not be there yet when the wait
              // begins.
              view = surfaceHost->View();
              return page->SurfaceMode() && view && view->isVisible() &&
                     static_cast<android::SurfaceView*>(view)->FramesPainted() >= 5 &&
                     page->RemoteWidth() == kRemoteWidth;
            },
            20000))
      return Fail(QStringLiteral("no video on the surface: surface mode %1, remote %2x%3")
                      .arg(page->SurfaceMode())
                      .arg(page->RemoteWidth())
                      .arg(page->RemoteHeight()));
    QWidget* window = page->window();
    x.Focus(window->winId());
    // Key presses from the window system reach the program only while its window is active, so no
    // step may run earlier.
    if (!WaitUntil([&] { return window->isActiveWindow(); })) return Fail("the window did not get the keyboard focus");
    if (!Shot("surface-session")) return false;

    // The steps run in this order and build on one another: the bar opened for
    // typing-after-bar-key serves the next two steps, and escape-is-back-elsewhere closes it for
    // the wheel step. A new step must leave keyboard and options as the one after it expects them.
    const std::vector<Step> steps = {
        {"hover", [&] { return Hover(); }},
        {"right-click", [&] { return ButtonClick(kRight, 2, "a right click"); }},
        {"middle-click", [&] { return ButtonClick(kMiddle, 1, "a middle click"); }},
        {"two-finger-tap", [&] { return TwoFingerTap(); }},
        {"two-finger-slide", [&] { return TwoFingerSlide(); }},
        {"typing-after-bar-key", [&] { return TypingAfterABarKey(); }},
        {"typing-after-picture-click", [&] { return TypingAfterAClickOnThePicture(); }},
        {"escape-in-the-open-keyboard", [&] { return EscapeInTheOpenKeyboard(); }},
        {"escape-is-back-elsewhere", [&] { return EscapeIsBackElsewhere(); }},
        {"wheel-reaches-the-last-key", [&] { return WheelReachesTheLastKey(); }},
        {"remote-keys-in-the-open-keyboard", [&] { return RemoteKeysInTheOpenKeyboard(); }},
        {"stretch-mapping", [&] { return StretchMapping(); }},
        {"space-after-picking-a-screen", [&] { return SpaceAfterPickingAScreen(); }},
        {"microphone", [&] { return MicrophoneOn(); }},
    };
    for (const Step& step : steps) {
      // The window check runs only after a step that passed, so it cannot replace the step's own
      // failure message.
      if (!step.run() || !OnlyTheMainWindow(step.name)) {
        // Puts the step's name in front of the message. The first failure ends the journey, as
        // later steps could not count on the state they need.
        failure = step.name + ": " + failure;
        return false;
      }
      if (!Shot(step.name)) return false;
    }
    return LeaveSession();
  }
};

}  // namespace

// Starts the private display and points the environment at it before RunJourney, because Qt
// chooses its platform and display when the application object is made. The variables replace any
// display set by the caller, so the test does not touch the user's own screen.
int main(int argc, char** argv) {
  XvfbServer xvfb;
  QString error;
  // The comma makes this print the error and then return 1, whatever the printing returned.
  if (!xvfb.Start(error)) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
  qputenv("DISPLAY", xvfb.Display().toUtf8());
  qputenv("QT_QPA_PLATFORM", "xcb");
  // The user is asked, as on a phone, when the microphone is switched on.
  qputenv("BRENNIX_PERMISSIONS", "ask");
  DesktopInputJourney journey;
  // The status is kept so that the cleanup below runs after a failed journey too.
  const int status = RunJourney(argc, argv, journey, 12);
  journey.x.Close();
  xvfb.Stop();
  return status;
}
