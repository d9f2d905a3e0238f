#pragma once
// Fakes and a fixture for the gamepad tests: a recording session, pads in the
// input-device list, Android events, a hand-driven clock and a current activity.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/android/InputDevices.h"
#include "brennix/android/KeyEvent.h"
#include "brennix/android/MotionEvent.h"
#include "brennix/app/gamepad/GamepadClient.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::gamepad::testing {

// Records every call as one line: "move 10,20", "button 0 down", "wheel 120",
// "key 27 up", "pad 4096 0 0 0 0 0 0" (buttons, triggers, sticks), each with the
// clock's time relative to the start of the recording.
class FakeGamepadClient final : public IGamepadClient {
 public:
  explicit FakeGamepadClient(const Clock& clock) : clock_(clock), startMs_(clock.NowMs()) {}

  std::int32_t width = 1920;
  std::int32_t height = 1080;
  std::optional<QString> linkLabel = QStringLiteral("lan");

  void SendGamepadMessage(const core::GamepadMessage& message) override;
  void SendMouseMove(std::int32_t x, std::int32_t y) override;
  void SendMouseButton(std::int32_t button, bool pressed) override;
  void SendMouseWheel(std::int32_t delta) override;
  void SendKey(std::int32_t virtualKey, bool down) override;
  std::int32_t PointerAreaWidth() const override { return width; }
  std::int32_t PointerAreaHeight() const override { return height; }
  std::optional<QString> LinkLabel() const override { return linkLabel; }
  std::uint64_t AddFeedbackHandler(FeedbackHandler handler) override;
  void RemoveFeedbackHandler(std::uint64_t token) override;

  // The host sends rumble (from any thread).
  void Feedback(std::uint16_t first, std::uint16_t second);
  bool HasFeedbackHandler() const;

  QStringList Calls() const;     // without times
  QStringList Timeline() const;  // "t=25 button 1 up"
  QStringList Take();            // Calls(), then forgets them; times restart at 0
  std::vector<core::GamepadMessage> Messages() const;
  void Clear();

 private:
  void Record(const QString& call);
  const Clock& clock_;
  std::int64_t startMs_;
  mutable std::mutex mutex_;
  QStringList calls_;
  QStringList timeline_;
  std::vector<core::GamepadMessage> messages_;
  FeedbackHandler handler_;
  std::uint64_t token_ = 0;
};

// A pad in android::InputDevices: gamepad and joystick sources, stick and
// trigger ranges, and (optionally) two fake motors.
android::InputDeviceInfo MakePad(int id, const QString& name,
                                 int sources = android::Source::Gamepad | android::Source::Joystick);
void AddPad(const android::InputDeviceInfo& pad);

android::KeyEvent PadKey(int deviceId, int keyCode, bool down, std::int64_t eventTime = 0, int repeat = 0);
android::MotionEvent PadMotion(int deviceId, std::int64_t eventTime = 0);

// Current activity on a fake platform, a manual clock for the bridge and the
// link, manual ticks, and clean statics; undone by the destructor.
class GamepadFixture {
 public:
  GamepadFixture();
  ~GamepadFixture();

  ManualClock clock;
  std::shared_ptr<android::FakeActivityPlatform> platform;
  std::unique_ptr<startup::MainActivity> activity;
  std::shared_ptr<FakeGamepadClient> client;

  // Attaches the bridge to `client`, enabled, in `mode`, and runs the first tick.
  void Attach(int mode = 0);
  // Advances the clock by `ms` in 16 ms ticks (the last one shorter).
  void Run(std::int64_t ms);
  void Tick(std::int64_t ms = 16);
};

}  // namespace brennix::app::gamepad::testing
