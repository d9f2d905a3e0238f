/*
 * Folds Android key and axis events into one gamepad state and reads it out as a report. HandleKey
 * and SetAxis store the input as it comes; GetReport works out ranges, dead zones and scaling on
 * each call and changes nothing. Holding Start, or pressing it together with Back, latches a menu
 * gesture that PollMenuGesture hands out once. Nothing here takes a lock, so calls that change a
 * mapper must not overlap others on it.
 */
#include "brennix/core/GamepadInputMapper.h"

#include <algorithm>
#include <cmath>

namespace brennix::core {

namespace {
namespace Key = AndroidGamepad;
namespace Btn = GamepadButtons;

std::optional<std::uint16_t> ButtonOfKey(int keyCode) {
  switch (keyCode) {
    case Key::KeyDpadUp: return Btn::DpadUp;
    case Key::KeyDpadDown: return Btn::DpadDown;
    case Key::KeyDpadLeft: return Btn::DpadLeft;
    case Key::KeyDpadRight: return Btn::DpadRight;
    case Key::KeyButtonA: return Btn::A;
    case Key::KeyButtonB: return Btn::B;
    case Key::KeyButtonX: return Btn::X;
    case Key::KeyButtonY: return Btn::Y;
    case Key::KeyButtonL1: return Btn::LeftShoulder;
    case Key::KeyButtonR1: return Btn::RightShoulder;
    case Key::KeyButtonThumbL: return Btn::LeftThumb;
    case Key::KeyButtonThumbR: return Btn::RightThumb;
    case Key::KeyButtonStart: return Btn::Start;
    case Key::KeyButtonSelect: return Btn::Back;
    case Key::KeyButtonMode: return Btn::Guide;
    default: return std::nullopt;
  }
}

bool IsTrigger(int axis) { return axis == GamepadAxis::LeftTrigger || axis == GamepadAxis::RightTrigger; }

// -1..1 (or 0..1) by the configured range, NaN and infinities at rest.
float Normalize(float value, const AxisRange& range, bool centred) {
  if (!std::isfinite(value)) return 0.0f;
  float normalized;
  if (centred) {
    // For a range of 0 to 255 the centre and the half are both 127.5, so 0 gives -1, 127.5 gives 0
    // and 255 gives 1.
    const float centre = (range.Min + range.Max) / 2.0f;
    const float half = (range.Max - range.Min) / 2.0f;
    normalized = (value - centre) / half;
  } else {
    normalized = (value - range.Min) / (range.Max - range.Min);
  }
  if (!std::isfinite(normalized)) return 0.0f;
  return std::clamp(normalized, centred ? -1.0f : 0.0f, 1.0f);
}

// Dead zone with the remaining travel rescaled, so output starts at 0 past it.
float ApplyDeadZone(float value, float deadZone) {
  const float magnitude = std::fabs(value);
  if (magnitude <= deadZone) return 0.0f;
  // With a dead zone of 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5 and 1 still gives 1. Without
  // the rescaling the output would jump from 0 to 0.2 at the edge.
  return std::copysign((magnitude - deadZone) / (1.0f - deadZone), value);
}

std::int16_t ToStick(float value) {
  // Scaling by 32767 on both sides keeps the stick symmetric: -1 gives -32767, so an inverted axis
  // has the same reach as a plain one.
  const double scaled = std::nearbyint(static_cast<double>(value) * 32767.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

std::uint8_t ToTrigger(float value) {
  const double scaled = std::nearbyint(static_cast<double>(value) * 255.0);
  return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

// Android source values combine a class bit with bits of their own, and a keyboard shares its
// class bit with a gamepad. A plain non-zero test would match both.
bool HasAll(int sources, int pattern) { return (sources & pattern) == pattern; }
}  // namespace

AxisRange GamepadInputMapper::DefaultRange(int axis) {
  return IsTrigger(axis) ? AxisRange{0.0f, 1.0f} : AxisRange{-1.0f, 1.0f};
}

void GamepadInputMapper::TouchInput() {
  hasInput_ = true;
  NewDevice = false;
}

bool GamepadInputMapper::HandleKey(int androidKeyCode, bool down, std::int64_t timestampMs) {
  // These two have no button bit: the flag makes GetReport send the trigger as fully pressed, 255,
  // whatever its axis says.
  if (androidKeyCode == Key::KeyButtonL2 || androidKeyCode == Key::KeyButtonR2) {
    (androidKeyCode == Key::KeyButtonL2 ? leftTriggerKey_ : rightTriggerKey_) = down;
    TouchInput();
    return true;
  }
  const std::optional<std::uint16_t> button = ButtonOfKey(androidKeyCode);
  // False tells the caller that the key is not a gamepad key; no state has changed.
  if (!button) return false;
  TouchInput();
  if (down) {
    keyButtons_ |= *button;
  } else {
    keyButtons_ &= static_cast<std::uint16_t>(~*button);
  }

  if (*button == Btn::Start) {
    // Key repeats arrive as further downs while Start is held. Testing startDown_ keeps them from
    // restarting the hold time or allowing a second gesture in the same press.
    if (down && !startDown_) {
      startDown_ = true;
      startDownMs_ = timestampMs;
      menuFiredThisPress_ = false;
      StartConsumed = false;
    } else if (!down) {
      startDown_ = false;
    }
  }
  // Tested after the bits are updated, so the gesture fires on whichever of the two buttons goes
  // down second.
  const bool chord = (keyButtons_ & Btn::Start) && (keyButtons_ & Btn::Back);
  if (down && chord && startDown_ && !menuFiredThisPress_) {
    menuPending_ = true;
    menuFiredThisPress_ = true;
    StartConsumed = true;
  }
  return true;
}

bool GamepadInputMapper::PollMenuGesture(std::int64_t nowMs) {
  // A hold is noticed only here, so this has to be polled regularly, with a clock that matches the
  // timestamps given to HandleKey.
  if (startDown_ && !menuFiredThisPress_ && nowMs - startDownMs_ >= MenuHoldMs) {
    menuPending_ = true;
    menuFiredThisPress_ = true;
    StartConsumed = true;
  }
  const bool fired = menuPending_;
  menuPending_ = false;
  return fired;
}

void GamepadInputMapper::SetAxis(int axis, float value) {
  if (axis < 0 || axis >= GamepadAxis::Count) return;
  axes_[static_cast<std::size_t>(axis)] = std::isfinite(value) ? value : 0.0f;
  TouchInput();
}

void GamepadInputMapper::ConfigureAxisRange(int axis, float min, float max) {
  if (axis < 0 || axis >= GamepadAxis::Count) return;
  // Written as !(min < max) to turn away empty and reversed ranges, which Normalize could not
  // divide by. A rejected call leaves the earlier range in place.
  if (!std::isfinite(min) || !std::isfinite(max) || !(min < max)) return;
  ranges_[static_cast<std::size_t>(axis)] = AxisRange{min, max};
}

AxisRange GamepadInputMapper::GetDeviceProfile(int axis) const {
  if (axis < 0 || axis >= GamepadAxis::Count) return AxisRange{-1.0f, 1.0f};
  return ranges_[static_cast<std::size_t>(axis)];
}

GamepadReport GamepadInputMapper::GetReport() const {
  GamepadReport report;
  report.Valid = hasInput_;
  auto stick = [this](int axis, bool invert) {
    const std::size_t i = static_cast<std::size_t>(axis);
    const float value = ApplyDeadZone(Normalize(axes_[i], ranges_[i], true), StickDeadZone);
    return ToStick(invert ? -value : value);
  };
  auto trigger = [this](int axis, bool key) {
    if (key) return std::uint8_t{255};
    const std::size_t i = static_cast<std::size_t>(axis);
    return ToTrigger(ApplyDeadZone(Normalize(axes_[i], ranges_[i], false), TriggerDeadZone));
  };
  // Android's Y axes point down; the report's point up.
  report.LeftX = stick(GamepadAxis::LeftX, false);
  report.LeftY = stick(GamepadAxis::LeftY, true);
  report.RightX = stick(GamepadAxis::RightX, false);
  report.RightY = stick(GamepadAxis::RightY, true);
  report.LeftTrigger = trigger(GamepadAxis::LeftTrigger, leftTriggerKey_);
  report.RightTrigger = trigger(GamepadAxis::RightTrigger, rightTriggerKey_);

  // Hat directions are added to a copy, so a D-pad that reports as keys and one that reports as an
  // axis both work, and centring the hat clears its bits without touching the keys.
  std::uint16_t buttons = keyButtons_;
  const float hatX = axes_[GamepadAxis::HatX];
  const float hatY = axes_[GamepadAxis::HatY];
  if (hatX < -0.5f) buttons |= Btn::DpadLeft;
  if (hatX > 0.5f) buttons |= Btn::DpadRight;
  if (hatY < -0.5f) buttons |= Btn::DpadUp;
  if (hatY > 0.5f) buttons |= Btn::DpadDown;
  report.Buttons = buttons;
  return report;
}

bool GamepadInputMapper::GetReport(GamepadReport& report) const {
  report = GetReport();
  return report.Valid;
}

std::optional<GamepadReport> GamepadInputMapper::TryGetReport() const {
  GamepadReport report = GetReport();
  if (!report.Valid) return std::nullopt;
  return report;
}

// Leaves hasInput_ and the configured ranges alone, so reports stay valid afterwards; Reset is the
// one that clears those as well.
void GamepadInputMapper::ReleaseAll() {
  keyButtons_ = 0;
  leftTriggerKey_ = false;
  rightTriggerKey_ = false;
  axes_.fill(0.0f);
  startDown_ = false;
  menuPending_ = false;
}

void GamepadInputMapper::Reset() {
  ReleaseAll();
  for (int axis = 0; axis < GamepadAxis::Count; ++axis) ranges_[static_cast<std::size_t>(axis)] = DefaultRange(axis);
  hasInput_ = false;
  NewDevice = false;
  StartConsumed = false;
  startDownMs_ = 0;
  menuFiredThisPress_ = false;
}

int GamepadInputMapper::ScoreDevice(int sources) {
  // The weights rank gamepad above joystick, with the D-pad breaking ties: all three give 7,
  // joystick with D-pad 3, and a D-pad alone 0, which ShouldSwitchDevice refuses.
  int score = 0;
  if (HasAll(sources, Key::SourceGamepad)) score += 4;
  if (HasAll(sources, Key::SourceJoystick)) score += 2;
  // A D-pad alone is a remote control, not a gamepad.
  if (score > 0 && HasAll(sources, Key::SourceDpad)) score += 1;
  return score;
}

bool GamepadInputMapper::ShouldSwitchDevice(std::optional<int> currentRank, int candidateRank, std::int64_t idleMs) {
  if (candidateRank <= 0) return false;
  if (!currentRank) return true;
  if (idleMs == 0) return candidateRank >= *currentRank;  // the selected one never gave input
  if (idleMs < 0) return false;                           // clock went back: take it as busy
  if (candidateRank > *currentRank) return idleMs >= SwitchToBetterIdleMs;
  // Reached by lower ranks as well as equal ones: a weaker device may take over once the current
  // one has been idle this long.
  return idleMs >= SwitchToEqualIdleMs;
}

}  // namespace brennix::core
