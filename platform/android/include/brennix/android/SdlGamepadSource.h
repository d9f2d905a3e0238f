#pragma once
// Game controllers through SDL2, turned into Android-style key and motion events.
// Buttons become key events from a gamepad source (the D-pad as D-pad keys); a
// held button gets synthesised auto-repeats (first after 400 ms, then every
// 50 ms), since SDL never repeats and long-press relies on the first repeat.
// Sticks and triggers become joystick motion events. Each open controller is
// listed in InputDevices with its motion ranges and, when it can rumble, two
// vibrators (the low- and the high-frequency motor). Polled on the UI thread by a
// timer; SDL's virtual joysticks (tests) arrive like any controller.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>

#include "brennix/android/KeyEvent.h"
#include "brennix/android/MotionEvent.h"
#include "brennix/runtime/Clock.h"

namespace brennix::android {

// The repeat rule, apart from SDL so it can be tested with a manual clock.
class ButtonRepeater {
 public:
  static constexpr std::int64_t FirstRepeatMs = 400;
  static constexpr std::int64_t RepeatIntervalMs = 50;

  explicit ButtonRepeater(std::function<void(const KeyEvent&)> sink) : emit_(std::move(sink)) {}
  void Press(int deviceId, int keyCode, int source, std::int64_t nowMs);
  void Release(int deviceId, int keyCode, std::int64_t nowMs);
  // Emits the repeats that are due at `nowMs`.
  void Tick(std::int64_t nowMs);
  void ReleaseDevice(int deviceId, std::int64_t nowMs);

 private:
  struct Held {
    int source;
    std::int64_t downTime;
    std::int64_t nextRepeat;
    int repeatCount;
  };
  std::function<void(const KeyEvent&)> emit_;
  std::map<std::pair<int, int>, Held> held_;
};

struct SdlRumble;

class SdlGamepadSource : public QObject {
  Q_OBJECT
 public:
  using KeySink = std::function<bool(const KeyEvent&)>;
  using MotionSink = std::function<bool(const MotionEvent&)>;

  SdlGamepadSource(KeySink keys, MotionSink motions, QObject* parent = nullptr);
  ~SdlGamepadSource() override;
  // False when SDL's game-controller subsystem could not start (then nothing polls).
  bool Start();
  void Stop();
  // One poll now (tests drive it instead of waiting for the timer).
  void Poll();
  bool IsStarted() const { return started_; }

 private:
  void Open(int deviceIndex);
  void Close(int instanceId, std::int64_t nowMs);

  KeySink keys_;
  MotionSink motions_;
  ButtonRepeater repeater_;
  QTimer timer_;
  bool started_ = false;
  std::map<int, void*> controllers_;  // instance id -> SDL_GameController*
  std::map<int, MotionEvent> axes_;   // last axes per device
  std::map<int, std::shared_ptr<SdlRumble>> rumbles_;
};

}  // namespace brennix::android
