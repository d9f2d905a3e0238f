/*
 * Turns SDL game controllers into the platform's key and motion events. A timer drains SDL's event
 * queue: pads are opened and closed, buttons pass through ButtonRepeater, and axes update one
 * MotionEvent kept per pad; each poll then sends due key repeats and ends rumbles that ran out. An
 * opened pad is also listed in InputDevices, with two motors sharing one SdlRumble if it can
 * rumble. Polling begins only after Start succeeds, and Stop closes the pads that are still open.
 */
#include "brennix/android/SdlGamepadSource.h"

#include <SDL.h>

#include <algorithm>
#include <array>

#include "brennix/android/InputDevices.h"
#include "brennix/runtime/Log.h"

namespace brennix::android {
namespace {
constexpr int kGamepadSources = Source::Gamepad | Source::Joystick;

int KeyCodeForButton(int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return Keycode::ButtonA;
    case SDL_CONTROLLER_BUTTON_B: return Keycode::ButtonB;
    case SDL_CONTROLLER_BUTTON_X: return Keycode::ButtonX;
    case SDL_CONTROLLER_BUTTON_Y: return Keycode::ButtonY;
    case SDL_CONTROLLER_BUTTON_BACK: return Keycode::ButtonSelect;
    case SDL_CONTROLLER_BUTTON_GUIDE: return Keycode::ButtonMode;
    case SDL_CONTROLLER_BUTTON_START: return Keycode::ButtonStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return Keycode::ButtonThumbL;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return Keycode::ButtonThumbR;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return Keycode::ButtonL1;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return Keycode::ButtonR1;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return Keycode::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Keycode::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Keycode::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Keycode::DpadRight;
    default: return Keycode::Unknown;
  }
}

int AxisFor(int axis) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: return Axis::X;
    case SDL_CONTROLLER_AXIS_LEFTY: return Axis::Y;
    case SDL_CONTROLLER_AXIS_RIGHTX: return Axis::Z;
    case SDL_CONTROLLER_AXIS_RIGHTY: return Axis::Rz;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return Axis::LTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return Axis::RTrigger;
    // Poll skips a negative axis, just as it skips an Unknown button.
    default: return -1;
  }
}
}  // namespace

// The two motors of one controller. SDL rumbles both at once for one duration, so
// each motor keeps its own level and end; the source's poll ends a motor whose
// one-shot ran out while the other still runs. UI thread only.
struct SdlRumble {
  SDL_GameController* controller = nullptr;  // null once the controller is closed
  // Index 0 is the low-frequency motor and 1 the high-frequency one, in the order SDL takes them.
  std::array<std::uint16_t, 2> level{};
  std::array<std::int64_t, 2> until{};

  // Sends both levels for the longer remaining time. At 1000, with ends at 1200 and 1500, both
  // motors start for 500 ms; at 1200 Expire silences the first and sends the second again for 300.
  // If neither is running, the zero levels stop the rumble.
  void Apply(std::int64_t nowMs) {
    if (!controller) return;
    std::int64_t longest = 0;
    std::array<std::uint16_t, 2> running{};
    for (std::size_t m = 0; m < 2; ++m) {
      if (until[m] > nowMs && level[m] > 0) {
        running[m] = level[m];
        longest = std::max(longest, until[m] - nowMs);
      }
    }
    SDL_GameControllerRumble(controller, running[0], running[1], static_cast<Uint32>(longest));
  }
  void Expire(std::int64_t nowMs) {
    bool changed = false;
    for (std::size_t m = 0; m < 2; ++m) {
      if (level[m] > 0 && until[m] <= nowMs) {
        level[m] = 0;
        changed = true;
      }
    }
    // Only a motor that has just ended causes a new command, so ordinary polls don't restart the
    // rumble.
    if (changed) Apply(nowMs);
  }
};

namespace {
class SdlMotor final : public Vibrator {
 public:
  SdlMotor(std::shared_ptr<SdlRumble> rumble, std::size_t motor) : rumble_(std::move(rumble)), motor_(motor) {}
  bool HasVibrator() const override { return rumble_->controller != nullptr; }
  bool HasAmplitudeControl() const override { return true; }
  void VibrateOneShot(std::int64_t durationMs, int amplitude) override {
    // 255 * 257 is 65535, so the 8-bit amplitude fills SDL's 16-bit range exactly; 128 becomes
    // 32896.
    const int level = amplitude == DefaultAmplitude ? 0xFFFF : std::clamp(amplitude, 0, 255) * 257;
    const std::int64_t now = Clock::Steady().NowMs();
    rumble_->level[motor_] = static_cast<std::uint16_t>(level);
    // A zero or negative duration ends at once, and Apply then treats the motor as off.
    rumble_->until[motor_] = now + std::max<std::int64_t>(durationMs, 0);
    rumble_->Apply(now);
  }
  void Cancel() override {
    rumble_->level[motor_] = 0;
    rumble_->until[motor_] = 0;
    rumble_->Apply(Clock::Steady().NowMs());
  }

 private:
  std::shared_ptr<SdlRumble> rumble_;
  std::size_t motor_;
};
}  // namespace

// Records the key as held and sends its down event. Pressing a key that is already held replaces
// the record and starts its repeat timing afresh.
void ButtonRepeater::Press(int deviceId, int keyCode, int source, std::int64_t nowMs) {
  held_[{deviceId, keyCode}] = Held{source, nowMs, nowMs + FirstRepeatMs, 0};
  KeyEvent e;
  e.action = KeyEvent::ActionDown;
  e.keyCode = keyCode;
  e.deviceId = deviceId;
  e.source = source;
  e.downTime = e.eventTime = nowMs;
  emit_(e);
}

void ButtonRepeater::Release(int deviceId, int keyCode, std::int64_t nowMs) {
  auto it = held_.find({deviceId, keyCode});
  KeyEvent e;
  e.action = KeyEvent::ActionUp;
  e.keyCode = keyCode;
  e.deviceId = deviceId;
  e.eventTime = nowMs;
  // A release without a recorded press is still sent, with its own time as the down time and the
  // plain gamepad sources.
  e.downTime = it != held_.end() ? it->second.downTime : nowMs;
  e.source = it != held_.end() ? it->second.source : kGamepadSources;
  if (it != held_.end()) held_.erase(it);
  emit_(e);
}

void ButtonRepeater::Tick(std::int64_t nowMs) {
  std::vector<KeyEvent> due;
  for (auto& [key, held] : held_) {
    // Catches up after a late poll: each repeat that was missed is sent with the time it was due,
    // not the time of the poll.
    while (held.nextRepeat <= nowMs) {
      held.repeatCount += 1;
      KeyEvent e;
      e.action = KeyEvent::ActionDown;
      e.keyCode = key.second;
      e.deviceId = key.first;
      e.source = held.source;
      e.downTime = held.downTime;
      e.eventTime = held.nextRepeat;
      e.repeatCount = held.repeatCount;
      // Only the first repeat carries the long-press flag.
      if (held.repeatCount == 1) e.flags |= KeyEvent::FlagLongPress;
      due.push_back(e);
      held.nextRepeat += RepeatIntervalMs;
    }
  }
  // Sent after the walk, because the receiver may call Press or Release, which change held_.
  for (const auto& e : due) emit_(e);
}

void ButtonRepeater::ReleaseDevice(int deviceId, std::int64_t nowMs) {
  // Collected first, since Release erases from held_ while this loop would still be walking it.
  std::vector<int> keys;
  for (const auto& [key, held] : held_)
    if (key.first == deviceId) keys.push_back(key.second);
  for (int code : keys) Release(deviceId, code, nowMs);
}

SdlGamepadSource::SdlGamepadSource(KeySink keys, MotionSink motions, QObject* parent)
    : QObject(parent), keys_(std::move(keys)), motions_(std::move(motions)), repeater_([this](const KeyEvent& e) {
        if (keys_) keys_(e);
      }) {
  timer_.setInterval(8);
  connect(&timer_, &QTimer::timeout, this, &SdlGamepadSource::Poll);
}

SdlGamepadSource::~SdlGamepadSource() { Stop(); }

bool SdlGamepadSource::Start() {
  if (started_) return true;
  // Must be set before the subsystem starts; it lets pads report while SDL has no focused window.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    log::Info(log::AppTag, "gamepads unavailable: ", SDL_GetError());
    return false;
  }
  started_ = true;
  timer_.start();
  return true;
}

void SdlGamepadSource::Stop() {
  if (!started_) return;
  timer_.stop();
  const std::int64_t now = Clock::Steady().NowMs();
  // Close erases from controllers_, so the ids are copied before the loop.
  std::vector<int> ids;
  for (const auto& entry : controllers_) ids.push_back(entry.first);
  for (int id : ids) Close(id, now);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  started_ = false;
}

void SdlGamepadSource::Poll() {
  const std::int64_t now = Clock::Steady().NowMs();
  const Uint32 ticks = SDL_GetTicks();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // SDL stamps each event when it queued it (its own millisecond clock): the
    // age it had waited becomes part of the event's time on our clock.
    const Uint32 age = ticks - event.common.timestamp;
    // With ticks at 5000, a stamp of 4988 gives an age of 12 and dates the event 12 ms back. An
    // event queued after ticks was read wraps around to a huge age, which counts as 0.
    const std::int64_t at = now - (age < 1000u ? static_cast<std::int64_t>(age) : 0);
    switch (event.type) {
      // SDL gives a device index when a pad is added but an instance id when it is removed, so
      // Open and Close take different numbers.
      case SDL_CONTROLLERDEVICEADDED: Open(event.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: Close(event.cdevice.which, now); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        int code = KeyCodeForButton(event.cbutton.button);
        if (code == Keycode::Unknown) break;
        // Relies on the four D-pad codes lying together from DpadUp to DpadRight.
        bool dpad = code >= Keycode::DpadUp && code <= Keycode::DpadRight;
        int source = kGamepadSources | (dpad ? Source::Dpad : 0);
        if (event.type == SDL_CONTROLLERBUTTONDOWN) repeater_.Press(event.cbutton.which, code, source, at);
        else repeater_.Release(event.cbutton.which, code, at);
        break;
      }
      case SDL_CONTROLLERAXISMOTION: {
        int axis = AxisFor(event.caxis.axis);
        if (axis < 0) break;
        // SDL reports one axis at a time; the stored event keeps the latest value of the others,
        // so each motion sent describes the whole pad.
        MotionEvent& motion = axes_[event.caxis.which];
        motion.source = Source::Joystick;
        motion.deviceId = event.caxis.which;
        motion.action = MotionEvent::ActionMove;
        motion.eventTime = at;
        // Triggers run from 0 to 32767 and reach exactly 1. Sticks go down to -32768, which gives
        // exactly -1, and stop just short of 1 at the other end.
        float value = axis == Axis::LTrigger || axis == Axis::RTrigger ? event.caxis.value / 32767.0f
                                                                       : event.caxis.value / 32768.0f;
        motion.SetAxisValue(axis, value);
        if (axis == Axis::LTrigger) motion.SetAxisValue(Axis::Brake, value);
        if (axis == Axis::RTrigger) motion.SetAxisValue(Axis::Gas, value);
        if (motions_) motions_(motion);
        break;
      }
      default: break;
    }
  }
  // After the queue is drained, so a key whose release was waiting there gets no more repeats.
  repeater_.Tick(now);
  for (auto& [id, rumble] : rumbles_) rumble->Expire(now);
}

void SdlGamepadSource::Open(int deviceIndex) {
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) return;
  const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  if (controllers_.count(id)) {  // already open (SDL may report a pad twice at start)
    // SDL counts opens of the same pad, so this gives back only the extra one.
    SDL_GameControllerClose(controller);
    return;
  }
  controllers_[id] = controller;
  const char* name = SDL_GameControllerName(controller);
  InputDeviceInfo device;
  device.id = id;
  device.name = name ? QString::fromUtf8(name) : QString();
  device.sources = kGamepadSources | Source::Dpad;
  // SDL's virtual joysticks stand in for physical pads, so none is flagged virtual.
  device.isVirtual = false;
  device.vendorId = SDL_GameControllerGetVendor(controller);
  device.productId = SDL_GameControllerGetProduct(controller);
  for (int axis : {Axis::X, Axis::Y, Axis::Z, Axis::Rz}) device.motionRanges[axis] = MotionRange{-1.0f, 1.0f};
  for (int axis : {Axis::LTrigger, Axis::RTrigger, Axis::Brake, Axis::Gas})
    device.motionRanges[axis] = MotionRange{0.0f, 1.0f};
  if (SDL_GameControllerHasRumble(controller)) {
    auto rumble = std::make_shared<SdlRumble>();
    rumble->controller = controller;
    rumbles_[id] = rumble;
    device.vibrators = {std::make_shared<SdlMotor>(rumble, 0), std::make_shared<SdlMotor>(rumble, 1)};
  }
  // Added once the description is complete, vibrators included.
  InputDevices::Add(device);
  log::Info(log::AppTag, "gamepad connected: ", name ? name : "?", " id ", id);
}

void SdlGamepadSource::Close(int instanceId, std::int64_t nowMs) {
  // Comes first, so the up events of held keys go out while the pad is still listed in
  // InputDevices.
  repeater_.ReleaseDevice(instanceId, nowMs);
  if (auto r = rumbles_.find(instanceId); r != rumbles_.end()) {
    r->second->controller = nullptr;  // the motors outlive the controller in callers' hands
    rumbles_.erase(r);
  }
  auto it = controllers_.find(instanceId);
  if (it != controllers_.end()) {
    // The shared SdlRumble has let go of this pointer by now, so a motor still held elsewhere
    // can't reach the closed controller.
    SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
    controllers_.erase(it);
  }
  InputDevices::Remove(instanceId);
  axes_.erase(instanceId);
}

}  // namespace brennix::android
