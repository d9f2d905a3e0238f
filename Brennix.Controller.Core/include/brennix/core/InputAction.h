#pragma once
// What pointer gestures turn into for the host (and one local request). The kinds
// are told apart by exact type: std::holds_alternative / std::visit.
#include <variant>
#include <vector>

namespace brennix::core {

// Move the host pointer to remote pixel (X, Y) of the host's picture.
struct MouseMoveAction {
  int X = 0;
  int Y = 0;
  bool operator==(const MouseMoveAction&) const = default;
};

// Press or release a mouse button: 0 primary (left), 1 middle, 2 secondary (right).
struct MouseButtonAction {
  int Button = 0;
  bool Pressed = false;
  bool operator==(const MouseButtonAction&) const = default;
};

// One wheel step: +120 (away from the user, content moves down) or -120.
struct MouseWheelAction {
  int Delta = 0;
  bool operator==(const MouseWheelAction&) const = default;
};

// Open or close the session page's options menu; handled locally, never sent.
struct ToggleMenuAction {
  bool operator==(const ToggleMenuAction&) const = default;
};

using InputAction = std::variant<MouseMoveAction, MouseButtonAction, MouseWheelAction, ToggleMenuAction>;
using InputActionList = std::vector<InputAction>;

namespace MouseButtons {
inline constexpr int Left = 0;
inline constexpr int Middle = 1;
inline constexpr int Right = 2;
}  // namespace MouseButtons

inline constexpr int WheelStep = 120;

}  // namespace brennix::core
