/*
 * Follows gamepad state from device events to bytes and back. The mapper turns keys and axes into
 * a report, the tracker decides which reports are news and what must be released, the throttle
 * spaces the sends, and messages and rumble feedback make a round trip through their wire form.
 * Mapper, tracker and throttle remember earlier calls, so the order of steps inside a test
 * matters. Time comes in as arguments or from a manual clock, so nothing here sleeps. A report
 * without Valid counts as no report at all.
 */
#include <QTest>

#include <limits>

#include "brennix/core/GamepadInputMapper.h"
#include "brennix/core/GamepadReportTracker.h"

using namespace brennix::core;
namespace Key = AndroidGamepad;
namespace Btn = GamepadButtons;

namespace {
// A default-constructed report is not valid, so tests that need a resting but connected pad start
// from this one.
GamepadReport Valid() {
  GamepadReport r;
  r.Valid = true;
  return r;
}
GamepadReport WithButtons(std::uint16_t buttons) {
  GamepadReport r = Valid();
  r.Buttons = buttons;
  return r;
}
}  // namespace

class GamepadTests : public QObject {
  Q_OBJECT

 private slots:
  // The limits are exclusive: a stick must move by more than 1500 and a trigger by more than 12.
  // Button rows need no amount, since one flipped bit is enough.
  void significance_data() {
    QTest::addColumn<int>("field");  // 0 LX, 1 LY, 2 RX, 3 RY, 4 LT, 5 RT, 6 buttons
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("significant");
    const char* names[] = {"LX", "LY", "RX", "RY"};
    for (int axis = 0; axis < 4; ++axis) {
      QTest::addRow("%s by 1500", names[axis]) << axis << 1500 << false;
      QTest::addRow("%s by 1501", names[axis]) << axis << 1501 << true;
      QTest::addRow("%s by -1501", names[axis]) << axis << -1501 << true;
    }
    QTest::newRow("LT by 12") << 4 << 12 << false;
    QTest::newRow("LT by 13") << 4 << 13 << true;
    QTest::newRow("RT by 12") << 5 << 12 << false;
    QTest::newRow("RT by 13") << 5 << 13 << true;
    QTest::newRow("one button") << 6 << 1 << true;
  }
  void significance() {
    QFETCH(int, field);
    QFETCH(int, change);
    QFETCH(bool, significant);
    GamepadReport before = Valid();
    before.LeftX = before.LeftY = before.RightX = before.RightY = -2000;  // room either way
    before.LeftTrigger = before.RightTrigger = 100;
    GamepadReport after = before;
    // Pointers into `after`, in the order of field numbers 0 to 3, so the row's number picks the
    // stick axis to change.
    std::int16_t* axes[] = {&after.LeftX, &after.LeftY, &after.RightX, &after.RightY};
    if (field < 4) *axes[field] = static_cast<std::int16_t>(*axes[field] + change);
    if (field == 4) after.LeftTrigger = static_cast<std::uint8_t>(after.LeftTrigger + change);
    if (field == 5) after.RightTrigger = static_cast<std::uint8_t>(after.RightTrigger + change);
    if (field == 6) after.Buttons ^= Btn::A;
    QCOMPARE(GamepadReport::IsSignificantChange(before, after), significant);
    // Swapping the sides turns a trigger change of 113 - 100 = 13 into -13, so the comparison has
    // to use the size of the difference and not its sign. A release matters as much as a press.
    QCOMPARE(GamepadReport::IsSignificantChange(after, before), significant);

    // Without Valid on either side nothing is significant.
    GamepadReport invalid = after;
    invalid.Valid = false;
    QVERIFY(!GamepadReport::IsSignificantChange(before, invalid));
    QVERIFY(!GamepadReport::IsSignificantChange(invalid, before));
    // A missing report behaves like an invalid one.
    QVERIFY(!GamepadReport::IsSignificantChange(std::optional<GamepadReport>(before), std::nullopt));
  }

  // Asking does not start the interval; MarkSent() does. After it, 3 ms is too early and 3 + 1 = 4
  // ms is enough, while a true argument passes even inside the interval.
  void throttleLetsOneReportThroughPer4ms() {
    brennix::ManualClock clock;
    GamepadSendThrottle throttle(clock);
    QVERIFY(throttle.Allows(false));
    throttle.MarkSent();
    clock.Advance(3);
    QVERIFY(!throttle.Allows(false));
    QVERIFY(throttle.Allows(true));
    clock.Advance(1);
    QVERIFY(throttle.Allows(false));
    throttle.MarkSent();
    // The elapsed time is now -50 ms, which is below 4, so the throttle stays shut.
    clock.Set(clock.NowMs() - 50);  // the clock went back
    QVERIFY(!throttle.Allows(false));
  }

  void trackerSendsChangesAndReleases() {
    GamepadReportTracker tracker;
    QVERIFY(!tracker.Update(0, std::nullopt, 0).has_value());     // no pad, nothing held
    QVERIFY(!tracker.Update(0, GamepadReport{}, 0).has_value());  // invalid report

    auto first = tracker.Update(0, Valid(), 10);  // the pad's first state goes out
    QVERIFY(first && first->Report.IsNeutral());
    QVERIFY(!tracker.Update(0, Valid(), 26).has_value());  // unchanged neutral: never repeated

    GamepadReport held = WithButtons(Btn::A);
    held.LeftX = 9000;
    // News compared with the neutral state sent at 10, so it goes out at once and becomes the new
    // reference.
    auto press = tracker.Update(0, held, 42);
    QVERIFY(press);
    QCOMPARE(press->Report, held);
    QVERIFY(!tracker.Update(0, held, 58).has_value());
    // The refresh interval runs from the send at 42. The unchanged report at 58 was not sent and
    // must not restart it, or this call would still be 16 ms early.
    QVERIFY(tracker.Update(0, held, 42 + GamepadReportTracker::RefreshMs).has_value());  // held: refreshed

    // Despite its name this call changes state: it returns a neutral report for a pad that holds
    // something and forgets what was held, so the second call below is empty.
    const std::vector<GamepadMessage> releases = tracker.HeldKeys();
    QCOMPARE(releases.size(), std::size_t{1});
    QCOMPARE(releases[0].PadIndex, 0);
    QVERIFY(releases[0].Report.IsNeutral() && releases[0].Report.Valid);
    QVERIFY(tracker.HeldKeys().empty());
    // After the release the same press is news again.
    QVERIFY(tracker.Update(0, held, 5000).has_value());
    // The pad vanishing releases what it held, once.
    auto gone = tracker.Update(0, std::nullopt, 5016);
    // The pad held something again since the update at 5000, so its absence produces a neutral
    // report. With nothing held any more, the next absence is silent.
    QVERIFY(gone && gone->Report.IsNeutral());
    QVERIFY(!tracker.Update(0, std::nullopt, 5032).has_value());
    // Pad numbers 4 and -1 are out of range and yield nothing, although the same held report would
    // be news for pad 0.
    QVERIFY(!tracker.Update(4, held, 6000).has_value());
    QVERIFY(!tracker.Update(-1, held, 6000).has_value());
  }

  void messageWireForm() {
    GamepadReport report = WithButtons(Btn::A | Btn::DpadLeft);
    // Extreme values on both ends of the ranges would expose a lost sign or a truncated byte in
    // the round trip.
    report.LeftTrigger = 255;
    report.LeftX = -32768;
    report.RightY = 32767;
    const GamepadMessage message{2, report};
    const QByteArray bytes = message.Encode();
    QCOMPARE(bytes.size(), GamepadMessage::WireSize);
    QCOMPARE(GamepadMessage::Decode(bytes), std::optional<GamepadMessage>(message));
    // A message cut short is refused as a whole, not decoded with some fields left at zero.
    QVERIFY(!GamepadMessage::Decode(bytes.left(13)).has_value());
    QByteArray wrongType = bytes;
    // The first byte carries the message type; changing it alone makes the message unreadable.
    wrongType[0] = 9;
    QVERIFY(!GamepadMessage::Decode(wrongType).has_value());
  }

  // Amplitude is the level divided by 257, rounded down: 65535 / 257 = 255, 257 / 257 = 1 and 256
  // / 257 = 0. A shift by 8 bits would wrongly give 1 for 256.
  void rumbleLevels_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("amplitude");
    QTest::newRow("full") << 65535 << 255;
    QTest::newRow("smallest step") << 257 << 1;
    QTest::newRow("below a step") << 256 << 0;
    QTest::newRow("off") << 0 << 0;
  }
  void rumbleLevels() {
    QFETCH(int, level);
    QFETCH(int, amplitude);
    // The levels pass through Encode and Decode. The second one is fixed at 0x1234, whose bytes
    // differ, so swapped levels or swapped bytes would show.
    const auto decoded =
        GamepadFeedback::Decode(GamepadFeedback::FromLevels(0, static_cast<std::uint16_t>(level), 0x1234).Encode());
    QVERIFY(decoded);
    std::uint16_t first = 0, second = 0;
    RumbleFeedback::Read(*decoded, first, second);
    QCOMPARE(int(first), level);
    QCOMPARE(int(second), 0x1234);
    QCOMPARE(RumbleFeedback::ToAmplitude(first), amplitude);
  }

  void mapperKeysAndHat() {
    GamepadInputMapper mapper;
    QVERIFY(!mapper.GetReport().Valid);  // nothing from a device yet
    QVERIFY(!mapper.TryGetReport().has_value());
    mapper.NewDevice = true;
    // The return value tells whether the mapper took the key. A refused key must also leave
    // NewDevice set, which an accepted one clears.
    QVERIFY(!mapper.HandleKey(29, true, 0));  // a letter key is not the pad's
    QVERIFY(mapper.NewDevice);
    QVERIFY(mapper.HandleKey(Key::KeyButtonA, true, 0));
    QVERIFY(!mapper.NewDevice);
    // Some pads report this trigger as a key. It sets no bit in Buttons but reads as a full pull
    // of 255.
    QVERIFY(mapper.HandleKey(Key::KeyButtonR2, true, 0));
    // The hat becomes D-pad bits: negative X is left and positive Y is down, without the sign flip
    // that the stick's Y axis gets.
    mapper.SetAxis(GamepadAxis::HatX, -1.0f);
    mapper.SetAxis(GamepadAxis::HatY, 1.0f);
    GamepadReport report;
    QVERIFY(mapper.GetReport(report));
    QCOMPARE(report.Buttons, std::uint16_t(Btn::A | Btn::DpadLeft | Btn::DpadDown));
    QCOMPARE(report.RightTrigger, std::uint8_t{255});

    mapper.HandleKey(Key::KeyButtonA, false, 10);
    QCOMPARE(mapper.GetReport().Buttons, std::uint16_t(Btn::DpadLeft | Btn::DpadDown));
    // ReleaseAll lets go of keys and hat but keeps the report valid, so the neutral state can
    // still be sent. Reset goes back to having heard from no device.
    mapper.ReleaseAll();
    QVERIFY(mapper.GetReport().IsNeutral());
    QVERIFY(mapper.GetReport().Valid);
    mapper.Reset();
    QVERIFY(!mapper.GetReport().Valid);
  }

  void mapperScalesAxes_data() {
    QTest::addColumn<int>("axis");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("left X full right") << 0 << 1.0f << 32767;
    // The scale is symmetric, so full left is -32767 and -32768 is not reached.
    QTest::newRow("left X full left") << 0 << -1.0f << -32767;
    QTest::newRow("left X in dead zone") << 0 << 0.08f << 0;
    // What lies beyond the dead zone is stretched over the full range. A dead zone of 0.1 fits:
    // (0.55 - 0.1) / 0.9 = 0.5, and 0.5 * 32767 = 16383.5 rounds to 16384.
    QTest::newRow("left X just past dead zone") << 0 << 0.55f << 16384;
    // Android reports down as positive while the report counts up as positive, so Y changes sign.
    QTest::newRow("left Y down reads negative") << 1 << 1.0f << -32767;
    QTest::newRow("right Y up reads positive") << 3 << -1.0f << 32767;
    QTest::newRow("beyond range clamps") << 2 << 3.0f << 32767;
    // NaN fails ordinary comparisons and converting it to an integer is undefined, so it has to be
    // caught before scaling.
    QTest::newRow("NaN rests") << 0 << nan << 0;
    QTest::newRow("trigger full") << 4 << 1.0f << 255;
    // Plain scaling would give 0.6 * 255 = 153; the lower 151 comes from a small dead zone being
    // taken off first.
    QTest::newRow("trigger partly") << 5 << 0.6f << 151;
    QTest::newRow("trigger noise") << 4 << 0.01f << 0;
  }
  void mapperScalesAxes() {
    QFETCH(int, axis);
    QFETCH(float, value);
    QFETCH(int, expected);
    GamepadInputMapper mapper;
    mapper.SetAxis(axis, value);
    const GamepadReport r = mapper.GetReport();
    // Indexed by the same number that went into SetAxis, so this order must match the axis numbers
    // 0 to 5.
    const int values[] = {r.LeftX, r.LeftY, r.RightX, r.RightY, r.LeftTrigger, r.RightTrigger};
    QCOMPARE(values[axis], expected);
  }

  void mapperUsesConfiguredRange() {
    GamepadInputMapper mapper;
    mapper.ConfigureAxisRange(GamepadAxis::LeftTrigger, 0.0f, 255.0f);  // a pad reporting raw bytes
    mapper.ConfigureAxisRange(GamepadAxis::LeftX, 1.0f, -1.0f);         // nonsense: ignored
    QCOMPARE(mapper.GetDeviceProfile(GamepadAxis::LeftTrigger), (AxisRange{0.0f, 255.0f}));
    // A range whose minimum lies above its maximum leaves the default in place.
    QCOMPARE(mapper.GetDeviceProfile(GamepadAxis::LeftX), (AxisRange{-1.0f, 1.0f}));
    mapper.SetAxis(GamepadAxis::LeftTrigger, 255.0f);
    QCOMPARE(mapper.GetReport().LeftTrigger, std::uint8_t{255});
    // Reset also drops configured ranges, so a device's ranges must be set again after it.
    mapper.Reset();
    QCOMPARE(mapper.GetDeviceProfile(GamepadAxis::LeftTrigger), (AxisRange{0.0f, 1.0f}));
  }

  void menuGesture() {
    GamepadInputMapper mapper;
    // Held long enough: fires once, and START's release is marked consumed.
    mapper.HandleKey(Key::KeyButtonStart, true, 1000);
    QVERIFY(!mapper.PollMenuGesture(1000 + GamepadInputMapper::MenuHoldMs - 1));
    QVERIFY(!mapper.StartConsumed);
    // The hold is measured from the time given to HandleKey and fires when polled, at exactly
    // MenuHoldMs but not 1 ms earlier.
    QVERIFY(mapper.PollMenuGesture(1000 + GamepadInputMapper::MenuHoldMs));
    // The key is still down, but one hold fires once.
    QVERIFY(!mapper.PollMenuGesture(5000));
    mapper.HandleKey(Key::KeyButtonStart, false, 5100);
    QVERIFY(mapper.StartConsumed);

    // A short press is START alone.
    mapper.HandleKey(Key::KeyButtonStart, true, 6000);
    mapper.HandleKey(Key::KeyButtonStart, false, 6100);
    QVERIFY(!mapper.PollMenuGesture(9000));
    // The new press has cleared the mark left by the earlier hold, so this release counts as an
    // ordinary START.
    QVERIFY(!mapper.StartConsumed);

    // START with SELECT: at once.
    mapper.HandleKey(Key::KeyButtonSelect, true, 10000);
    mapper.HandleKey(Key::KeyButtonStart, true, 10010);
    // With SELECT already down no hold time applies: 1 ms after START is enough.
    QVERIFY(mapper.PollMenuGesture(10011));
    QVERIFY(mapper.StartConsumed);
    QVERIFY(!mapper.PollMenuGesture(12000));  // still held: not again
  }

  // The score adds 4 for a gamepad, 2 for a joystick and 1 for a D-pad, so a full pad gets 7. The
  // D-pad point counts just alongside one of the others, which keeps a remote control at 0.
  void deviceScores_data() {
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("score");
    // Android source values share class bits, so a non-zero AND is not a match; all bits of a
    // source must be present.
    QTest::newRow("keyboard (shares the button class bit)") << Key::SourceKeyboard << 0;
    QTest::newRow("remote control D-pad") << (Key::SourceDpad | Key::SourceKeyboard) << 0;
    QTest::newRow("joystick only") << Key::SourceJoystick << 2;
    QTest::newRow("gamepad buttons only") << Key::SourceGamepad << 4;
    QTest::newRow("full gamepad") << (Key::SourceGamepad | Key::SourceJoystick | Key::SourceDpad) << 7;
    QTest::newRow("touchscreen") << 0x1002 << 0;
  }
  void deviceScores() {
    QFETCH(int, sources);
    QFETCH(int, score);
    QCOMPARE(GamepadInputMapper::ScoreDevice(sources), score);
  }

  // A better candidate takes over after a short idle time, an equal one needs a longer one. An
  // idle time of 0 means the selected device was never used: an equal candidate wins at once, a
  // worse one still does not. Negative idle time counts as busy.
  void deviceSwitching_data() {
    QTest::addColumn<int>("current");  // -1: none selected
    QTest::addColumn<int>("candidate");
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<bool>("switchNow");
    QTest::newRow("nothing selected") << -1 << 2 << qint64(0) << true;
    QTest::newRow("candidate is no gamepad") << -1 << 0 << qint64(0) << false;
    QTest::newRow("better, selected busy") << 2 << 7 << qint64(100) << false;
    QTest::newRow("better, selected idle") << 2 << 7 << qint64(500) << true;
    QTest::newRow("equal, selected idle briefly") << 7 << 7 << qint64(1000) << false;
    QTest::newRow("equal, selected idle long") << 7 << 7 << qint64(3000) << true;
    QTest::newRow("selected never used, equal") << 7 << 7 << qint64(0) << true;
    QTest::newRow("selected never used, worse") << 7 << 4 << qint64(0) << false;
    QTest::newRow("clock went back") << 2 << 7 << qint64(-10) << false;
  }
  void deviceSwitching() {
    QFETCH(int, current);
    QFETCH(int, candidate);
    QFETCH(qint64, idleMs);
    QFETCH(bool, switchNow);
    // The table column holds plain integers, so -1 is turned into the empty optional that means no
    // device is selected.
    const std::optional<int> rank = current < 0 ? std::nullopt : std::optional<int>(current);
    QCOMPARE(GamepadInputMapper::ShouldSwitchDevice(rank, candidate, idleMs), switchNow);
  }
};

QTEST_GUILESS_MAIN(GamepadTests)
#include "GamepadTests.moc"
