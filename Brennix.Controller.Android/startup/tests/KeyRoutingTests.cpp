// Key routing as event sequences: which hooks run, what is consumed, and what
// reaches the framework's own dispatch.
#include <memory>

#include <QtTest>

#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/startup/MainActivity.h"

using namespace brennix;
namespace brennix::app::startup {
using android::KeyEvent;

namespace {

// "gD96": gamepad source, key-down, BUTTON_A. Sources: g gamepad, k keyboard,
// d D-pad (remote). Actions: D down, R repeat (count after ':', default 1), U up,
// X cancelled up. Example: "gR23:2".
KeyEvent Parse(const QString& token) {
  // Reads the token by position: source letter, action letter, then the key code with an optional
  // count. There is no validation, so a token needs at least two characters.
  KeyEvent e;
  const QChar source = token[0];
  // A gamepad token carries both the gamepad and the joystick bits. Any letter other than g or d
  // falls through to keyboard.
  e.source = source == QLatin1Char('g')   ? android::Source::Gamepad | android::Source::Joystick
             : source == QLatin1Char('d') ? android::Source::Dpad
                                          : android::Source::Keyboard;
  const QChar action = token[1];
  QString rest = token.mid(2);
  int repeat = 1;
  if (rest.contains(QLatin1Char(':'))) {
    // The count has to be read before rest is cut down to the key code. For "gR23:2" rest starts
    // as "23:2", repeat becomes 2, and rest ends as "23".
    repeat = rest.section(QLatin1Char(':'), 1).toInt();
    rest = rest.section(QLatin1Char(':'), 0, 0);
  }
  e.keyCode = rest.toInt();
  // These fields get fixed non-zero values so that a copy which loses one of them is noticed.
  // "gD96" yields scan code 396 and event time 1096.
  e.deviceId = 7;
  e.scanCode = 300 + e.keyCode;
  e.downTime = 1000;
  e.eventTime = 1000 + e.keyCode;
  e.flags = 0x8;
  if (action == QLatin1Char('D')) {
    e.action = KeyEvent::ActionDown;
  } else if (action == QLatin1Char('R')) {
    // A repeat is a key-down whose repeat count is above zero; there is no separate action for it.
    e.action = KeyEvent::ActionDown;
    e.repeatCount = repeat;
  } else if (action == QLatin1Char('U')) {
    e.action = KeyEvent::ActionUp;
  } else if (action == QLatin1Char('X')) {
    e.action = KeyEvent::ActionUp;
    // Or-ed in, so the 0x8 set above stays alongside the cancelled bit.
    e.flags |= KeyEvent::FlagCanceled;
  } else {
    e.action = KeyEvent::ActionMultiple;
  }
  return e;
}

// Writes an event in the short form of the base column. Source, repeat number and the cancelled
// flag are left out, so "kR4:3" comes back as "R4" and a cancelled key-up as a plain "U".
QString Format(const KeyEvent& e) {
  QString action = e.action == KeyEvent::ActionUp ? QStringLiteral("U")
                   : e.repeatCount > 0            ? QStringLiteral("R")
                                                  : QStringLiteral("D");
  return action + QString::number(e.keyCode);
}

// One list is shared by the hooks of a row, so the calls column checks their order relative to
// each other as well as their number.
struct Recorder {
  QStringList calls;
};

// Keeps a reference to the recorder, which must therefore outlive the handler. The accepted kinds
// are a string of digits, so this works for single-digit kinds.
class RecordingButtons final : public IGamepadButtonHandler {
 public:
  RecordingButtons(Recorder& recorder, QString accepts) : recorder_(recorder), accepts_(std::move(accepts)) {}
  bool CanHandle(int kind) override {
    // The question is logged before it is answered, so a refusal still shows up as "can" with no
    // "kind" after it.
    recorder_.calls << QStringLiteral("can%1").arg(kind);
    // With "01" kinds 0 and 1 are accepted. With "-" no digit matches and each kind is refused.
    return accepts_.contains(QString::number(kind));
  }
  void Handle(int kind) override { recorder_.calls << QStringLiteral("kind%1").arg(kind); }

 private:
  Recorder& recorder_;
  QString accepts_;
};

}  // namespace

class KeyRoutingTests : public QObject {
  Q_OBJECT

 private slots:
  // The hooks are static and capture locals of the test function by reference. Qt Test calls this
  // after each data row; without it the next row could run a hook whose captures are gone.
  void cleanup() { MainActivity::ResetStaticsForTests(); }

  void routing_data() {
    // hooks: b=back hook answering true, B=answering false, m=menu subscriber,
    // n<kinds>=button handler accepting those kinds (n- accepts none), p=D-pad hook
    // true, P=false, s=shoulder hook true, f=key filter taking everything.
    QTest::addColumn<QString>("hooks");
    QTest::addColumn<QString>("events");
    // The string is compared whole, so it needs exactly one digit for each token in events.
    QTest::addColumn<QString>("consumed");  // one 1/0 per event
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("base");  // what reached the base dispatch

    // The hook is asked at the first key-down. Its true answer then covers the three repeats and
    // the key-up, hence five 1s but a single "back".
    QTest::newRow("back taken: down, repeats and up swallowed, hook once") << "b"
                                                                           << "kD4 kR4:1 kR4:2 kR4:3 kU4"
                                                                           << "11111"
                                                                           << "back"
                                                                           << "";
    // A refusal also holds for the whole press: the repeat and the key-up go to the base without
    // the hook being asked again.
    QTest::newRow("back declined: the whole press reaches the base") << "B"
                                                                     << "kD4 kR4:1 kU4"
                                                                     << "000"
                                                                     << "back"
                                                                     << "D4 R4 U4";
    QTest::newRow("no back hook: base") << ""
                                        << "kD4 kU4"
                                        << "00"
                                        << ""
                                        << "D4 U4";
    // Key 97 depends on its source: this row and the D-pad row expect back, while the same code
    // from a keyboard passes through untouched.
    QTest::newRow("gamepad B is back") << "b"
                                       << "gD97 gU97"
                                       << "11"
                                       << "back"
                                       << "";
    QTest::newRow("keyboard B is not back") << "b"
                                            << "kD97 kU97"
                                            << "00"
                                            << ""
                                            << "D97 U97";
    QTest::newRow("D-pad remote B is back") << "b"
                                            << "dD97 dU97"
                                            << "11"
                                            << "back"
                                            << "";

    // The handler would accept kind 1, yet no "can1" is expected: a subscriber takes the key over
    // completely. The down and the repeat are consumed silently.
    QTest::newRow("menu with a subscriber: raised at key-up only, button handler never asked") << "mn1"
                                                                                               << "kD82 kR82:1 kU82"
                                                                                               << "111"
                                                                                               << "menu"
                                                                                               << "";
    QTest::newRow("menu without a subscriber: button kind 1 at key-down") << "n1"
                                                                          << "kD82 kU82"
                                                                          << "11"
                                                                          << "can1 kind1"
                                                                          << "";

    // The key-down asks about kind 0 and is consumed, but the action waits for the key-up, because
    // until then the press may still turn into a long one.
    QTest::newRow("confirm quick press: kind 0 at key-up") << "n01"
                                                           << "gD23 gU23"
                                                           << "11"
                                                           << "can0 kind0"
                                                           << "";
    // The first repeat asks for kind 1 and runs it. After that the second repeat and the key-up
    // are swallowed without a call, so one hold gives one action.
    QTest::newRow("confirm held: kind 1 at the first repeat, no kind 0") << "n01"
                                                                         << "gD23 gR23:1 gR23:2 gU23"
                                                                         << "1111"
                                                                         << "can0 can1 kind1"
                                                                         << "";
    // Kind 1 is refused at both repeats, so "can1" appears twice. The press then still counts as
    // short and the key-up runs kind 0.
    QTest::newRow("confirm held, long press declined: asked again at the next repeat, then kind 0")
        << "n0"
        << "gD66 gR66:1 gR66:2 gU66"
        << "1111"
        << "can0 can1 can1 kind0"
        << "";
    // The key-up is consumed because its key-down was, but the cancelled flag keeps kind 0 from
    // running.
    QTest::newRow("cancelled key-up gives nothing") << "n0"
                                                    << "kD66 kX66"
                                                    << "11"
                                                    << "can0"
                                                    << "";
    // Swallowing the key-up here would leave the framework with a key-down that never ends, so a
    // refused press must go through whole.
    QTest::newRow("handler declines first key-down: key goes on, its up not swallowed") << "n-"
                                                                                        << "kD66 kU66"
                                                                                        << "00"
                                                                                        << "can0"
                                                                                        << "D66 U66";
    // Unlike the confirm keys, this one acts at once on key-down; the key-up is swallowed only to
    // complete the pair.
    QTest::newRow("X button: kind 2 at key-down, up swallowed") << "n2"
                                                                << "gD99 gU99"
                                                                << "11"
                                                                << "can2 kind2"
                                                                << "";
    QTest::newRow("numpad enter is a confirm key") << "n0"
                                                   << "kD160 kU160"
                                                   << "11"
                                                   << "can0 kind0"
                                                   << "";

    // The result "101" shows that the hook is asked for the first down alone. The repeat passes to
    // the base, while the key-up is still held back.
    QTest::newRow("D-pad hook takes first down, up swallowed, repeats go on") << "p"
                                                                              << "gD19 gR19:1 gU19"
                                                                              << "101"
                                                                              << "dpad"
                                                                              << "R19";
    QTest::newRow("D-pad hook declines: framework navigation") << "P"
                                                               << "gD20 gU20"
                                                               << "00"
                                                               << "dpad"
                                                               << "D20 U20";
    // The hook is installed and would answer true, but the empty calls column shows that it is not
    // asked for a keyboard arrow key.
    QTest::newRow("keyboard D-pad skips the navigation step") << "p"
                                                              << "kD21 kU21"
                                                              << "00"
                                                              << ""
                                                              << "D21 U21";
    // The five digits are down, repeat and up of 102, then down and up of 103. Only the repeat is
    // 0, and it is also the only event to reach the base.
    QTest::newRow("shoulders: -1 and +1 on the first down only") << "s"
                                                                 << "gD102 gR102:1 gU102 gD103 gU103"
                                                                 << "10111"
                                                                 << "shoulder-1 shoulder1"
                                                                 << "R102";

    // Consumed and base are not opposites here: the original event reports 1 while a copy with key
    // code 23 goes to the base.
    QTest::newRow("A with no hook: re-dispatched as DPAD_CENTER down and up") << ""
                                                                              << "gD96 gU96"
                                                                              << "11"
                                                                              << ""
                                                                              << "D23 U23";
    // The hook takes the down and the matching up is swallowed, but the repeat is remapped and
    // sent on. The base therefore sees R23 without a D23 before it.
    QTest::newRow("A taken by the D-pad hook: up swallowed, repeat re-dispatched") << "p"
                                                                                   << "gD96 gR96:1 gU96"
                                                                                   << "111"
                                                                                   << "dpad"
                                                                                   << "R23";
    QTest::newRow("A from a keyboard is not remapped") << ""
                                                       << "kD96 kU96"
                                                       << "00"
                                                       << ""
                                                       << "D96 U96";

    // The filter is called for both events, the back hook only for the down. The two 1s come from
    // the back hook, since the filter answers false.
    QTest::newRow("key filter sees everything first") << "fb"
                                                      << "kD4 kU4"
                                                      << "11"
                                                      << "filter back filter"
                                                      << "";
    // Even with a gamepad source and a D-pad hook in place, key 24 goes straight to the base and
    // no hook is called.
    QTest::newRow("system keys are never gamepad class") << "p"
                                                         << "gD24 gU24"
                                                         << "00"
                                                         << ""
                                                         << "D24 U24";
  }

  void routing() {
    QFETCH(QString, hooks);
    QFETCH(QString, events);
    QFETCH(QString, consumed);
    QFETCH(QString, calls);
    QFETCH(QString, base);

    // Shared with the activity, so the test can still read the recorded base keys once the events
    // have been sent.
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    Recorder recorder;

    // The match is case-sensitive, which keeps b apart from B and p apart from P.
    if (hooks.contains('b'))
      MainActivity::BackHandler.Set([&] {
        recorder.calls << "back";
        return true;
      });
    if (hooks.contains('B'))
      MainActivity::BackHandler.Set([&] {
        recorder.calls << "back";
        return false;
      });
    if (hooks.contains('m')) MainActivity::MenuKeyPressed.Add([&] { recorder.calls << "menu"; });
    if (hooks.contains('p'))
      MainActivity::DpadNavigationHandler.Set([&] {
        recorder.calls << "dpad";
        return true;
      });
    if (hooks.contains('P'))
      MainActivity::DpadNavigationHandler.Set([&] {
        recorder.calls << "dpad";
        return false;
      });
    if (hooks.contains('s'))
      MainActivity::ShoulderButtonHandler.Set([&](int delta) {
        recorder.calls << QStringLiteral("shoulder%1").arg(delta);
        return true;
      });
    if (hooks.contains('f'))
      MainActivity::KeyFilter.Set([&](const KeyEvent&) {
        recorder.calls << "filter";
        // False lets the event carry on to the later steps, so a row can show the filter running
        // ahead of the back hook.
        return false;
      });
    const int n = hooks.indexOf('n');
    if (n >= 0) {
      QString accepts;
      // Collects the digits or dash right after n and stops at any other character. "mn1" gives
      // "1" and "n01" gives "01".
      for (int i = n + 1; i < hooks.size() && (hooks[i].isDigit() || hooks[i] == '-'); ++i) accepts += hooks[i];
      MainActivity::ButtonHandler.Set(std::make_shared<RecordingButtons>(recorder, accepts));
    }

    QString results;
    // The events of a row go through one activity in order, because the outcome of a repeat or
    // key-up depends on the key-down before it.
    for (const QString& token : events.split(' ', Qt::SkipEmptyParts))
      results += activity.DispatchKeyEvent(Parse(token)) ? '1' : '0';

    QStringList reached;
    for (const auto& e : platform->baseKeys) reached << Format(e);
    // All three results are needed: a remapped key is consumed and still reaches the base, so
    // neither of those two can be worked out from the other.
    QCOMPARE(results, consumed);
    QCOMPARE(recorder.calls.join(' '), calls);
    QCOMPARE(reached.join(' '), base);
  }

  // With no hooks set, A is remapped to the D-pad centre key. The key code is the one field that
  // may differ from the original.
  void remappedAKeepsEveryOtherAttribute() {
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    MainActivity activity(platform);
    const KeyEvent a = Parse("gD96");
    QVERIFY(activity.DispatchKeyEvent(a));
    QCOMPARE(platform->baseKeys.size(), std::size_t(1));
    const KeyEvent& copy = platform->baseKeys[0];
    QCOMPARE(copy.keyCode, android::Keycode::DpadCenter);
    QCOMPARE(copy.downTime, a.downTime);
    QCOMPARE(copy.eventTime, a.eventTime);
    QCOMPARE(copy.deviceId, a.deviceId);
    QCOMPARE(copy.scanCode, a.scanCode);
    QCOMPARE(copy.flags, a.flags);
    QCOMPARE(copy.source, a.source);
  }

  void bridgeAndTrackerComeFirst() {
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    MainActivity activity(platform);
    QStringList order;
    MainActivity::InputModeKeyHook.Set([&](const KeyEvent&) {
      order << "tracker";
      // Answering true marks the event as gamepad class whatever its source; the keyboard key at
      // the end of the test depends on this.
      return true;
    });
    MainActivity::GamepadKeyHook.Set([&](const KeyEvent& e) {
      order << "bridge";
      // Takes key 96 alone. That ends the first dispatch before the filter, while key 97 later
      // gets past the bridge to the back step.
      return e.keyCode == 96;
    });
    MainActivity::KeyFilter.Set([&](const KeyEvent&) {
      order << "filter";
      return false;
    });
    QVERIFY(activity.DispatchKeyEvent(Parse("gD96")));
    // Checked before the second dispatch, which runs the same hooks and would add more entries to
    // the list.
    QCOMPARE(order.join(' '), QStringLiteral("tracker bridge"));
    // The tracker's answer decides gamepad class: a keyboard B counts as back.
    bool back = false;
    // The assignment is also the return value, so the hook records that it ran and answers true in
    // one step.
    MainActivity::BackHandler.Set([&] { return back = true; });
    QVERIFY(activity.DispatchKeyEvent(Parse("kD97")));
    QVERIFY(back);
  }

  // The desktop platform lets Qt deliver a press only when the base dispatch is
  // handed that very event; a copy swallows every click on the window.
  void touchReachesTheBaseDispatchAsTheSameEvent() {
    struct IdentityPlatform : android::FakeActivityPlatform {
      const android::MotionEvent* handed = nullptr;
      bool BaseDispatchTouchEvent(const android::MotionEvent& event) override {
        // Keeps the address, not a copy, then forwards to the fake so that its normal handling
        // still takes place.
        handed = &event;
        return FakeActivityPlatform::BaseDispatchTouchEvent(event);
      }
    };
    auto platform = std::make_shared<IdentityPlatform>();
    MainActivity activity(platform);
    android::MotionEvent down;
    down.action = android::MotionEvent::ActionDown;
    activity.DispatchTouchEvent(down);
    // Compares addresses, so an equal copy would fail. The event is still in scope here, which
    // keeps the pointer valid.
    QCOMPARE(platform->handed, &down);
  }

  void touchAndMotion() {
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    MainActivity activity(platform);
    int touches = 0;
    QList<float> seen;
    MainActivity::InputModeTouchHook.Set([&] { ++touches; });
    MainActivity::InputModeMotionHook.Set([&](const android::MotionEvent& e) { seen << e.GetAxisValue(0); });
    // Consumes a motion when axis 0 is above 0.5, so the two stick positions below fall on either
    // side of the limit.
    MainActivity::GamepadMotionHook.Set([](const android::MotionEvent& e) { return e.GetAxisValue(0) > 0.5f; });

    android::MotionEvent down;
    down.action = android::MotionEvent::ActionDown | (1 << 8);  // pointer index bits do not matter
    android::MotionEvent move;
    move.action = android::MotionEvent::ActionMove;
    QVERIFY(!activity.DispatchTouchEvent(down));
    QVERIFY(!activity.DispatchTouchEvent(move));
    // Only the down counts as a touch for the input mode hook; the move leaves the counter at 1.
    // Both events still reach the base.
    QCOMPARE(touches, 1);
    QCOMPARE(platform->baseTouches.size(), std::size_t(2));

    android::MotionEvent stick;
    stick.SetAxisValue(0, 0.9f);
    QVERIFY(activity.DispatchGenericMotionEvent(stick));
    stick.SetAxisValue(0, 0.1f);
    QVERIFY(!activity.DispatchGenericMotionEvent(stick));
    // The mode hook sees both positions, including the 0.9 that the gamepad hook consumes. Exact
    // comparison works because the floats are stored and read back without arithmetic.
    QCOMPARE(seen, (QList<float>{0.9f, 0.1f}));
    // Only the 0.1 motion arrives here, as the consumed one must not be dispatched a second time.
    QCOMPARE(platform->baseMotions.size(), std::size_t(1));
  }
};

}  // namespace brennix::app::startup

QTEST_GUILESS_MAIN(brennix::app::startup::KeyRoutingTests)
#include "KeyRoutingTests.moc"
