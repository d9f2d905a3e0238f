#include "brennix/android/SdlGamepadSource.h"

#include <SDL.h>

#include "brennix/android/InputDevices.h"
#include "brennix/runtime/Log.h"

namespace brennix::android {
namespace {
constexpr char kTag[] = "Brennix";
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
    default: return -1;
  }
}
}  // namespace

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
  e.downTime = it != held_.end() ? it->second.downTime : nowMs;
  e.source = it != held_.end() ? it->second.source : kGamepadSources;
  if (it != held_.end()) held_.erase(it);
  emit_(e);
}

void ButtonRepeater::Tick(std::int64_t nowMs) {
  std::vector<KeyEvent> due;
  for (auto& [key, held] : held_) {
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
      if (held.repeatCount == 1) e.flags |= KeyEvent::FlagLongPress;
      due.push_back(e);
      held.nextRepeat += RepeatIntervalMs;
    }
  }
  for (const auto& e : due) emit_(e);
}

void ButtonRepeater::ReleaseDevice(int deviceId, std::int64_t nowMs) {
  std::vector<int> keys;
  for (const auto& [key, held] : held_)
    if (key.first == deviceId) keys.push_back(key.second);
  for (int code : keys) Release(deviceId, code, nowMs);
}

SdlGamepadSource::SdlGamepadSource(KeySink keys, MotionSink motions, QObject* parent)
    : QObject(parent),
      keys_(std::move(keys)),
      motions_(std::move(motions)),
      repeater_([this](const KeyEvent& e) {
        if (keys_) keys_(e);
      }) {
  timer_.setInterval(8);
  connect(&timer_, &QTimer::timeout, this, &SdlGamepadSource::Poll);
}

SdlGamepadSource::~SdlGamepadSource() { Stop(); }

bool SdlGamepadSource::Start() {
  if (started_) return true;
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    log::Info(kTag, "gamepads unavailable: ", SDL_GetError());
    return false;
  }
  started_ = true;
  timer_.start();
  return true;
}

void SdlGamepadSource::Stop() {
  if (!started_) return;
  timer_.stop();
  for (auto& [id, controller] : controllers_) {
    InputDevices::Remove(id);
    SDL_GameControllerClose(static_cast<SDL_GameController*>(controller));
  }
  controllers_.clear();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  started_ = false;
}

void SdlGamepadSource::Poll() {
  const std::int64_t now = Clock::Steady().NowMs();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_CONTROLLERDEVICEADDED: {
        SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
        if (!controller) break;
        int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        controllers_[id] = controller;
        const char* name = SDL_GameControllerName(controller);
        InputDevices::Add({id, name ? QString::fromUtf8(name) : QString(), kGamepadSources | Source::Dpad, false,
                           SDL_GameControllerGetVendor(controller), SDL_GameControllerGetProduct(controller)});
        log::Info(kTag, "gamepad connected: ", name ? name : "?");
        break;
      }
      case SDL_CONTROLLERDEVICEREMOVED: {
        int id = event.cdevice.which;
        repeater_.ReleaseDevice(id, now);
        auto it = controllers_.find(id);
        if (it != controllers_.end()) {
          SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
          controllers_.erase(it);
        }
        InputDevices::Remove(id);
        axes_.erase(id);
        break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        int code = KeyCodeForButton(event.cbutton.button);
        if (code == Keycode::Unknown) break;
        bool dpad = code >= Keycode::DpadUp && code <= Keycode::DpadRight;
        int source = kGamepadSources | (dpad ? Source::Dpad : 0);
        if (event.type == SDL_CONTROLLERBUTTONDOWN) repeater_.Press(event.cbutton.which, code, source, now);
        else repeater_.Release(event.cbutton.which, code, now);
        break;
      }
      case SDL_CONTROLLERAXISMOTION: {
        int axis = AxisFor(event.caxis.axis);
        if (axis < 0) break;
        MotionEvent& motion = axes_[event.caxis.which];
        motion.source = Source::Joystick;
        motion.deviceId = event.caxis.which;
        motion.action = MotionEvent::ActionMove;
        motion.eventTime = now;
        float value = axis == Axis::LTrigger || axis == Axis::RTrigger ? event.caxis.value / 32767.0f
                                                                        : event.caxis.value / 32768.0f;
        motion.SetAxisValue(axis, value);
        if (axis == Axis::LTrigger) motion.SetAxisValue(Axis::Brake, value);
        if (axis == Axis::RTrigger) motion.SetAxisValue(Axis::Gas, value);
        if (motions_) motions_(motion);
        break;
      }
      default:
        break;
    }
  }
  repeater_.Tick(now);
}

}  // namespace brennix::android
