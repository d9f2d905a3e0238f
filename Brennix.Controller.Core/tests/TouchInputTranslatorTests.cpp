/*
 * Checks how finger events become mouse actions for a remote picture, and the view-to-picture
 * arithmetic beneath them. The tests feed a TouchInputTranslator a pointer id, a view position and
 * a time, then compare the returned actions with an exact list, so their order counts too. A
 * translator carries state from call to call: the viewport, the fingers that are down, where the
 * pointer is and when the last tap was. The calls inside a test therefore depend on their order,
 * and a test starts from a fresh translator.
 */
#include <QTest>

#include <cmath>
#include <limits>

#include "brennix/core/TouchInputTranslator.h"
#include "brennix/core/VideoLayout.h"

using namespace brennix::core;

namespace {
// Writes actions as short text such as "[move(200,100) down0 up0]", for failure messages and for
// the tests that compare text. A new kind of action would be missing from the text until it gets a
// check here.
QString Describe(const InputActionList& actions) {
  QStringList parts;
  for (const InputAction& action : actions) {
    if (auto* m = std::get_if<MouseMoveAction>(&action)) parts << QString("move(%1,%2)").arg(m->X).arg(m->Y);
    if (auto* b = std::get_if<MouseButtonAction>(&action))
      parts << QString("%1%2").arg(b->Pressed ? "down" : "up").arg(b->Button);
    if (auto* w = std::get_if<MouseWheelAction>(&action)) parts << QString("wheel(%1)").arg(w->Delta);
    if (std::holds_alternative<ToggleMenuAction>(action)) parts << "menu";
  }
  return "[" + parts.join(" ") + "]";
}

// Evaluates the call once, which matters because translator calls change state. With no further
// arguments the expected list is empty, so the call must return no action. QVERIFY2 returns from
// the enclosing function on failure, so use this directly in a test function: after a failure
// inside a helper, the caller would carry on.
#define EXPECT_ACTIONS(actual, ...)                                                   \
  do {                                                                                \
    const InputActionList got = (actual);                                             \
    const InputActionList want{__VA_ARGS__};                                          \
    QVERIFY2(got == want, qPrintable(Describe(got) + " expected " + Describe(want))); \
  } while (0)

// In these tests button 0 is the left one and 2 the right one.
constexpr MouseButtonAction Down(int b) { return {b, true}; }
constexpr MouseButtonAction Up(int b) { return {b, false}; }

// A 1000 x 500 view showing a 2000 x 1000 host picture: one view unit is two
// host pixels and there are no bars.
TouchInputTranslator Translator(TouchInputMode mode) {
  TouchInputTranslator t;
  t.SetMode(mode);
  t.SetViewport(1000, 500, 2000, 1000);
  return t;
}
}  // namespace

class TouchInputTranslatorTests : public QObject {
  Q_OBJECT

 private slots:
  void contentRectKeepsAspectOrFills() {
    // A 16:9 picture 500 high is 888.89 wide, which leaves a bar of 55.56 on either side of the
    // 1000 units.
    const ContentRect fit = VideoLayout::ComputeContentRect(1000, 500, 1920, 1080, false);
    QVERIFY(std::fabs(fit.Width - 888.888) < 0.01);
    QCOMPARE(fit.Height, 500.0);
    QVERIFY(std::fabs(fit.X - (1000 - fit.Width) / 2) < 1e-9);
    QCOMPARE(fit.Y, 0.0);

    // Now the width is the limit: 500 * 1080 / 1920 = 281.25 high, with 359.375 above and below.
    const ContentRect tall = VideoLayout::ComputeContentRect(500, 1000, 1920, 1080, false);
    QCOMPARE(tall.Width, 500.0);
    QVERIFY(std::fabs(tall.Y - (1000 - 281.25) / 2) < 1e-9);

    // Stretching ignores the aspect. A remote without a size also gets the whole view, while a
    // view without a width gives an empty rectangle.
    QCOMPARE(VideoLayout::ComputeContentRect(1000, 500, 1920, 1080, true), (ContentRect{0, 0, 1000, 500}));
    QCOMPARE(VideoLayout::ComputeContentRect(1000, 500, 0, 0, false), (ContentRect{0, 0, 1000, 500}));
    QCOMPARE(VideoLayout::ComputeContentRect(0, 500, 1920, 1080, false), ContentRect{});
  }

  void mapToRemote_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("viewWidth");
    QTest::addColumn<int>("remoteWidth");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("remoteX");
    QTest::addColumn<int>("remoteY");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // View 1000 x 500 (width varies), remote 1920 x 1080 (width varies).
    QTest::newRow("centre") << 500.0 << 250.0 << 1000.0 << 1920 << false << true << 960 << 540;
    QTest::newRow("left bar") << 20.0 << 250.0 << 1000.0 << 1920 << false << false << 0 << 0;
    QTest::newRow("right bar") << 980.0 << 250.0 << 1000.0 << 1920 << false << false << 0 << 0;
    // The picture starts at 55.56, so 55.6 is just inside it, in column 0.
    QTest::newRow("left picture edge") << 55.6 << 0.0 << 1000.0 << 1920 << false << true << 0 << 0;
    // The x comes out just under 1920 and the y at exactly 1080. The bottom edge still counts as
    // inside, so y is held at the last row, 1079.
    QTest::newRow("far corner") << 944.44 << 500.0 << 1000.0 << 1920 << false << true << 1919 << 1079;
    // Without bars the point maps to 20 / 1000 * 1920 = 38.4, column 38. Unstretched, the same
    // point is refused as "left bar".
    QTest::newRow("stretched, bar area maps") << 20.0 << 250.0 << 1000.0 << 1920 << true << true << 38 << 540;
    QTest::newRow("outside the view") << 500.0 << 501.0 << 1000.0 << 1920 << true << false << 0 << 0;
    QTest::newRow("no remote size") << 500.0 << 250.0 << 1000.0 << 0 << false << false << 0 << 0;
    QTest::newRow("no view width") << 0.0 << 250.0 << 0.0 << 1920 << false << false << 0 << 0;
    QTest::newRow("not a number") << nan << 250.0 << 1000.0 << 1920 << false << false << 0 << 0;
  }
  void mapToRemote() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, viewWidth);
    QFETCH(int, remoteWidth);
    QFETCH(bool, stretch);
    QFETCH(bool, ok);
    QFETCH(int, remoteX);
    QFETCH(int, remoteY);
    const RemotePoint point = VideoLayout::TryMapToRemote(x, y, viewWidth, 500, remoteWidth, 1080, stretch);
    QCOMPARE(point.Ok, ok);
    // The coordinates of a refused point are not compared; the zeros in those rows are fillers.
    if (ok) {
      QCOMPARE(point.X, remoteX);
      QCOMPARE(point.Y, remoteY);
    }
  }

  void touchTapIsLeftClickAtTheFinger() {
    TouchInputTranslator t = Translator(TouchInputMode::Touch);
    // View (100, 50) doubles to host (200, 100). The move goes out at the press but the click
    // waits for the release, since the touch may still become a drag or a long press.
    EXPECT_ACTIONS(t.PointerPressed(1, 100, 50, 1000), MouseMoveAction{200, 100});
    EXPECT_ACTIONS(t.PointerMoved(1, 103, 52, 1040));  // within the slop
    // The finger drifted to (103, 52), yet no move is sent, so the click lands where the finger
    // first touched.
    EXPECT_ACTIONS(t.PointerReleased(1, 103, 52, 1100), Down(0), Up(0));
  }

  void touchLongPressIsRightClick() {
    TouchInputTranslator t = Translator(TouchInputMode::Touch);
    t.PointerPressed(1, 100, 50, 1000);
    // Held for 600 this is a long press; the tap in the test above lasted 100.
    EXPECT_ACTIONS(t.PointerReleased(1, 100, 50, 1600), Down(2), Up(2));
    // A clock step back is no time at all: a tap, not a long press.
    t.PointerPressed(1, 100, 50, 5000);
    EXPECT_ACTIONS(t.PointerReleased(1, 100, 50, 10), Down(0), Up(0));
  }

  void touchDragHoldsLeftButtonAndStaysInPicture() {
    // No mode is set here, so this test also relies on Touch being the default.
    TouchInputTranslator t;
    t.SetViewport(1000, 500, 1920, 1080);  // picture from x 55.6 to 944.4
    t.PointerPressed(1, 500, 250, 0);
    // The button goes down before the move, so the drag takes hold at the pressed point and not
    // where the finger is by now. The new column is (520 - 55.56) / 888.89 * 1920 = 1003.2.
    EXPECT_ACTIONS(t.PointerMoved(1, 520, 250, 50), Down(0), MouseMoveAction{1003, 540});
    // Into the right bar: held at the picture's edge, never beyond.
    EXPECT_ACTIONS(t.PointerMoved(1, 990, 250, 80), MouseMoveAction{1919, 540});
    EXPECT_ACTIONS(t.PointerReleased(1, 990, 250, 90), Up(0));
  }

  void touchPressInBarStartsNothing() {
    TouchInputTranslator t;
    t.SetViewport(1000, 500, 1920, 1080);
    EXPECT_ACTIONS(t.PointerPressed(1, 20, 250, 0));
    // 200 is inside the picture, but the press at 20 was in the left bar, and sliding in does not
    // start a touch.
    EXPECT_ACTIONS(t.PointerMoved(1, 200, 250, 30));
    EXPECT_ACTIONS(t.PointerReleased(1, 200, 250, 60));
  }

  void multiFingerTaps_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("fingers");
    QTest::addColumn<QString>("expected");
    // The numbers are cast to TouchInputMode, so the row names hold only while Pointer is 0 and
    // Touch is 1.
    for (int mode : {0, 1}) {
      const char* name = mode == 0 ? "pointer" : "touch";
      QTest::addRow("%s, two fingers", name) << mode << 2 << "[down2 up2]";
      QTest::addRow("%s, three fingers", name) << mode << 3 << "[menu]";
      QTest::addRow("%s, four fingers", name) << mode << 4 << "[]";
    }
  }
  void multiFingerTaps() {
    QFETCH(int, mode);
    QFETCH(int, fingers);
    QFETCH(QString, expected);
    TouchInputTranslator t = Translator(static_cast<TouchInputMode>(mode));
    InputActionList all;
    for (int i = 0; i < fingers; ++i) t.PointerPressed(10 + i, 100 + 50 * i, 100, 1000 + i);
    // Lifted in another order than pressed; the gesture ends with the last finger.
    for (int i = fingers - 1; i >= 0; --i) {
      // Three fingers pressed as 10, 11, 12 lift as 10, 12, 11. Up to the last lift the result
      // must stay empty, as the gesture could still change.
      const InputActionList part = t.PointerReleased(10 + (i + 1) % fingers, 100 + 50 * ((i + 1) % fingers), 100, 1150);
      if (i > 0) QCOMPARE(Describe(part), QString("[]"));
      all.insert(all.end(), part.begin(), part.end());
    }
    // A click may come with a move that places the pointer first. Only buttons and the menu matter
    // here, so moves are dropped.
    std::erase_if(all, [](const InputAction& a) { return std::holds_alternative<MouseMoveAction>(a); });
    QCOMPARE(Describe(all), expected);
  }

  void twoFingerSlideScrolls_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("pointer") << 0;
    QTest::newRow("touch") << 1;
  }
  void twoFingerSlideScrolls() {
    QFETCH(int, mode);
    TouchInputTranslator t = Translator(static_cast<TouchInputMode>(mode));
    t.PointerPressed(1, 400, 100, 0);
    t.PointerPressed(2, 500, 100, 10);
    InputActionList wheel;
    // Both fingers down by 65 units in 5-unit steps, fed pointer by pointer.
    for (int step = 1; step <= 13; ++step) {
      for (std::int64_t id : {1, 2}) {
        const InputActionList part = t.PointerMoved(id, id == 1 ? 400 : 500, 100 + 5 * step, 20 + step);
        wheel.insert(wheel.end(), part.begin(), part.end());
      }
    }
    // Two notches for the whole slide, not two for each finger.
    QCOMPARE(Describe(wheel), QString("[wheel(120) wheel(120)]"));
    // Back up from 165 to 95. The list is not cleared, so the next check sees the first two
    // notches as well.
    for (int step = 1; step <= 7; ++step) {
      for (std::int64_t id : {1, 2}) {
        const InputActionList part = t.PointerMoved(id, id == 1 ? 400 : 500, 165 - 10 * step, 40 + step);
        wheel.insert(wheel.end(), part.begin(), part.end());
      }
    }
    QCOMPARE(Describe(wheel), QString("[wheel(120) wheel(120) wheel(-120) wheel(-120)]"));
    EXPECT_ACTIONS(t.PointerReleased(1, 400, 95, 100));
    EXPECT_ACTIONS(t.PointerReleased(2, 500, 95, 110));  // no click after a scroll
  }

  void pointersAreTrackedApart() {
    TouchInputTranslator t = Translator(TouchInputMode::Touch);
    t.PointerPressed(1, 100, 100, 0);
    t.PointerMoved(1, 150, 100, 10);  // dragging now
    EXPECT_ACTIONS(t.PointerPressed(2, 600, 300, 20));
    EXPECT_ACTIONS(t.PointerMoved(2, 700, 300, 30));  // the other finger moves nothing
    EXPECT_ACTIONS(t.PointerReleased(2, 700, 300, 40));
    EXPECT_ACTIONS(t.PointerMoved(1, 160, 110, 50), MouseMoveAction{320, 220});  // first still drags
    EXPECT_ACTIONS(t.PointerMoved(99, 1, 1, 55));                                // unknown pointer
    // The last move was at 160 and the release is at 170, so the final position is sent before the
    // button goes up. Otherwise the drop would land 20 host pixels short.
    EXPECT_ACTIONS(t.PointerReleased(1, 170, 110, 60), MouseMoveAction{340, 220}, Up(0));
  }

  void releaseAllLetsGoOnce() {
    TouchInputTranslator t = Translator(TouchInputMode::Touch);
    t.PointerPressed(1, 100, 100, 0);
    t.PointerMoved(1, 150, 100, 10);
    EXPECT_ACTIONS(t.ReleaseAll(), Up(0));
    // The button is already up, so a second call must not send another release.
    EXPECT_ACTIONS(t.ReleaseAll());
    // The forgotten pointer's release does nothing; a new touch starts clean.
    EXPECT_ACTIONS(t.PointerReleased(1, 150, 100, 20));
    EXPECT_ACTIONS(t.PointerPressed(1, 100, 50, 30), MouseMoveAction{200, 100});
  }

  void nothingBeforeTheFirstViewport() {
    // Without SetViewport there is no picture to map a finger to.
    TouchInputTranslator t;
    EXPECT_ACTIONS(t.PointerPressed(1, 100, 100, 0));
    EXPECT_ACTIONS(t.PointerReleased(1, 100, 100, 50));
    EXPECT_ACTIONS(t.ReleaseAll());
  }

  void pointerModeMovesLikeATouchpad() {
    TouchInputTranslator t = Translator(TouchInputMode::Pointer);
    EXPECT_ACTIONS(t.PointerPressed(1, 800, 400, 0));  // where the finger lands does not matter
    // The pointer starts at (1000, 500) and travels twice as far as the finger: (10, -5) adds (20,
    // -10).
    EXPECT_ACTIONS(t.PointerMoved(1, 810, 395, 10), MouseMoveAction{1020, 490});  // from the centre
    EXPECT_ACTIONS(t.PointerReleased(1, 810, 395, 20));                           // moved: no click
    // A tap clicks where the pointer is.
    t.PointerPressed(2, 100, 100, 1000);
    // No move comes first, because the host already knows the pointer's place from the slide
    // above.
    EXPECT_ACTIONS(t.PointerReleased(2, 100, 100, 1050), Down(0), Up(0));
    // The pointer stops at the picture's edge.
    t.PointerPressed(3, 0, 0, 3000);
    // 1020 + 2 * 999 would be 3018, so x is held at the last column, 1999.
    EXPECT_ACTIONS(t.PointerMoved(3, 999, 0, 3010), MouseMoveAction{1999, 490});
  }

  void pointerModeTapThenPressDrags() {
    TouchInputTranslator t = Translator(TouchInputMode::Pointer);
    t.PointerPressed(1, 100, 100, 0);
    // The host learns where the pointer starts before the first click.
    EXPECT_ACTIONS(t.PointerReleased(1, 100, 100, 80), MouseMoveAction{1000, 500}, Down(0), Up(0));
    // This press comes 120 after the tap ended, so it holds the button at once, without waiting
    // for movement.
    EXPECT_ACTIONS(t.PointerPressed(1, 100, 100, 200), Down(0));
    EXPECT_ACTIONS(t.PointerMoved(1, 110, 100, 220), MouseMoveAction{1020, 500});
    EXPECT_ACTIONS(t.PointerReleased(1, 110, 100, 240), Up(0));
    // Too late for a second tap: a plain touch again.
    t.PointerPressed(1, 100, 100, 1000);
    t.PointerReleased(1, 100, 100, 1050);
    // 450 after the last release, the press no longer joins the tap.
    EXPECT_ACTIONS(t.PointerPressed(1, 100, 100, 1500));
  }
};

// Runs the tests on a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TouchInputTranslatorTests)
#include "TouchInputTranslatorTests.moc"
