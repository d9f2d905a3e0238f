/*
 * A push button that shows either its text or a content widget, and takes its size and insets from
 * the active style. The content lets the mouse through so that the button gets the clicks, and its
 * margins are refreshed after events that can change the style's border. Enter and Select act in
 * two steps: the press sets the down state and the release clicks. Arrow keys are passed on to the
 * parent.
 */
#include "brennix/app/shell/KitButton.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include "KitKeys.h"
#include "brennix/app/theme/StyleClasses.h"

namespace brennix::app::shell {

// Qt already keeps the mouse from the children of a marked widget; marking them too makes
// FocusNavigation::IsCandidate skip them. Children added later do not get the mark.
static void MakeTransparentForMouse(QWidget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (auto* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

KitButton::KitButton(QWidget* parent) : QPushButton(parent) {
  theme::style::SetType(this, QStringLiteral("Button"));
  setFocusPolicy(Qt::StrongFocus);
  // Otherwise a button inside a QDialog could become its default and react to Enter pressed in
  // another field.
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
  // The base class would draw its own text beneath the content.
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
  // Changing the margins starts a new layout pass, so equal ones are left alone.
  if (layout()->contentsMargins() != inset) layout()->setContentsMargins(inset);
}

bool KitButton::event(QEvent* event) {
  // The base class goes first, so that the inset is measured in the state the event has led to.
  const bool handled = QPushButton::event(event);
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::DynamicPropertyChange:
    case QEvent::PaletteChange:  // a repolish after a class change
    case QEvent::FontChange:
    case QEvent::Show: UpdateContentInset(); break;
    default: break;
  }
  return handled;
}

QString KitButton::ContentText() const {
  if (!content_) return text();
  QStringList texts;
  if (auto* label = qobject_cast<QLabel*>(content_)) texts.append(label->text());
  // findChildren leaves out the widget it is called on, so content that is itself a label is added
  // above and not counted twice.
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
    // The XXXX size is used in full only with neither text nor icon; a 24 by 24 icon alone
    // measures 28 by 24.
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
      // Repeats of a held key are swallowed, so holding it stays one press.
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
      if (detail::IsArrowKey(event->key())) {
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
      // Clicks only when the button is down, so a key that was pressed elsewhere and released here
      // does nothing. click() comes last because its handler may delete the button.
      if (!event->isAutoRepeat() && isDown()) {
        setDown(false);
        click();
      }
      return;
    default: QPushButton::keyReleaseEvent(event);
  }
}

}  // namespace brennix::app::shell
