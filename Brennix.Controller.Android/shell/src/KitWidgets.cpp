#include "brennix/app/shell/KitWidgets.h"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/theme/Theme.h"

namespace brennix::app::shell {

namespace {
bool IsArrowKey(int key) { return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right; }
}  // namespace

// ---- KitLabel ----

KitLabel::KitLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  theme::style::SetType(this, QStringLiteral("TextBlock"));
}

QSize KitLabel::minimumSizeHint() const {
  if (property("elide").toBool()) return QSize(0, QLabel::minimumSizeHint().height());
  return QLabel::minimumSizeHint();
}

void KitLabel::paintEvent(QPaintEvent* event) {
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

// ---- KitBorder ----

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
void KitBorder::SetPadding(int left, int top, int right, int bottom) { layout()->setContentsMargins(left, top, right, bottom); }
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

static QPainterPath RoundedPath(const QRectF& r, const double radii[4]) {
  double limit = std::min(r.width(), r.height()) / 2;
  double tl = std::min(radii[0], limit), tr = std::min(radii[1], limit), br = std::min(radii[2], limit), bl = std::min(radii[3], limit);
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
  if (backdrop_) {
    theme::PaintBackdrop(painter, outer);
  }
}

void KitBorder::mousePressEvent(QMouseEvent* event) {
  if (pressAction_) {
    event->accept();
    auto action = pressAction_;
    action();
    return;
  }
  QFrame::mousePressEvent(event);
}

// ---- KitButton ----

static void MakeTransparentForMouse(QWidget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (auto* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

KitButton::KitButton(QWidget* parent) : QPushButton(parent) {
  theme::style::SetType(this, QStringLiteral("Button"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(false);
}

void KitButton::SetContent(const QString& text) {
  if (content_) {
    content_->deleteLater();
    content_ = nullptr;
  }
  setText(text);
}

void KitButton::SetContent(QWidget* content) {
  setText(QString());
  if (content_) content_->deleteLater();
  content_ = content;
  if (!layout()) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
  }
  if (content) {
    layout()->addWidget(content);
    MakeTransparentForMouse(content);
  }
  UpdateContentInset();
  updateGeometry();
}

QMargins KitButton::ContentInset() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  if (option.rect.isEmpty()) option.rect = QRect(0, 0, 200, 200);
  const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  const QRect outer = option.rect;
  return QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                  std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
}

// The rules' border can change with the state (a focus ring is wider than the
// resting border): the content follows it.
void KitButton::UpdateContentInset() {
  if (!content_ || !layout()) return;
  const QMargins inset = ContentInset();
  if (layout()->contentsMargins() != inset) layout()->setContentsMargins(inset);
}

bool KitButton::event(QEvent* event) {
  const bool handled = QPushButton::event(event);
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::DynamicPropertyChange:
    case QEvent::PaletteChange:  // a repolish after a class change
    case QEvent::FontChange:
    case QEvent::Show:
      UpdateContentInset();
      break;
    default:
      break;
  }
  return handled;
}

QString KitButton::ContentText() const {
  if (!content_) return text();
  QStringList texts;
  if (auto* label = qobject_cast<QLabel*>(content_)) texts.append(label->text());
  for (auto* label : content_->findChildren<QLabel*>()) texts.append(label->text());
  return texts.join(u' ');
}

// Room for the widest border the rules give: a focus ring wider than the resting
// border neither cuts the text nor moves the neighbours.
QSize KitButton::sizeHint() const {
  ensurePolished();
  QStyleOptionButton option;
  initStyleOption(&option);
  QSize inner;
  if (content_ && layout()) {
    inner = content_->sizeHint().expandedTo(content_->minimumSizeHint());
  } else {
    // As the push button measures itself.
    int width = 0, height = 0;
    if (!icon().isNull()) {
      width += option.iconSize.width() + 4;
      height = option.iconSize.height();
    }
    const bool empty = text().isEmpty();
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, empty ? QStringLiteral("XXXX") : text());
    if (!empty || !width) width += textSize.width();
    if (!empty || !height) height = std::max(height, textSize.height());
    inner = QSize(width, height);
    option.rect.setSize(inner);
  }
  QSize hint = style()->sizeFromContents(QStyle::CT_PushButton, &option, inner, this);
  if (focusPolicy() != Qt::NoFocus) {
    option.state |= QStyle::State_HasFocus;
    hint = hint.expandedTo(style()->sizeFromContents(QStyle::CT_PushButton, &option, inner, this));
  }
  return hint.expandedTo(minimumSize());
}

QSize KitButton::minimumSizeHint() const {
  if (!content_) return QPushButton::minimumSizeHint();
  ensurePolished();
  QStyleOptionButton option;
  initStyleOption(&option);
  QSize inner = content_->minimumSizeHint();
  return style()->sizeFromContents(QStyle::CT_PushButton, &option, inner.expandedTo(QSize(0, 0)), this);
}

void KitButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
      if (!event->isAutoRepeat()) {
        setDown(true);
        event->accept();
        return;
      }
      event->accept();
      return;
    default:
      // D-pad moves are geometric and kept inside the active area (the shell's);
      // a push button would walk the window's tab chain, out of an open overlay.
      if (IsArrowKey(event->key())) {
        event->ignore();
        return;
      }
      QPushButton::keyPressEvent(event);
  }
}

void KitButton::keyReleaseEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
      event->accept();
      if (!event->isAutoRepeat() && isDown()) {
        setDown(false);
        click();
      }
      return;
    default:
      QPushButton::keyReleaseEvent(event);
  }
}

// ---- KitTextInput ----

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
  const int room = widget->sizeHint().width() + 4;
  if (left) margins.setLeft(room);
  else margins.setRight(room);
  setTextMargins(margins);
  resizeEvent(nullptr);
}

void KitTextInput::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  const QVariant font = property("watermarkFont");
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
  const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
  painter.drawText(area, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void KitTextInput::resizeEvent(QResizeEvent* event) {
  if (event) QLineEdit::resizeEvent(event);
  if (innerLeft_) {
    const QSize hint = innerLeft_->sizeHint().expandedTo(innerLeft_->size());
    innerLeft_->setGeometry(0, (height() - hint.height()) / 2, hint.width(), hint.height());
  }
  if (!innerRight_) return;
  QSize hint = innerRight_->sizeHint().expandedTo(innerRight_->size());
  innerRight_->setGeometry(width() - hint.width() - 6, (height() - hint.height()) / 2, hint.width(), hint.height());
}


// ---- FlowLayout ----

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing) : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}
void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
QLayoutItem* FlowLayout::takeAt(int index) { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }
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
  if (IsArrowKey(event->key())) {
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
