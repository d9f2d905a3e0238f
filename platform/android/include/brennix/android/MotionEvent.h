#pragma once
// Android-style motion events: touch (from Qt touch/mouse input) and generic
// joystick motion (from SDL2 game-controller axes).
#include <array>
#include <cstdint>

#include "brennix/android/KeyEvent.h"

namespace brennix::android {

namespace Axis {
inline constexpr int X = 0;
inline constexpr int Y = 1;
inline constexpr int Z = 11;
inline constexpr int Rz = 14;
inline constexpr int HatX = 15;
inline constexpr int HatY = 16;
inline constexpr int LTrigger = 17;
inline constexpr int RTrigger = 18;
inline constexpr int Gas = 22;
inline constexpr int Brake = 23;
inline constexpr int Count = 48;
}  // namespace Axis

struct MotionEvent {
  static constexpr int ActionDown = 0;
  static constexpr int ActionUp = 1;
  static constexpr int ActionMove = 2;
  static constexpr int ActionCancel = 3;
  static constexpr int ActionPointerDown = 5;
  static constexpr int ActionPointerUp = 6;
  static constexpr int ActionMask = 0xff;
  static constexpr int ActionPointerIndexMask = 0xff00;
  static constexpr int ActionPointerIndexShift = 8;
  static constexpr int MaxPointers = 10;

  struct Pointer {
    int id = 0;
    float x = 0;
    float y = 0;
  };

  std::int64_t downTime = 0;
  std::int64_t eventTime = 0;
  int action = ActionMove;
  int source = Source::Joystick;
  int deviceId = 0;
  int metaState = 0;
  // Pointer position of the first pointer, in window pixels (touch events).
  float x = 0;
  float y = 0;
  // Every pointer down, in index order (touch events); none listed means one
  // pointer, id 0, at (x, y).
  std::array<Pointer, MaxPointers> pointers{};
  int pointerCount = 0;
  std::array<float, Axis::Count> axes{};

  int ActionMasked() const { return action & ActionMask; }
  int ActionIndex() const { return (action & ActionPointerIndexMask) >> ActionPointerIndexShift; }
  int PointerCount() const { return pointerCount > 0 ? pointerCount : 1; }
  int PointerId(int index) const { return pointerCount > 0 ? At(index).id : 0; }
  float X(int index) const { return pointerCount > 0 ? At(index).x : x; }
  float Y(int index) const { return pointerCount > 0 ? At(index).y : y; }
  // Appends a pointer (the first also sets x and y); false when the event is full.
  bool AddPointer(int id, float px, float py) {
    if (pointerCount >= MaxPointers) return false;
    pointers[static_cast<std::size_t>(pointerCount++)] = Pointer{id, px, py};
    if (pointerCount == 1) x = px, y = py;
    return true;
  }
  float GetAxisValue(int axis) const {
    return axis >= 0 && axis < Axis::Count ? axes[static_cast<std::size_t>(axis)] : 0.0f;
  }
  void SetAxisValue(int axis, float value) {
    if (axis >= 0 && axis < Axis::Count) axes[static_cast<std::size_t>(axis)] = value;
  }

 private:
  const Pointer& At(int index) const {
    return pointers[static_cast<std::size_t>(index < 0 ? 0 : index >= pointerCount ? pointerCount - 1 : index)];
  }
};

}  // namespace brennix::android
