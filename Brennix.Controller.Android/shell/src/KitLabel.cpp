/*
 * A plain-text label that shortens its text with an ellipsis while its dynamic property "elide" is
 * true.
 */
#include "brennix/app/shell/KitLabel.h"

#include <QPainter>

#include "brennix/app/theme/StyleClasses.h"

namespace brennix::app::shell {

KitLabel::KitLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  theme::style::SetType(this, QStringLiteral("TextBlock"));
}

QSize KitLabel::minimumSizeHint() const {
  // With no minimum width, a layout may squeeze the label below its text.
  if (property("elide").toBool()) return QSize(0, QLabel::minimumSizeHint().height());
  return QLabel::minimumSizeHint();
}

void KitLabel::paintEvent(QPaintEvent* event) {
  // Word wrap wins over eliding, since the code below draws a single line.
  if (!property("elide").toBool() || wordWrap()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QRect area = contentsRect();
  QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

}  // namespace brennix::app::shell
