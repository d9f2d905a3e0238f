/*
 * A frame around one child, painted in one of two ways: by QFrame itself or, when IsCodeStyled or
 * the backdrop flag asks for it, by paintEvent from the brushes, thicknesses and radii set in
 * code. The setters for the look store their values and request a repaint. The child lives in the
 * layout the constructor makes.
 */
#include "brennix/app/shell/KitBorder.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/theme/Theme.h"

namespace brennix::app::shell {

KitBorder::KitBorder(QWidget* parent) : QFrame(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  theme::style::SetType(this, QStringLiteral("Border"));
}

void KitBorder::SetChild(QWidget* child) {
  if (child_ == child) return;
  if (child_) {
    layout()->removeWidget(child_);
    // The border owns its child. The old one leaves at once but is deleted later, so SetChild may
    // be called from that child's own signal or event handler.
    child_->setParent(nullptr);
    child_->deleteLater();
  }
  child_ = child;
  if (child) layout()->addWidget(child);
}

void KitBorder::SetBackground(const QBrush& brush) {
  background_ = brush;
  setProperty("codeStyled", true);
  update();
}
void KitBorder::SetBorder(const QBrush& brush, double thickness) {
  borderBrush_ = brush;
  SetBorderThickness(thickness, thickness, thickness, thickness);
}
void KitBorder::SetBorderThickness(double left, double top, double right, double bottom) {
  // Without a brush paintEvent would ignore the thickness; a transparent one still shrinks the
  // area the background fills.
  if (!borderBrush_) borderBrush_ = QBrush(Qt::transparent);
  setProperty("codeStyled", true);
  border_[0] = left;
  border_[1] = top;
  border_[2] = right;
  border_[3] = bottom;
  update();
}
void KitBorder::SetCornerRadius(double radius) { SetCornerRadii(radius, radius, radius, radius); }
void KitBorder::SetCornerRadii(double topLeft, double topRight, double bottomRight, double bottomLeft) {
  radii_[0] = topLeft;
  radii_[1] = topRight;
  radii_[2] = bottomRight;
  radii_[3] = bottomLeft;
  update();
}
// A thickness set in code takes no room in the layout, so the padding must include it if the child
// is not to cover the border.
void KitBorder::SetPadding(int left, int top, int right, int bottom) {
  layout()->setContentsMargins(left, top, right, bottom);
}
// Applies to what paintEvent draws in code, not to the child, which paints itself.
void KitBorder::SetOpacity(double opacity) {
  opacity_ = opacity;
  update();
}
void KitBorder::SetBackdrop(bool on) {
  backdrop_ = on;
  update();
}

QSize KitBorder::sizeHint() const {
  QSize hint = QFrame::sizeHint();
  return hint.isValid() ? hint : QSize(0, 0);
}
QSize KitBorder::minimumSizeHint() const {
  QSize hint = QFrame::minimumSizeHint();
  return hint.isValid() ? hint : QSize(0, 0);
}

// Runs clockwise from the top left. Each radius is cut to half the shorter side so that
// neighbouring corners cannot overlap: 999 on a 60 by 24 frame becomes 12. A zero radius skips its
// arc and leaves a square corner.
static QPainterPath RoundedPath(const QRectF& r, const double radii[4]) {
  double limit = std::min(r.width(), r.height()) / 2;
  double tl = std::min(radii[0], limit), tr = std::min(radii[1], limit), br = std::min(radii[2], limit),
         bl = std::min(radii[3], limit);
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

void KitBorder::paintEvent(QPaintEvent* event) {
  if (!IsCodeStyled() && !backdrop_) {
    QFrame::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  QRectF outer = QRectF(rect());
  QPainterPath outerPath = RoundedPath(outer, radii_);
  if (borderBrush_ && (border_[0] > 0 || border_[1] > 0 || border_[2] > 0 || border_[3] > 0)) {
    painter.fillPath(outerPath, *borderBrush_);
    QRectF inner = outer.adjusted(border_[0], border_[1], -border_[2], -border_[3]);
    // Each inner corner loses the thickness of its left or right side: radius 6 with thickness 3
    // leaves 3, and a border thicker than the radius gives a square corner.
    double innerRadii[4] = {std::max(0.0, radii_[0] - border_[0]), std::max(0.0, radii_[1] - border_[2]),
                            std::max(0.0, radii_[2] - border_[2]), std::max(0.0, radii_[3] - border_[0])};
    QPainterPath innerPath = RoundedPath(inner, innerRadii);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(innerPath, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (background_) painter.fillPath(innerPath, *background_);
  } else if (background_) {
    painter.fillPath(outerPath, *background_);
  }
  // Comes last, so it lies over the background and border but under the child.
  if (backdrop_) {
    theme::PaintBackdrop(painter, outer);
  }
}

void KitBorder::mousePressEvent(QMouseEvent* event) {
  if (pressAction_) {
    event->accept();
    // Runs a copy, because the action may replace pressAction_ or delete this border; no member is
    // touched afterwards.
    auto action = pressAction_;
    action();
    return;
  }
  QFrame::mousePressEvent(event);
}

}  // namespace brennix::app::shell
