/*
 * Records what the gamepad code sends to a session, builds pads and input events, and sets up the
 * static state the tests share. A test creates the fixture, registers a pad, attaches the bridge
 * and then moves time by hand with Tick or Run. The fixture's clock drives both the bridge and the
 * recording client, so times in the timeline match the ticks exactly. One mutex guards the
 * client's lists and its feedback handler.
 */
#include "GamepadTestKit.h"

#include "brennix/android/Bluetooth.h"
#include "brennix/android/Build.h"
#include "brennix/app/gamepad/BluetoothGamepadLink.h"
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/gamepad/InputModeTracker.h"

namespace brennix::app::gamepad::testing {

// Takes the mutex itself, so callers must not hold it: std::mutex is not recursive. Both lists
// grow under one lock and stay in step.
void FakeGamepadClient::Record(const QString& call) {
  std::lock_guard lock(mutex_);
  calls_ << call;
  timeline_ << QStringLiteral("t=%1 %2").arg(clock_.NowMs() - startMs_).arg(call);
}

void FakeGamepadClient::SendGamepadMessage(const core::GamepadMessage& message) {
  {
    // The inner scope releases the lock before Record takes it again.
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  const auto& r = message.Report;
  Record(QStringLiteral("pad %1 %2 %3 %4 %5 %6 %7")
             .arg(r.Buttons)
             .arg(r.LeftTrigger)
             .arg(r.RightTrigger)
             .arg(r.LeftX)
             .arg(r.LeftY)
             .arg(r.RightX)
             .arg(r.RightY));
}

void FakeGamepadClient::SendMouseMove(std::int32_t x, std::int32_t y) {
  Record(QStringLiteral("move %1,%2").arg(x).arg(y));
}

void FakeGamepadClient::SendMouseButton(std::int32_t button, bool pressed) {
  Record(QStringLiteral("button %1 %2").arg(button).arg(pressed ? "down" : "up"));
}

void FakeGamepadClient::SendMouseWheel(std::int32_t delta) { Record(QStringLiteral("wheel %1").arg(delta)); }

void FakeGamepadClient::SendKey(std::int32_t virtualKey, bool down) {
  Record(QStringLiteral("key %1 %2").arg(virtualKey).arg(down ? "down" : "up"));
}

// There is one slot: a second handler replaces the first and gets a new token.
std::uint64_t FakeGamepadClient::AddFeedbackHandler(FeedbackHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  return ++token_;
}

void FakeGamepadClient::RemoveFeedbackHandler(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  // An outdated token is ignored. After two additions (tokens 1 and 2), removing 1 leaves the
  // second handler in place.
  if (token == token_) handler_ = nullptr;
}

void FakeGamepadClient::Feedback(std::uint16_t first, std::uint16_t second) {
  FeedbackHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock but called outside it, so the handler may send or unsubscribe through
    // this client without a deadlock. A handler removed just after the copy can still run once.
    handler = handler_;
  }
  if (handler) handler(core::GamepadFeedback::FromLevels(0, first, second));
}

bool FakeGamepadClient::HasFeedbackHandler() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(handler_);
}

QStringList FakeGamepadClient::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

QStringList FakeGamepadClient::Timeline() const {
  std::lock_guard lock(mutex_);
  return timeline_;
}

// Messages and timeline are dropped together with the calls, and the feedback handler stays. The
// new start time is the current clock reading, so a call made 25 ms later is listed at t=25.
QStringList FakeGamepadClient::Take() {
  std::lock_guard lock(mutex_);
  QStringList calls = calls_;
  startMs_ = clock_.NowMs();
  calls_.clear();
  timeline_.clear();
  messages_.clear();
  return calls;
}

std::vector<core::GamepadMessage> FakeGamepadClient::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void FakeGamepadClient::Clear() { Take(); }

// Only builds the description; the pad is not in the device list until AddPad. Motors are not
// added here, so a rumble test has to supply them.
android::InputDeviceInfo MakePad(int id, const QString& name, int sources) {
  android::InputDeviceInfo pad;
  pad.id = id;
  pad.name = name;
  pad.sources = sources;
  for (int axis : {android::Axis::X, android::Axis::Y, android::Axis::Z, android::Axis::Rz})
    pad.motionRanges[axis] = {-1.0f, 1.0f};
  for (int axis : {android::Axis::LTrigger, android::Axis::RTrigger}) pad.motionRanges[axis] = {0.0f, 1.0f};
  return pad;
}

void AddPad(const android::InputDeviceInfo& pad) { android::InputDevices::Add(pad); }

android::KeyEvent PadKey(int deviceId, int keyCode, bool down, std::int64_t eventTime, int repeat) {
  android::KeyEvent e;
  e.action = down ? android::KeyEvent::ActionDown : android::KeyEvent::ActionUp;
  e.keyCode = keyCode;
  e.deviceId = deviceId;
  e.source = android::Source::Gamepad | android::Source::Joystick;
  // Down time equals event time for releases and repeats too, so these events do not tell how long
  // a key was held.
  e.eventTime = e.downTime = eventTime;
  e.repeatCount = repeat;
  return e;
}

// Sets no axis; the caller adds each one with SetAxisValue before dispatching.
android::MotionEvent PadMotion(int deviceId, std::int64_t eventTime) {
  android::MotionEvent e;
  e.deviceId = deviceId;
  e.source = android::Source::Joystick;
  e.action = android::MotionEvent::ActionMove;
  e.eventTime = eventTime;
  return e;
}

// Statics are reset before the activity is created, so OnCreate starts from a known state. Install
// is not called here: a test that routes events through the activity's hooks does that itself.
GamepadFixture::GamepadFixture() {
  startup::MainActivity::ResetStaticsForTests();
  android::InputDevices::Clear();
  android::InputDevices::SetServiceFailsForTests(false);
  android::Device::Reset();
  android::SystemVibrator::SetForTests(nullptr);
  GamepadBridge::SetManualTicksForTests(true);
  GamepadBridge::SetClockForTests(&clock);
  GamepadBridge::ResetForTests();
  BluetoothGamepadLink::ResetForTests();
  InputModeTracker::SetGamepadActive(false);
  platform = std::make_shared<android::FakeActivityPlatform>();
  activity = std::make_unique<startup::MainActivity>(platform);
  activity->OnCreate();
  client = std::make_shared<FakeGamepadClient>(clock);
}

// The bridge holds a pointer to the clock member, so it is reset and given a null clock before the
// members are destroyed.
GamepadFixture::~GamepadFixture() {
  GamepadBridge::ResetForTests();
  GamepadBridge::SetClockForTests(nullptr);
  BluetoothGamepadLink::ResetForTests();
  activity->OnDestroy();
  activity.reset();
  android::InputDevices::Clear();
  android::SystemVibrator::SetForTests(nullptr);
  android::BluetoothManager::SetAdapterForTests(nullptr);
  startup::MainActivity::ResetStaticsForTests();
}

void GamepadFixture::Attach(int mode) {
  GamepadBridge::Attach(client);
  GamepadBridge::SetMode(mode);
  GamepadBridge::SetEnabled(true);
  // This tick moves the clock by the default 16 ms, so on a new fixture the timeline stands at
  // t=16 after Attach.
  Tick();
}

void GamepadFixture::Tick(std::int64_t ms) {
  // Time moves first, so the tick already sees the new reading.
  clock.Advance(ms);
  GamepadBridge::OnTick();
}

void GamepadFixture::Run(std::int64_t ms) {
  while (ms > 0) {
    // For 40 ms the steps are 16, 16 and 8; zero or a negative value runs no tick. The explicit
    // type is needed because std::min cannot deduce one from an int64 and an int.
    const std::int64_t step = std::min<std::int64_t>(ms, 16);
    Tick(step);
    ms -= step;
  }
}

}  // namespace brennix::app::gamepad::testing
