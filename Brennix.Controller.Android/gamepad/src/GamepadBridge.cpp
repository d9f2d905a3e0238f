/*
 * Turns key events, motion events and a 16 ms tick into messages for the attached client. The two
 * event handlers let the device manager decide whether an event belongs to the selected pad, feed
 * its mapper, and call SendReport, which passes the resulting report through the tracker. The tick
 * sends reports too, and drives pointer emulation, wheel repeat, rumble, scheduled actions, device
 * rescans and statistics. All of them share the one State object without a lock, so host feedback
 * is posted to the UI thread first. Attach builds the device manager and timer; Detach sends the
 * releases before it lets the client go.
 */
#include "brennix/app/gamepad/GamepadBridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <algorithm>

#include "GamepadBridgeState.h"
#include "GamepadLog.h"
#include "brennix/app/gamepad/BluetoothGamepadLink.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::gamepad {
using bridge::S;

namespace bridge {
State& S() {
  static State state;
  // Runs once, on first use, so the first tick measures its gap from this moment.
  static const bool started = (state.lastTickMs = state.Now(), true);
  (void)started;
  return state;
}
}  // namespace bridge

namespace {
startup::HookToken g_keyToken = 0;
startup::HookToken g_motionToken = 0;

const char* ModeName(GamepadBridgeMode mode) {
  switch (mode) {
    case GamepadBridgeMode::Mouse: return "1 (mouse)";
    case GamepadBridgeMode::GamepadAndMouse: return "2 (gamepad and mouse)";
    default: return "0 (gamepad)";
  }
}

// Each of these two tests excludes a single mode, so GamepadAndMouse passes both.
bool SendsReports() { return S().mode != GamepadBridgeMode::Mouse; }
bool EmulatesMouse() { return S().mode != GamepadBridgeMode::Gamepad; }

// Goes straight to the client, past the mode and enabled tests of SendReport, because SetMode and
// SetEnabled change those values before they ask for the releases.
void SendHeldKeys(const char* what) {
  auto& s = S();
  if (!s.client) return;
  logging::Guarded(what, [&] {
    for (const auto& message : s.tracker.HeldKeys()) s.client->SendGamepadMessage(message);
  });
}

void SendReport(std::int64_t now, bool forced, bool fromTick);

// A motion held back by the spacing goes out when the spacing ends, not at the
// next event or tick.
void SendWhenSpacingEnds(std::int64_t now) {
  auto& s = S();
  if (!s.spacingTimer) {
    s.spacingTimer = std::make_unique<QTimer>();
    s.spacingTimer->setSingleShot(true);
    s.spacingTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(s.spacingTimer.get(), &QTimer::timeout,
                     [] { logging::Guarded("held motion", [] { SendReport(S().Now(), false, false); }); });
  }
  // A running timer is left alone: the report is read when it fires, so it picks up motions that
  // arrive in between.
  if (s.spacingTimer->isActive()) return;
  // With the last report at 100 and now 101, the wait is 3 ms. If the clock reads earlier than the
  // last report, the clamp limits the wait to 4 ms.
  const std::int64_t wait = std::clamp<std::int64_t>(s.lastReportMs + GamepadBridge::MotionSendIntervalMs - now, 0,
                                                     GamepadBridge::MotionSendIntervalMs);
  s.spacingTimer->start(static_cast<int>(wait));
}

// Forced calls, from keys and ticks, skip the spacing; motion does not. A motion that comes too
// early is not lost, since the mapper already holds it and the spacing timer calls back here.
void SendReport(std::int64_t now, bool forced, bool fromTick) {
  auto& s = S();
  if (!s.devices || !s.client || !s.enabled || !SendsReports()) return;
  if (!forced && (now < s.lastReportMs || now - s.lastReportMs < GamepadBridge::MotionSendIntervalMs)) {
    SendWhenSpacingEnds(now);
    return;
  }
  // This report carries the current state, so a pending held motion has nothing left to add.
  if (s.spacingTimer) s.spacingTimer->stop();
  auto message = s.tracker.Update(0, s.devices->GetReport(), now);
  // Without a message lastReportMs stays as it was, so an unchanged state does not delay the next
  // motion.
  if (!message) return;
  s.client->SendGamepadMessage(*message);
  s.lastReportMs = now;
  ++s.reportsSent;
  if (fromTick) ++s.tickReportsSent;
}

void RecordInputEvent(std::int64_t eventTime, bool changed, std::int64_t samples) {
  auto& s = S();
  const std::int64_t latency = std::max<std::int64_t>(0, s.Now() - eventTime);
  ++s.eventCount;
  s.latencySum += latency;
  s.latencyMax = std::max(s.latencyMax, latency);
  s.batchedSamples += samples;
  // Zero means no earlier event. The value survives the end of a statistics window, so a gap may
  // span two windows.
  if (s.lastEventTime != 0) {
    const std::int64_t gap = eventTime - s.lastEventTime;
    // A gap of a second or more counts as a pause, not as an interval. Shorter ones all compete
    // for the maximum, but only those that end in a changed report enter the percentile list.
    if (gap < 1000) {
      s.intervalMax = std::max(s.intervalMax, gap);
      if (changed) s.intervals.push_back(gap);
    }
  }
  s.lastEventTime = eventTime;
}

// Needs a sorted, non-empty list, since size() - 1 would wrap around on an empty one. With 10
// values, 0.5 gives index 5 and 0.95 gives index 9; the minimum keeps a fraction of 1 inside the
// list.
std::int64_t Percentile(const std::vector<std::int64_t>& sorted, double fraction) {
  const auto index =
      std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())));
  return sorted[index];
}

QString FormatIntervalStatistics() {
  // Sorts a copy and leaves the recorded list in order of arrival.
  auto sorted = S().intervals;
  if (sorted.empty()) return QStringLiteral("no intervals");
  std::sort(sorted.begin(), sorted.end());
  const auto over50 = std::count_if(sorted.begin(), sorted.end(), [](std::int64_t v) { return v > 50; });
  return QStringLiteral("n=%1 p50=%2 p95=%3 max=%4 >50ms=%5")
      .arg(sorted.size())
      .arg(Percentile(sorted, 0.5))
      .arg(Percentile(sorted, 0.95))
      .arg(sorted.back())
      .arg(over50);
}

void LogStatistics(std::int64_t now) {
  auto& s = S();
  // The first call only opens the window, as there is no start time to measure from.
  if (s.windowStartMs == 0) {
    s.windowStartMs = now;
    return;
  }
  const std::int64_t window = now - s.windowStartMs;
  if (window < GamepadBridge::StatisticsWindowMs) return;
  // Also protects the average from a division by zero. A window of 2000 ms with 240 events gives a
  // rate of 120/s; one without events logs nothing and keeps the previous line, but its counters
  // are still reset below.
  if (s.eventCount > 0) {
    const QString link = s.client ? s.client->LinkLabel().value_or(QStringLiteral("-")) : QStringLiteral("-");
    s.lastStatistics = QStringLiteral(
                           "%1s events=%2 rate=%3/s latency avg=%4 max=%5 ms interval max=%6 ms "
                           "tick gap max=%7 ms reports=%8 from tick=%9 link=%10 intervals %11 batched=%12")
                           .arg(static_cast<double>(window) / 1000.0, 0, 'f', 1)
                           .arg(s.eventCount)
                           .arg(window > 0 ? s.eventCount * 1000 / window : 0)
                           .arg(s.latencySum / s.eventCount)
                           .arg(s.latencyMax)
                           .arg(s.intervalMax)
                           .arg(s.tickGapMax)
                           .arg(s.reportsSent)
                           .arg(s.tickReportsSent)
                           .arg(link)
                           .arg(FormatIntervalStatistics())
                           .arg(s.batchedSamples);
    logging::Info(s.lastStatistics);
  }
  s.windowStartMs = now;
  s.tickGapMax = s.intervalMax = s.latencyMax = s.latencySum = s.eventCount = s.batchedSamples = 0;
  s.tickReportsSent = s.reportsSent = 0;
  s.intervals.clear();
}

// Used when the mode changes or input is switched off, so that nothing held before stays held
// afterwards.
void ReleaseAll() {
  auto& s = S();
  SendHeldKeys("release");
  if (s.devices) {
    s.devices->Mapper().ReleaseAll();
    s.devices->StopVibration();
  }
  // Without this RefreshRumble would start the motors again on a later tick.
  s.motor2 = s.motor1 = 0;
  bridge::ReleaseMouseButtons();
}

void CheckDeviceChange() {
  auto& s = S();
  if (!s.devices) return;
  const bool has = s.devices->HasDevice();
  const QString& name = s.devices->DeviceName();
  const auto& note = s.devices->VibrationNote();
  if (has == s.lastDeviceFlag && name == s.lastDeviceName && note == s.lastVibrationNote) return;
  // The copies are updated before the event is raised, so a nested call finds no difference. The
  // references above point into the device manager and must not be used after Raise, because a
  // handler may detach and destroy it.
  s.lastDeviceFlag = has;
  s.lastDeviceName = name;
  s.lastVibrationNote = note;
  GamepadBridge::StatusChanged.Raise();
}

void RefreshRumble(std::int64_t now) {
  auto& s = S();
  // Steady until the host sends zero or the session ends: a host asks once.
  if (s.motor1 == 0 && s.motor2 == 0) return;
  if (now < s.nextRumbleMs) return;
  // A refresh at 1000 allows the next at 1150, which then happens on the first tick at or after
  // that time.
  s.nextRumbleMs = now + GamepadBridge::RumbleRefreshMs;
  if (s.devices) s.devices->Vibrate(s.motor1, s.motor2);
}

void ApplyGamepadFeedback(const core::GamepadFeedback& payload) {
  auto& s = S();
  logging::Guarded("rumble", [&] {
    // Logged once per attachment; Detach clears the flag.
    if (!s.firstFeedbackLogged) {
      s.firstFeedbackLogged = true;
      QString device = QStringLiteral("no gamepad");
      if (s.devices && s.devices->HasDevice())
        device = s.devices->VibrationNote().value_or(QStringLiteral("gamepad motors"));
      logging::Info("first rumble from the host: ", int(payload.FirstMotorLow), "/", int(payload.FirstMotorHigh), ", ",
                    device, ", input ", s.enabled ? "on" : "off");
    }
    const auto [first, second] = core::RumbleFeedback::Read(payload);
    // Scales 16 bits down to 8: 65535 / 257 is 255. Values below 257 become 0 and count as off.
    s.motor1 = static_cast<std::uint8_t>(first / 257);
    s.motor2 = static_cast<std::uint8_t>(second / 257);
    const std::int64_t now = s.Now();
    if (!s.devices) return;
    if (s.motor1 == 0 && s.motor2 == 0) {
      s.devices->StopVibration();
    } else {
      // The new strength is applied at once, so the periodic refresh starts its interval again
      // from here.
      s.nextRumbleMs = now + GamepadBridge::RumbleRefreshMs;
      s.devices->Vibrate(s.motor1, s.motor2);
    }
  });
}

// On the client's thread: only hands the payload to the UI thread, for this
// attachment alone.
void OnGamepadFeedback(std::uint64_t attachment, const core::GamepadFeedback& payload) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // The payload is captured by value because the caller's reference may be gone when the UI thread
  // runs this.
  Post(app, [attachment, payload] {
    // Attach and Detach both raise the attachment number, so a payload posted during one session
    // is dropped if that session has ended, even when another is already attached.
    if (S().attachment == attachment && S().client) ApplyGamepadFeedback(payload);
  });
}

// Our events carry no device object: the manager looks it up only for a device
// that is not the selected one.
bool AcceptsFrom(int deviceId, int source) { return S().devices->AcceptsEvent(deviceId, nullptr, source); }

// The timer and the client go before the application object does, and the host
// gets its releases while the session still runs.
void DetachWhenTheApplicationQuits() {
  // The pointer turns null when the application object is destroyed, so a later application gets
  // its own connection while the same one is connected only once.
  static QPointer<QCoreApplication> hooked;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || hooked == app) return;
  hooked = app;
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { GamepadBridge::Detach(); });
}
}  // namespace

GamepadBridgeMode GamepadBridge::Mode() { return S().mode; }

void GamepadBridge::SetMode(std::int32_t mode) {
  SetMode(mode == 1   ? GamepadBridgeMode::Mouse
          : mode == 2 ? GamepadBridgeMode::GamepadAndMouse
                      : GamepadBridgeMode::Gamepad);
}

void GamepadBridge::SetMode(GamepadBridgeMode mode) {
  auto& s = S();
  if (s.mode == mode) return;
  s.mode = mode;
  // The new mode may not send the matching key-up: in Mouse mode SendReport returns early, and a
  // button held on the host would stay down.
  ReleaseAll();
  StatusChanged.Raise();
  logging::Info("mode ", ModeName(mode), ": ", BuildStatusReport());
}

bool GamepadBridge::Enabled() { return S().enabled; }

void GamepadBridge::SetEnabled(bool enabled) {
  auto& s = S();
  if (s.enabled == enabled) return;
  s.enabled = enabled;
  if (!enabled) ReleaseAll();
  logging::Info("input ", enabled ? "on" : "off");
}

bool GamepadBridge::LocalUiActive() { return S().localUiActive; }

void GamepadBridge::SetLocalUiActive(bool active) {
  auto& s = S();
  if (s.localUiActive == active) return;
  s.localUiActive = active;
  if (active) {
    // Only the mapper is emptied here. SendReport does not look at localUiActive, so the next tick
    // hands the emptied state to the tracker. The motors are left running.
    if (s.devices) s.devices->Mapper().ReleaseAll();
    bridge::ReleaseMouseButtons();
  }
  logging::Info(active ? "local menu has the gamepad" : "the host has the gamepad");
}

bool GamepadBridge::HasActiveDevice() { return S().devices && S().devices->HasDevice(); }

QString GamepadBridge::ActiveDeviceName() { return S().devices ? S().devices->DeviceName() : QString(); }

std::optional<QString> GamepadBridge::VibrationNote() {
  return S().devices ? S().devices->VibrationNote() : std::nullopt;
}

// Yields a line such as "Pad #5 | mode 2 | on | remote | rumble 0/0 | pointer not placed". A
// vibration note, when there is one, takes the place of the rumble values.
QString GamepadBridge::BuildStatusReport() {
  auto& s = S();
  QStringList parts;
  if (s.devices && s.devices->HasDevice())
    parts << QStringLiteral("%1 #%2").arg(s.devices->DeviceName()).arg(s.devices->SelectedDevice()->id);
  else parts << QStringLiteral("no gamepad");
  parts << QStringLiteral("mode %1").arg(static_cast<int>(s.mode));
  parts << (s.enabled ? QStringLiteral("on") : QStringLiteral("off"));
  parts << (s.localUiActive ? QStringLiteral("local") : QStringLiteral("remote"));
  const auto note = VibrationNote();
  parts << (note ? *note : QStringLiteral("rumble %1/%2").arg(s.motor1).arg(s.motor2));
  parts << (s.mouse.pointerInitialised ? QStringLiteral("pointer %1,%2")
                                             .arg(static_cast<qint64>(s.mouse.pointerX))
                                             .arg(static_cast<qint64>(s.mouse.pointerY))
                                       : QStringLiteral("pointer not placed"));
  return parts.join(QStringLiteral(" | "));
}

void GamepadBridge::Attach(client::SessionClient& client) { Attach(GamepadClientFor(client)); }

void GamepadBridge::Attach(std::shared_ptr<IGamepadClient> client) {
  startup::AssertUiThread();
  auto& s = S();
  if (!client) return;
  // The same session attached again keeps its timer, held state and feedback handler. Any other
  // client first detaches the previous one, even if the missing activity then prevents the new
  // attachment.
  if (s.client && s.client->Identity() == client->Identity() && s.timer) return;
  Detach();
  if (!startup::MainActivity::Current()) {
    logging::Info("no activity: gamepad input stays local");
    return;
  }
  logging::Guarded("attach", [&] {
    DetachWhenTheApplicationQuits();
    s.client = std::move(client);
    s.attachment += 1;
    // The manager is built on the clock of this moment; a clock set later does not reach it until
    // the next Attach.
    s.devices = std::make_unique<GamepadDeviceManager>(*s.clock);
    s.devices->Refresh();
    const std::uint64_t attachment = s.attachment;
    s.feedbackToken = s.client->AddFeedbackHandler(
        [attachment](const core::GamepadFeedback& payload) { OnGamepadFeedback(attachment, payload); });
    s.timer = std::make_unique<QTimer>();
    s.timer->setTimerType(Qt::PreciseTimer);
    s.timer->setInterval(TickMs);
    QObject::connect(s.timer.get(), &QTimer::timeout, [] { OnTick(); });
    // With manual ticks the timer still exists but does not run, so the test for a repeated
    // attachment works the same way.
    if (!s.manualTicks) s.timer->start();
    // Makes the first tick rescan once the clock has passed RescanMs, whatever an earlier session
    // left here.
    s.lastRescanMs = 0;
    logging::Info("attached: ", BuildStatusReport());
  });
}

bool GamepadBridge::IsAttached() { return S().client != nullptr; }

void GamepadBridge::Detach() {
  startup::AssertUiThread();
  auto& s = S();
  // The timers go first, so no tick or held motion starts once the teardown is under way.
  if (s.timer) {
    s.timer->stop();
    s.timer.reset();
  }
  s.spacingTimer.reset();
  if (s.client) {
    s.client->RemoveFeedbackHandler(s.feedbackToken);
    s.feedbackToken = 0;
    SendHeldKeys("release on detach");
    // Pending follow-ups (a middle or left button-up, a delayed Escape up) and held
    // mouse buttons go out while the client is still there.
    logging::Guarded("follow-ups on detach", [] { bridge::FlushScheduledActions(); });
    logging::Guarded("mouse release on detach", [] { bridge::ReleaseMouseButtons(); });
  }
  BluetoothGamepadLink::Reset();
  if (s.devices) {
    s.devices->StopVibration();
    s.devices->Mapper().Reset();
    s.devices.reset();
  }
  s.client.reset();
  // Feedback already posted to the UI thread now carries an old number and is ignored.
  s.attachment += 1;
  s.motor1 = s.motor2 = 0;
  s.firstFeedbackLogged = false;
  // Whatever the flush left behind must not run against the next client.
  s.scheduled.clear();
  bridge::ReleaseMouseButtons();
  s.mouse.pointerInitialised = false;
}

bool GamepadBridge::OnKeyEvent(const android::KeyEvent* event) {
  startup::AssertUiThread();
  auto& s = S();
  if (!s.devices || !s.client || !event) return false;
  try {
    if (!AcceptsFrom(event->deviceId, event->source)) return false;
    // ActionMultiple counts as a press; every other action, such as a key-up, counts as a release.
    const bool pressed =
        event->action == android::KeyEvent::ActionDown || event->action == android::KeyEvent::ActionMultiple;
    // Releases still pass while input is off, so the mapper does not keep a button held that was
    // let go in the meantime.
    if (!s.enabled && pressed) return false;
    if (s.localUiActive) return false;
    const std::int64_t now = s.Now();
    // A key the mapper does not handle is returned unconsumed.
    if (!s.devices->Mapper().HandleKey(event->keyCode, pressed, now)) return false;
    // Auto-repeats would distort the latency and interval figures, so only the first event of a
    // press is recorded.
    if (event->repeatCount == 0) RecordInputEvent(event->eventTime, true, 0);
    bridge::MapGamepadKey(event->keyCode, pressed);
    // Forced, so a button change does not wait for the motion spacing.
    SendReport(s.Now(), true, false);
    return true;
  } catch (const std::exception& error) {
    logging::Failure("key event", error);
    return false;
  }
}

bool GamepadBridge::OnGenericMotionEvent(const android::MotionEvent* event) {
  startup::AssertUiThread();
  auto& s = S();
  if (!s.devices || !s.client || !event) return false;
  try {
    // Asked before the enabled test, so a pad can become the selected one while input is off.
    if (!AcceptsFrom(event->deviceId, event->source)) return false;
    if (!s.enabled || s.localUiActive) return false;
    const auto before = s.devices->GetReport();
    s.devices->ApplyMotion(*event);
    const auto after = s.devices->GetReport();
    // Comparing the reports before and after tells whether this event changed anything worth
    // counting as an interval.
    RecordInputEvent(event->eventTime, core::GamepadReport::IsSignificantChange(before, after), 0);
    SendReport(s.Now(), false, false);
    return true;
  } catch (const std::exception& error) {
    logging::Failure("motion event", error);
    return false;
  }
}

void GamepadBridge::OnTick() {
  startup::AssertUiThread();
  auto& s = S();
  logging::Guarded("tick", [&] {
    const std::int64_t now = s.Now();
    s.tickGapMax = std::max(s.tickGapMax, now - s.lastTickMs);
    // Limits the pointer step after a stall: a normal tick gives 0.016 s, while a pause of 2 s
    // counts as 0.25 s, at most 375 px at MaxSpeed.
    const double dt = std::clamp(static_cast<double>(now - s.lastTickMs) / 1000.0, 0.0, 0.25);
    s.lastTickMs = now;
    if (!s.devices || !s.client) return;
    if (now - s.lastRescanMs >= RescanMs) {
      s.lastRescanMs = now;
      s.devices->Refresh();
      // The link is only looked after while input is on and a pad is selected; Check keeps its own
      // retry times.
      if (s.enabled && s.devices->HasDevice() && startup::MainActivity::Current())
        BluetoothGamepadLink::Check(startup::MainActivity::Current(), s.devices->DeviceName());
    }
    if (s.devices->Mapper().PollMenuGesture(now)) {
      logging::Info("menu gesture");
      MenuRequested.Raise();
      if (!s.devices || !s.client) return;  // a handler ended the session
    }
    const auto report = s.devices->GetReport();
    // Forced, so changes that came without an event, such as a mapper emptied for the local menu,
    // go out within a tick.
    SendReport(now, true, true);
    LogStatistics(now);
    if (s.enabled && EmulatesMouse()) bridge::UpdatePointerEmulation(report, now, dt, *s.client);
    bridge::RepeatWheel(now);
    RefreshRumble(now);
    bridge::RunDueActions(now);
    // Comes last because a StatusChanged handler may detach, and nothing after it needs the client
    // or the devices.
    CheckDeviceChange();
  });
}

void GamepadBridge::Install() {
  g_keyToken = startup::MainActivity::GamepadKeyHook.Set([](const android::KeyEvent& e) { return OnKeyEvent(&e); });
  g_motionToken = startup::MainActivity::GamepadMotionHook.Set(
      [](const android::MotionEvent& e) { return OnGenericMotionEvent(&e); });
}

// The tokens limit this to our own registrations: a slot that someone else has filled since
// Install is left as it is.
void GamepadBridge::Uninstall() {
  startup::MainActivity::GamepadKeyHook.ClearIfOwner(g_keyToken);
  startup::MainActivity::GamepadMotionHook.ClearIfOwner(g_motionToken);
  g_keyToken = g_motionToken = 0;
}

QString GamepadBridge::LastStatisticsLine() { return S().lastStatistics; }

void GamepadBridge::SetClockForTests(const Clock* clock) {
  S().clock = clock ? clock : &Clock::Steady();
  // Restarted on the new clock, since the next tick would otherwise subtract times of two
  // different clocks.
  S().lastTickMs = S().Now();
  BluetoothGamepadLink::SetClockForTests(clock);
}

void GamepadBridge::SetManualTicksForTests(bool manual) { S().manualTicks = manual; }

GamepadDeviceManager* GamepadBridge::DeviceManagerForTests() { return S().devices.get(); }

void GamepadBridge::ResetForTests() {
  Detach();
  auto& s = S();
  const Clock* clock = s.clock;
  const bool manual = s.manualTicks;
  // Numbering goes on across the reset. Starting again from the default could give a new
  // attachment the number of an old one, and feedback still queued would then be accepted.
  const std::uint64_t attachment = s.attachment;
  s = bridge::State();
  s.clock = clock;
  s.manualTicks = manual;
  s.attachment = attachment + 1;
  s.lastTickMs = s.Now();
  StatusChanged.Clear();
  MenuRequested.Clear();
}

}  // namespace brennix::app::gamepad
