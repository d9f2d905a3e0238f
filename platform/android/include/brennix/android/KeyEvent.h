#pragma once
// Android-style key events, as the activity's key routing sees them. On the
// desktop they are made from Qt key events (KeyEventTranslator) and from SDL2
// game-controller buttons (SdlGamepadSource).
#include <cstdint>

namespace brennix::android {

namespace Keycode {
inline constexpr int Unknown = 0;
inline constexpr int Home = 3;
inline constexpr int Back = 4;
inline constexpr int Num0 = 7;  // ..16 for 9
inline constexpr int DpadUp = 19;
inline constexpr int DpadDown = 20;
inline constexpr int DpadLeft = 21;
inline constexpr int DpadRight = 22;
inline constexpr int DpadCenter = 23;
inline constexpr int VolumeUp = 24;
inline constexpr int VolumeDown = 25;
inline constexpr int Power = 26;
inline constexpr int A = 29;  // ..54 for Z
inline constexpr int Tab = 61;
inline constexpr int Space = 62;
inline constexpr int Enter = 66;
inline constexpr int Del = 67;
inline constexpr int Menu = 82;
inline constexpr int PageUp = 92;
inline constexpr int PageDown = 93;
inline constexpr int ButtonA = 96;
inline constexpr int ButtonB = 97;
inline constexpr int ButtonX = 99;
inline constexpr int ButtonY = 100;
inline constexpr int ButtonL1 = 102;
inline constexpr int ButtonR1 = 103;
inline constexpr int ButtonL2 = 104;
inline constexpr int ButtonR2 = 105;
inline constexpr int ButtonThumbL = 106;
inline constexpr int ButtonThumbR = 107;
inline constexpr int ButtonStart = 108;
inline constexpr int ButtonSelect = 109;
inline constexpr int ButtonMode = 110;
inline constexpr int Escape = 111;
inline constexpr int ForwardDel = 112;
inline constexpr int MoveHome = 122;
inline constexpr int MoveEnd = 123;
inline constexpr int NumpadEnter = 160;
inline constexpr int VolumeMute = 164;
}  // namespace Keycode

namespace Source {
inline constexpr int ClassButton = 0x1;
inline constexpr int ClassPointer = 0x2;
inline constexpr int ClassJoystick = 0x10;
inline constexpr int Keyboard = 0x101;
inline constexpr int Dpad = 0x201;
inline constexpr int Gamepad = 0x401;
inline constexpr int Touchscreen = 0x1002;
inline constexpr int Mouse = 0x2002;
inline constexpr int Joystick = 0x01000010;
}  // namespace Source

// True when `sources` holds every bit of `kind` (how Android's source tests read).
constexpr bool HasSource(int sources, int kind) { return (sources & kind) == kind; }

struct KeyEvent {
  static constexpr int ActionDown = 0;
  static constexpr int ActionUp = 1;
  static constexpr int ActionMultiple = 2;
  static constexpr int FlagCanceled = 0x20;
  static constexpr int FlagLongPress = 0x80;

  std::int64_t downTime = 0;   // ms, monotonic
  std::int64_t eventTime = 0;  // ms, monotonic
  int action = ActionDown;
  int keyCode = Keycode::Unknown;
  int repeatCount = 0;
  int metaState = 0;
  int deviceId = 0;
  int scanCode = 0;
  int flags = 0;
  int source = Source::Keyboard;

  bool IsCanceled() const { return (flags & FlagCanceled) != 0; }

  // The event with another key code and every other attribute copied.
  KeyEvent WithKeyCode(int code) const {
    KeyEvent copy = *this;
    copy.keyCode = code;
    return copy;
  }
};

}  // namespace brennix::android
