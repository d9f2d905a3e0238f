#pragma once
// Directional (D-pad) focus moves: Qt Widgets has only the Tab chain. The next
// control is chosen geometrically among the visible, enabled, focusable controls
// of an area (the open overlay, the session's target, or the shell).
#include <QWidget>

namespace brennix::app::shell {

enum class FocusDirection { Up, Down, Left, Right };

struct FocusNavigation {
  // The best control of `area` in `direction` from `from` (null when none).
  static QWidget* FindNext(QWidget* from, FocusDirection direction, QWidget* area);
  // Moves the focus of the application; false when nothing lies that way.
  static bool Move(FocusDirection direction, QWidget* area = nullptr);
  static bool IsCandidate(const QWidget* widget);
  static bool DirectionOfKey(int qtKey, FocusDirection& direction);
};

}  // namespace brennix::app::shell
