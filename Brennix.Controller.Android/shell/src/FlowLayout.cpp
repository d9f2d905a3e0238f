/*
 * Places items from left to right and starts a new line when the next one does not fit. Arrange
 * serves both passes: heightForWidth runs it without moving anything, setGeometry runs it to place
 * the items, so the measured and the real lines agree.
 */
#include "brennix/app/shell/FlowLayout.h"

#include <algorithm>

#include <QWidget>

namespace brennix::app::shell {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}
// The layout owns its items, but not the widgets they hold.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}
void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
int FlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }
void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}
QSize FlowLayout::sizeHint() const {
  int width = 0, height = 0;
  for (auto* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    QSize hint = item->sizeHint();
    width += hint.width() + (width > 0 ? hSpacing_ : 0);
    height = std::max(height, hint.height());
  }
  auto m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (auto* item : items_) size = size.expandedTo(item->minimumSize());
  auto m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}
int FlowLayout::Arrange(const QRect& rect, bool apply) const {
  auto m = contentsMargins();
  QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x(), y = area.y(), lineHeight = 0;
  for (auto* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    QSize hint = item->sizeHint();
    // QRect::right() is left + width - 1, so adding 1 gives the true edge: in a width of 100
    // without spacing, 60 and 40 share a line, 60 and 41 do not. The first test keeps an oversized
    // item at the line's start from leaving an empty line above it.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + vSpacing_;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + hSpacing_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace brennix::app::shell
