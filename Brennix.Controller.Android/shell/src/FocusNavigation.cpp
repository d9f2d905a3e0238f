/*
 * Moves the focus by position on screen, as arrow keys and a D-pad need. Move starts from the
 * widget that has the focus, FindNext scores the focusable widgets inside an area, and the lowest
 * score gets the focus. DirectionOfKey turns an arrow key into the direction to pass in.
 */
#include "brennix/app/shell/FocusNavigation.h"

#include <cmath>
#include <limits>

#include <QApplication>

namespace brennix::app::shell {

// Content that KitButton has marked transparent for the mouse is ruled out, so the focus lands on
// the button and not on a control inside it.
bool FocusNavigation::IsCandidate(const QWidget* widget) {
  return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
         !widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

bool FocusNavigation::DirectionOfKey(int qtKey, FocusDirection& direction) {
  switch (qtKey) {
    case Qt::Key_Up: direction = FocusDirection::Up; return true;
    case Qt::Key_Down: direction = FocusDirection::Down; return true;
    case Qt::Key_Left: direction = FocusDirection::Left; return true;
    case Qt::Key_Right: direction = FocusDirection::Right; return true;
    default: return false;
  }
}

// Gives null when nothing lies ahead. The starting widget must be in the area's window, since
// mapTo needs an ancestor; on equal scores the one found first stays.
QWidget* FocusNavigation::FindNext(QWidget* from, FocusDirection direction, QWidget* area) {
  if (!from || !area) return nullptr;
  QWidget* top = area->window();
  const QRectF origin(from->mapTo(top, QPoint(0, 0)), QSizeF(from->size()));
  QWidget* best = nullptr;
  double bestScore = std::numeric_limits<double>::max();
  for (QWidget* candidate : area->findChildren<QWidget*>()) {
    if (candidate == from || !IsCandidate(candidate) || from->isAncestorOf(candidate)) continue;
    const QRectF r(candidate->mapTo(top, QPoint(0, 0)), QSizeF(candidate->size()));
    // Distance along the direction (must be ahead) and across it (overlap counts 0).
    double along = 0, across = 0;
    switch (direction) {
      case FocusDirection::Right:
        along = r.left() - origin.right();
        if (r.center().x() <= origin.center().x()) continue;
        across = std::max({0.0, r.top() - origin.bottom(), origin.top() - r.bottom()});
        break;
      case FocusDirection::Left:
        along = origin.left() - r.right();
        if (r.center().x() >= origin.center().x()) continue;
        across = std::max({0.0, r.top() - origin.bottom(), origin.top() - r.bottom()});
        break;
      case FocusDirection::Down:
        along = r.top() - origin.bottom();
        if (r.center().y() <= origin.center().y()) continue;
        across = std::max({0.0, r.left() - origin.right(), origin.left() - r.right()});
        break;
      case FocusDirection::Up:
        along = origin.top() - r.bottom();
        if (r.center().y() >= origin.center().y()) continue;
        across = std::max({0.0, r.left() - origin.right(), origin.left() - r.right()});
        break;
    }
    // Overlapping rectangles give a negative distance, which counts as 0.
    along = std::max(0.0, along);
    const bool horizontal = direction == FocusDirection::Left || direction == FocusDirection::Right;
    const double centreOffset =
        horizontal ? std::abs(r.center().y() - origin.center().y()) : std::abs(r.center().x() - origin.center().x());
    // Controls in the beam (overlapping across the direction) come first, nearest first.
    double score = (across > 0 ? 1e6 : 0) + along + 4 * across + 0.1 * centreOffset;
    // Going right from a 100 by 50 control at 0, 0: one of the same size at 110, 0 scores 10,
    // while one at 105, 60 scores 1000000 + 5 + 40 + 6. The first wins although it is farther
    // along.
    if (score < bestScore) {
      bestScore = score;
      best = candidate;
    }
  }
  return best;
}

bool FocusNavigation::Move(FocusDirection direction, QWidget* area) {
  QWidget* from = QApplication::focusWidget();
  if (!from) return false;
  if (!area) area = from->window();
  // Focus outside the area, such as behind an overlay, is not pulled into it.
  if (!area->isAncestorOf(from) && area != from) return false;
  QWidget* next = FindNext(from, direction, area);
  if (!next) return false;
  next->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace brennix::app::shell
