/*
 * A line edit that can hold a widget at its left and right edge and draw its placeholder in a font
 * of its own. SetInner reserves room through the text margins, and resizeEvent positions the
 * widgets whenever the size changes.
 */
#include "brennix/app/shell/KitTextInput.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include "brennix/app/theme/StyleClasses.h"

namespace brennix::app::shell {

KitTextInput::KitTextInput(QWidget* parent) : QLineEdit(parent) {
  theme::style::SetType(this, QStringLiteral("TextBox"));
  setFocusPolicy(Qt::StrongFocus);
}

void KitTextInput::SetInnerLeft(QWidget* widget) { SetInner(innerLeft_, widget, true); }

void KitTextInput::SetInnerRight(QWidget* widget) { SetInner(innerRight_, widget, false); }

void KitTextInput::SetInner(QWidget*& slot, QWidget* widget, bool left) {
  slot = widget;
  if (!widget) return;
  widget->setParent(this);
  widget->show();
  QMargins margins = textMargins();
  // Four pixels beyond the hinted width keep the text off the widget.
  const int room = widget->sizeHint().width() + 4;
  if (left) margins.setLeft(room);
  else margins.setRight(room);
  setTextMargins(margins);
  // Places the new widget at once instead of waiting for the next resize; the null event skips the
  // base class.
  resizeEvent(nullptr);
}

void KitTextInput::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  const QVariant font = property("watermarkFont");
  // The placeholder is drawn here only for an empty box whose "watermarkFont" property is set.
  if (!font.isValid() || !text().isEmpty() || placeholderText().isEmpty()) return;
  // The theme's placeholder looks: in its own font, where the line edit would draw it.
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
  area.adjust(2, 0, -2, 0);  // the line edit's own horizontal margin
  QPainter painter(this);
  painter.setFont(font.value<QFont>());
  painter.setPen(property("watermarkColor").value<QColor>());
  const QString shown = painter.fontMetrics().elidedText(placeholderText(), Qt::ElideRight, area.width());
  // Resolves leading and trailing alignment for the layout direction, so right-to-left text sits
  // on the correct side.
  const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
  painter.drawText(area, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void KitTextInput::resizeEvent(QResizeEvent* event) {
  if (event) QLineEdit::resizeEvent(event);
  if (innerLeft_) {
    // A widget already larger than its hint keeps its size.
    const QSize hint = innerLeft_->sizeHint().expandedTo(innerLeft_->size());
    innerLeft_->setGeometry(0, (height() - hint.height()) / 2, hint.width(), hint.height());
  }
  if (!innerRight_) return;
  QSize hint = innerRight_->sizeHint().expandedTo(innerRight_->size());
  innerRight_->setGeometry(width() - hint.width() - 6, (height() - hint.height()) / 2, hint.width(), hint.height());
}

}  // namespace brennix::app::shell
