// The one overlay (a bottom sheet on handheld devices, a centred card on
// television) and the one toast.
#include <algorithm>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ShellInternal.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::shell {

using namespace detail;

namespace {

const QString& kCloseIcon = KitIcons::OverlayClose;

}  // namespace

// The hidden panel both overlays live in: a grid whose one cell holds the dimmed
// backdrop (a press on it closes the overlay), with the overlay laid over it.
QWidget* ShellView::MakeOverlayPanel() {
  auto* panel = new QWidget;
  auto* stack = new QGridLayout(panel);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* scrim = new KitBorder;
  scrim->setObjectName(QStringLiteral("scrim"));
  scrim->SetBackground(UiKit::Brush(theme::AppPalette::OverlayScrimBrush));
  scrim->SetPressAction([this] { CloseOverlay(); });
  stack->addWidget(scrim, 0, 0);
  return panel;
}

QWidget* ShellView::BuildTouchOverlayHost() {
  auto* panel = MakeOverlayPanel();
  auto* stack = static_cast<QGridLayout*>(panel->layout());

  auto* header = new QGridLayout;
  header->setColumnStretch(0, 1);
  auto* headerPanel = MakePanel(header);
  headerPanel->setContentsMargins(0, 0, 0, 8);
  header->addWidget(overlayTitle_, 0, 0, Qt::AlignVCenter);
  auto* close = UiKit::IconButton(
      kCloseIcon, CloseTooltip, [this] { CloseOverlay(); }, 22);
  close->setObjectName(QStringLiteral("overlayClose"));
  header->addWidget(close, 0, 1);

  auto* handle = new KitBorder;
  handle->setFixedSize(40, 4);
  handle->SetCornerRadius(2);
  handle->SetBackground(UiKit::Brush(theme::AppPalette::BorderBrush));
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  columnLayout->addWidget(handle, 0, Qt::AlignHCenter);
  columnLayout->addSpacing(6);
  columnLayout->addWidget(headerPanel);
  columnLayout->addWidget(overlayContentHost_);
  auto* scroll = new KitScrollArea;
  scroll->setWidget(column);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* sheet = new KitBorder;
  sheet->setObjectName(QStringLiteral("overlaySheet"));
  sheet->SetBackground(UiKit::Brush(theme::AppPalette::CardBrush));
  sheet->SetBorder(UiKit::Brush(theme::AppPalette::CardHoverBrush), 1);
  sheet->SetBorderThickness(1, 1, 1, 0);
  sheet->SetCornerRadii(22, 22, 0, 0);
  sheet->SetPadding(20, 10, 20, 20);
  sheet->setMaximumWidth(640);
  sheet->SetChild(scroll);
  // Aligned on both axes: a plain bottom alignment would let the sheet's maximum
  // width cap the whole cell, and the scrim with it.
  stack->addWidget(sheet, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
  panel->hide();
  return panel;
}

QWidget* ShellView::BuildTvOverlayHost() {
  auto* panel = MakeOverlayPanel();
  auto* stack = static_cast<QGridLayout*>(panel->layout());

  auto* header = new QGridLayout;
  header->setColumnStretch(0, 1);
  header->setHorizontalSpacing(12);
  auto* headerPanel = MakePanel(header);
  header->addWidget(overlayTitle_, 0, 0, Qt::AlignVCenter);
  auto* close = TvUiKit::IconButton(
      kCloseIcon, CloseTooltip, [this] { CloseOverlay(); }, 20);
  close->setObjectName(QStringLiteral("overlayClose"));
  close->setFocusPolicy(Qt::NoFocus);
  header->addWidget(close, 0, 1);

  auto* divider = new KitBorder;
  divider->setFixedHeight(1);
  divider->SetBackground(UiKit::Brush(theme::AppPalette::CardHoverBrush));
  auto* padded = new KitBorder;
  padded->SetPadding(14, 16, 14, 10);
  padded->SetChild(overlayContentHost_);
  auto* scroll = new KitScrollArea;
  scroll->setWidget(padded);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

  auto* dock = new QWidget;
  auto* dockLayout = new QVBoxLayout(dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  dockLayout->setSpacing(0);
  dockLayout->addWidget(headerPanel);
  dockLayout->addSpacing(14);
  dockLayout->addWidget(divider);
  dockLayout->addWidget(scroll, 1);

  auto* card = new KitBorder;
  card->setObjectName(QStringLiteral("overlayCard"));
  card->SetBackground(UiKit::Brush(theme::AppPalette::CardBrush));
  card->SetBorder(UiKit::Brush(theme::AppPalette::CardHoverBrush), 1);
  card->SetCornerRadius(20);
  card->SetPadding(20, 22, 20, 22);
  card->setMinimumWidth(520);
  card->setMaximumSize(640, 470);
  card->SetChild(dock);
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(48);
  shadow->setOffset(0, 18);
  shadow->setColor(QColor(0, 0, 0, 150));
  card->setGraphicsEffect(shadow);
  auto* cardHolder = new QWidget;
  auto* holderLayout = new QVBoxLayout(cardHolder);
  holderLayout->setContentsMargins(44, 44, 44, 44);
  holderLayout->addWidget(card, 0, Qt::AlignCenter);
  cardHolder->setAttribute(Qt::WA_TranslucentBackground);
  stack->addWidget(cardHolder, 0, 0, Qt::AlignCenter);
  panel->hide();
  return panel;
}
std::vector<ButtonHint> ShellView::OverlayHints() {
  ButtonHint close = kGoBackHint;
  close.Label = CloseTooltip;
  return {kConfirmHint, close};
}

void ShellView::ShowOverlay(const QString& title, QWidget* content) {
  // Over an open overlay the focus belongs to it: keep the element that opened
  // the first one, so that closing returns there.
  if (!IsOverlayOpen()) focusToRestore_ = attached_ ? QApplication::focusWidget() : nullptr;
  overlayTitle_->setText(title);
  if (QWidget* old = overlayContentHost_->TakeContent()) Discard(old);
  overlayContentHost_->SetContent(content);
  overlayPanel_->show();
  overlayPanel_->raise();
  for (auto* scroll : overlayPanel_->findChildren<KitScrollArea*>()) {
    scroll->widget()->adjustSize();
    scroll->updateGeometry();
  }
  BuildButtonHints(OverlayHints());
  PostInitialFocus(overlayContentHost_);
  // The overlay opens at its first line: the initial focus may lie further down
  // (the release notes' closing button), and moving there must not scroll the
  // start away. Posted after the focus move, which brings its target into view.
  QPointer<QWidget> host(overlayContentHost_);
  QMetaObject::invokeMethod(
      this,
      [host] {
        if (!host) return;
        for (QWidget* up = host->parentWidget(); up; up = up->parentWidget()) {
          if (auto* scroll = qobject_cast<KitScrollArea*>(up)) scroll->verticalScrollBar()->setValue(0);
        }
      },
      Qt::QueuedConnection);
}

void ShellView::CloseOverlay() {
  if (!IsOverlayOpen()) return;
  overlayPanel_->hide();
  if (QWidget* old = overlayContentHost_->TakeContent()) Discard(old);
  BuildButtonHints(pageHints_);
  startup::MainActivity::HideSoftKeyboard();
  QPointer<QWidget> target = focusToRestore_;
  if (target && (KitMode::IsTv() || InputMode::IsGamepadActive()) && target->window() == window()) PostFocus(target);
  focusToRestore_ = nullptr;
}

void ShellView::ShowToast(const QString& text, bool isError) {
  toastText_->setText(text);
  // A wrapping label asks for little width: give it the text's width up to the maximum.
  toastText_->setMinimumWidth(std::min(toastText_->fontMetrics().horizontalAdvance(text) + 2, 560 - 28));
  toastIsError_ = isError;
  toastBorder_->SetBorder(UiKit::Brush(isError ? theme::AppPalette::ErrorBrush : theme::AppPalette::BorderBrush), 1);
  toastBorder_->show();
  toastTimer_->Stop();
  toastTimer_->Start(isError ? ErrorToastMs : InfoToastMs, [this] { HideToast(); });
}

void ShellView::ShowDataFileNotices(const QString& lead) {
  if (IsSessionShown()) return;  // EndSession asks again
  QStringList texts = ShellServices::Current().takeDataFileNotices();
  if (!lead.isEmpty()) texts.prepend(lead);
  if (!texts.isEmpty()) ShowToast(texts.join(QLatin1Char('\n')), true);
}

void ShellView::FitOverlaySheet() {
  if (auto* sheet = findChild<QWidget*>(QStringLiteral("overlaySheet"))) {
    sheet->setMaximumHeight(static_cast<int>(height() * 0.88));
    sheet->setMinimumWidth(std::min(sheet->maximumWidth(), width()));  // full width up to its cap
  }
}

// On handheld devices the toast keeps clear of the bottom navigation (and the hint
// bar above it), however tall they are.
void ShellView::PlaceToast() {
  if (KitMode::IsTv() || navigationElements_.empty() || !toastBorder_ || !toastBorder_->parentWidget()) return;
  QWidget* navigation = navigationElements_.front();
  const int clearance = navigation->isVisibleTo(this) ? navigation->height() + 12 : 0;
  toastBorder_->parentWidget()->layout()->setContentsMargins(16, 0, 16, std::max(76, clearance));
}

void ShellView::HideToast() {
  toastBorder_->hide();
  toastTimer_->Stop();
}

}  // namespace brennix::app::shell
