#include "brennix/app/shell/KitWidgets.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>

#include "KitKeys.h"

namespace brennix::app::shell {

KitScrollArea::KitScrollArea(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
}

QSize KitScrollArea::sizeHint() const {
  if (!widget()) return QScrollArea::sizeHint();
  QSize content = widget()->sizeHint();
  const int width = viewport()->width() > 0 ? viewport()->width() : content.width();
  if (widget()->hasHeightForWidth()) content.setHeight(widget()->heightForWidth(width));
  return QSize(content.width() + verticalScrollBar()->sizeHint().width(), std::min(content.height(), maximumHeight()));
}

QSize KitScrollArea::minimumSizeHint() const { return QSize(0, 0); }

bool KitScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

bool KitScrollArea::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::viewportEvent(event);
}

void KitScrollArea::keyPressEvent(QKeyEvent* event) {
  if (detail::IsArrowKey(event->key())) {
    event->ignore();
    return;
  }
  QScrollArea::keyPressEvent(event);
}

QWidget* MakePanel(QLayout* layout, QWidget* parent) {
  auto* panel = new QWidget(parent);
  // Margins the caller gave the layout stay (a header's or a card's padding); an
  // unset one reads as zero here and would become the style's default.
  layout->setContentsMargins(layout->contentsMargins());
  panel->setLayout(layout);
  return panel;
}

QWidget* CentredWrapped(QLabel* text) {
  auto* row = new QHBoxLayout;
  auto* panel = MakePanel(row);
  row->addWidget(text);  // no alignment: as wide as its maximum allows, centred
  return panel;
}

}  // namespace brennix::app::shell
