/*
 * Builds the panel in one of two arrangements and keeps its texts, selection and focus. Both
 * arrangements are filled through AddTexts and MakeActionButton, so the rest of the class works on
 * the same labels and lists whichever was built. A click is only reported through ActionChosen;
 * the view carries out no action itself. The selected button is marked by a property that the
 * style sheet matches, and sounds go to the player if one is set.
 */
#include "brennix/zaziv/SalonView.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include "brennix/runtime/Log.h"

namespace brennix::zaziv {

namespace {

constexpr char Tag[] = "Salon";

// Looks of the panel's own; the application's theme does not know the salon.
QString StyleSheetFor(bool television) {
  const int titleSize = television ? 34 : 22;
  const int textSize = television ? 22 : 15;
  const int buttonHeight = television ? 64 : 44;
  // Each arg call fills the lowest marker left, in all its places, so the order of the calls
  // matters: title size for %1, text size for both uses of %2, button height for %3.
  return QStringLiteral(
             "QFrame#salonCard { background: #F0141A24; border: 1px solid #3A4658; border-radius: 18px; }"
             "QLabel { color: #E8EDF4; background: transparent; font-size: %2px; }"
             "QLabel#salonTitle { font-size: %1px; font-weight: 600; }"
             "QLabel#salonState { color: #9FB3C8; }"
             "QPushButton { color: #E8EDF4; background: #26303E; border: 2px solid transparent;"
             " border-radius: 12px; min-height: %3px; padding: 0 24px; font-size: %2px; }"
             "QPushButton[salonSelected=\"true\"] { border-color: #4FA3FF; background: #2E3C50; }"
             "QPushButton:pressed { background: #3A4A62; }")
      .arg(titleSize)
      .arg(textSize)
      .arg(buttonHeight);
}

QString GroupedCode(const QString& code) {
  // Only a code of nine characters is grouped, 123456789 becoming 123 456 789; any other length is
  // returned unchanged.
  if (code.size() != 9) return code;
  return code.left(3) + QChar(' ') + code.mid(3, 3) + QChar(' ') + code.right(3);
}

QLabel* PlainLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);  // host names come from outside
  label->setWordWrap(true);
  return label;
}

}  // namespace

SalonView::SalonView(int layout, QWidget* parent)
    : QFrame(parent), layout_(layout == TelevisionLayout ? TelevisionLayout : TouchLayout) {
  setObjectName(QStringLiteral("salonView"));
  setAttribute(Qt::WA_StyledBackground, false);
  // The panel itself takes no focus; its buttons do.
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(StyleSheetFor(IsTelevision()));
  if (IsTelevision()) {
    BuildTelevision();
  } else {
    BuildTouch();
  }
  // Has to follow the build, since SetSelection returns at once while there are no actions. It
  // marks the first button as selected.
  SetSelection(0);
}

SalonView::~SalonView() = default;

void SalonView::BuildTelevision() {
  // A centred card with the actions one above the other, walked with the D-pad.
  auto* outer = new QVBoxLayout(this);
  // Equal stretches above and below, and left and right in the row, keep the card centred.
  outer->addStretch(1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  // Made before the texts and buttons, which become its children.
  card_ = new QFrame(this);
  // The name ties the card to its rule in the style sheet; renaming one alone loses the background
  // and border.
  card_->setObjectName(QStringLiteral("salonCard"));
  card_->setMinimumWidth(560);
  auto* inner = new QVBoxLayout(card_);
  inner->setContentsMargins(48, 40, 48, 40);
  inner->setSpacing(16);
  AddTexts(inner);
  inner->addSpacing(16);
  inner->addWidget(MakeActionButton(SalonAction::ReturnToVideo, tr("Back to the video")));
  inner->addWidget(MakeActionButton(SalonAction::LeaveSession, tr("Leave the session")));
  row->addWidget(card_);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  ApplyMargins();
}

void SalonView::BuildTouch() {
  // A sheet along the bottom edge with the actions side by side, within thumb reach.
  auto* outer = new QVBoxLayout(this);
  // The only stretch stands above the card and so pushes it to the bottom edge.
  outer->addStretch(1);
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("salonCard"));
  auto* inner = new QVBoxLayout(card_);
  inner->setContentsMargins(24, 20, 24, 20);
  inner->setSpacing(8);
  AddTexts(inner);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  // The same stretch factor on both buttons shares out the spare width evenly.
  buttons->addWidget(MakeActionButton(SalonAction::ReturnToVideo, tr("Back to the video")), 1);
  buttons->addWidget(MakeActionButton(SalonAction::LeaveSession, tr("Leave the session")), 1);
  inner->addSpacing(8);
  inner->addLayout(buttons);
  outer->addWidget(card_);
  ApplyMargins();
}

void SalonView::AddTexts(QBoxLayout* into) {
  title_ = PlainLabel("salonTitle", card_);
  detail_ = PlainLabel("salonDetail", card_);
  state_ = PlainLabel("salonState", card_);
  into->addWidget(title_);
  into->addWidget(detail_);
  into->addWidget(state_);
}

QPushButton* SalonView::MakeActionButton(SalonAction action, const QString& text) {
  auto* button = new QPushButton(text, card_);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  // Taken before the appends, so it is this button's position in both lists. Both must grow
  // together, because ActionAt and ActionButton look up the same index.
  const int index = static_cast<int>(actions_.size());
  connect(button, &QPushButton::clicked, this, [this, index] { emit ActionChosen(index); });
  buttons_.append(button);
  actions_.append(action);
  return button;
}

void SalonView::ApplyMargins() {
  const int base = IsTelevision() ? 48 : 16;
  // Rounds up so that content never reaches into the cutout: 30.2 becomes 31, which with the touch
  // base of 16 makes a margin of 47. Negative, infinite and NaN insets count as none.
  auto edge = [](double inset) { return std::isfinite(inset) && inset > 0 ? static_cast<int>(std::ceil(inset)) : 0; };
  if (auto* outer = layout()) {
    outer->setContentsMargins(base + edge(insets_.left()), base + edge(insets_.top()), base + edge(insets_.right()),
                              base + edge(insets_.bottom()));
  }
}

void SalonView::SetSafeInsets(const QMarginsF& insets) {
  insets_ = insets;
  ApplyMargins();
}

void SalonView::ShowSession(const SalonSessionInfo& info) {
  const QString name = info.DisplayName().trimmed();
  // A name of blanks alone trims to nothing, and the code then serves as the title.
  title_->setText(name.isEmpty() ? GroupedCode(info.Code()) : name);
  detail_->setText(tr("Host %1").arg(GroupedCode(info.Code())));
}

void SalonView::SetStateText(const QString& text) { state_->setText(text); }

SalonAction SalonView::ActionAt(int index) const {
  // An index outside the list reads as going back to the video, so a stray one cannot end the
  // session.
  return index >= 0 && index < actions_.size() ? actions_[index] : SalonAction::ReturnToVideo;
}

void SalonView::SetSelection(int index) {
  if (actions_.isEmpty()) return;
  const bool focusInside = card_ && card_->isAncestorOf(QWidget::focusWidget());
  // Stops at the ends instead of wrapping: with two actions, -1 gives 0 and 2 gives 1. Callers can
  // therefore step by one without checking.
  selection_ = std::clamp(index, 0, static_cast<int>(actions_.size()) - 1);
  for (int i = 0; i < buttons_.size(); ++i) {
    auto* button = buttons_[i];
    const bool selected = i == selection_;
    // A property never set reads as false, so a fresh unselected button is skipped too and only
    // buttons that change are restyled.
    if (button->property("salonSelected").toBool() == selected) continue;
    button->setProperty("salonSelected", selected);
    // Qt does not evaluate property selectors again when a property changes; without this pair the
    // highlight would stay on the old button.
    button->style()->unpolish(button);
    button->style()->polish(button);
  }
  if (focusInside) FocusSelection();
}

void SalonView::FocusSelection() {
  if (auto* button = ActionButton(selection_)) button->setFocus(Qt::OtherFocusReason);
}

void SalonView::Play(SalonClip clip) {
  if (!soundPlayer_) return;
  // Nothing thrown by the player gets past this point, so a failed clip cannot cut short the
  // controller's step that asked for it.
  try {
    soundPlayer_->Play(clip);
  } catch (const std::exception& error) {
    log::Failure(Tag, "a clip could not be played", error);
  } catch (...) {
    log::Error(Tag, "a clip could not be played");
  }
}

QString SalonView::TitleText() const { return title_->text(); }
QString SalonView::DetailText() const { return detail_->text(); }
QString SalonView::StateText() const { return state_->text(); }

QPushButton* SalonView::ActionButton(int index) const {
  // The null for an index outside the list is what lets FocusSelection do nothing.
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void SalonView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  emit SizeChanged(event->size());
}

void SalonView::paintEvent(QPaintEvent* event) {
  // A scrim over the video: the card alone would leave the picture competing with it.
  QPainter painter(this);
  // An alpha of 200 out of 255 lets a little over a fifth of what lies beneath show through.
  painter.fillRect(rect(), QColor(8, 10, 14, 200));
  QFrame::paintEvent(event);
}

}  // namespace brennix::zaziv
