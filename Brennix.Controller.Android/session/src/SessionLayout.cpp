// Header, television card, options panel, video-only mode, back and menu.
#include <algorithm>

#include <QBoxLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/core/ConnectionStateText.h"

namespace brennix::app {
namespace {
const QString& kDisconnectIcon = KitIcons::Disconnect;
const QString& kKeyboardIcon = KitIcons::Keyboard;
const QString& kVideoOnlyIcon = KitIcons::VideoOnly;
const QString& kOptionsIcon = KitIcons::Options;
const QString& kCloseIcon = KitIcons::PanelClose;
}  // namespace

void SessionPage::BuildLayout() {
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (headerBlock_) column->addWidget(headerBlock_);
  auto* videoColumn = new QWidget;
  auto* videoLayout = new QVBoxLayout(videoColumn);
  videoLayout->setContentsMargins(0, 0, 0, 0);
  videoLayout->setSpacing(0);
  videoLayout->addWidget(videoArea_, 1);
  videoLayout->addWidget(keyboard_->KeyboardBar());
  optionsPanel_ = BuildOptionsPanel();
  bodyLayout_ = new QBoxLayout(QBoxLayout::LeftToRight);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  bodyLayout_->addWidget(videoColumn, 1);
  bodyLayout_->addWidget(optionsPanel_);
  column->addLayout(bodyLayout_, 1);
  if (tv_) optionsPanel_->setFixedWidth(420);
  LayoutOptionsPanel();
}

void SessionPage::PlaceVideoChildren() {
  const QRect area = videoArea_->rect();
  cpuImage_->setGeometry(area);
  keyboard_->HiddenTextBox()->move(0, std::max(0, area.height() - 2));
  status_->Place(area);
}

KitButton* SessionPage::MakeHeaderIconButton(const QString& path, const QString& tooltip, std::function<void()> action) {
  KitButton* button = UiKit::IconButton(path, tooltip, std::move(action), 20);
  style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("ghost")});
  return button;
}

QWidget* SessionPage::BuildHeaderBar(const QString& displayName) {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(12, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  auto* titleBlock = new QVBoxLayout;
  titleBlock->setSpacing(2);
  auto* title = UiKit::Text(displayName, QStringLiteral("title"));
  QFont font = title->font();
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  style::SetCodeFont(title, font);
  titleBlock->addWidget(title);
  titleBlock->addWidget(status_->StatisticsText());
  titleBlock->addWidget(status_->LinkQualityText());
  auto* left = new QHBoxLayout;
  left->setSpacing(8);
  left->addWidget(status_->StatusDot(), 0, Qt::AlignVCenter);
  left->addLayout(titleBlock, 1);
  grid->addLayout(left, 0, 0);
  grid->setColumnStretch(0, 1);
  disconnectButton_ = MakeHeaderIconButton(kDisconnectIcon, QStringLiteral("Disconnect"), [this] { StartTeardown(); });
  keyboardButton_ = MakeHeaderIconButton(kKeyboardIcon, QStringLiteral("Keyboard"), [this] { ToggleKeyboardBar(); });
  auto* videoOnly = MakeHeaderIconButton(kVideoOnlyIcon, QStringLiteral("Video only"), [this] { SetVideoOnlyMode(true); });
  optionsButton_ = MakeHeaderIconButton(kOptionsIcon, QStringLiteral("Options"), [this] { ToggleOptionsPanel(); });
  grid->addWidget(disconnectButton_, 0, 1, Qt::AlignVCenter);
  grid->addWidget(keyboardButton_, 0, 2, Qt::AlignVCenter);
  grid->addWidget(videoOnly, 0, 3, Qt::AlignVCenter);
  grid->addWidget(optionsButton_, 0, 4, Qt::AlignVCenter);
  auto* bar = new KitBorder;
  bar->SetChild(MakePanel(grid));
  bar->SetBackground(UiKit::Brush(AppPalette::SurfaceBrush));
  bar->SetBorder(UiKit::Brush(AppPalette::BorderBrush), 0);
  bar->SetBorderThickness(0, 0, 0, 1);
  return bar;
}

KitBorder* SessionPage::BuildTvInfoCard(const QString& displayName) {
  auto* title = TvUiKit::TitleText(displayName);
  QFont font = title->font();
  font.setPixelSize(15);
  style::SetCodeFont(title, font);
  title->setMaximumWidth(310);
  for (KitLabel* small : {status_->StatisticsText(), status_->LinkQualityText()}) {
    QFont f = small->font();
    f.setPixelSize(13);
    style::SetCodeFont(small, f);
  }
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(status_->StatusDot(), 0, Qt::AlignVCenter);
  top->addWidget(title, 1);
  auto* lines = new QVBoxLayout;
  lines->setContentsMargins(14, 12, 14, 12);
  lines->setSpacing(4);
  lines->addLayout(top);
  lines->addWidget(status_->StatisticsText());
  lines->addWidget(status_->LinkQualityText());
  auto* card = new KitBorder;
  card->SetChild(MakePanel(lines));
  card->SetBackground(UiKit::Brush(AppPalette::CardBrush));
  card->SetBorder(UiKit::Brush(AppPalette::BorderBrush), 1);
  card->SetCornerRadius(12);
  return card;
}

KitBorder* SessionPage::BuildOptionsPanel() {
  auto* caption = new QHBoxLayout;
  caption->setContentsMargins(14, 10, 8, 6);
  caption->addWidget(tv_ ? TvUiKit::SectionCaption(QStringLiteral("Session options")) : UiKit::Text(QStringLiteral("Session options"), QStringLiteral("title")), 1);
  caption->addWidget(MakeHeaderIconButton(kCloseIcon, QStringLiteral("Close options"), [this] { CloseOptionsPanel(); }));
  optionsStackWidget_ = new QWidget;
  optionsStack_ = new QVBoxLayout(optionsStackWidget_);
  optionsStack_->setContentsMargins(14, 4, 14, 14);
  optionsStack_->setSpacing(8);
  auto* scroll = new KitScrollArea;
  scroll->setWidget(optionsStackWidget_);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(caption);
  column->addWidget(scroll, 1);
  auto* panel = new KitBorder;
  panel->SetChild(MakePanel(column));
  panel->SetBackground(UiKit::Brush(AppPalette::SurfaceBrush));
  panel->SetBorder(UiKit::Brush(AppPalette::BorderBrush), 1);
  panel->setMaximumHeight(320);
  panel->hide();
  return panel;
}

void SessionPage::LayoutOptionsPanel() {
  const double w = width(), h = height();
  if (!(w > 0) || !(h > 0) || !bodyLayout_) return;
  if (tv_) {
    // A column along the screen's right edge, as tall as the screen: a television
    // shows the whole list of sections, not three rows of it.
    optionsPanel_->setFixedWidth(static_cast<int>(std::min(420.0, 0.5 * w)));
    optionsPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  const bool landscape = h < w || w >= 720;
  const auto direction = landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (bodyLayout_->direction() != direction) bodyLayout_->setDirection(direction);
  if (landscape) {
    optionsPanel_->setFixedWidth(static_cast<int>(std::min(0.46 * w, 380.0)));
    optionsPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
    optionsPanel_->SetBorderThickness(1, 0, 0, 0);
    optionsPanel_->SetCornerRadius(0);
  } else {
    optionsPanel_->setMinimumWidth(0);
    optionsPanel_->setMaximumWidth(QWIDGETSIZE_MAX);
    optionsPanel_->setMaximumHeight(static_cast<int>(std::max(0.5 * h, 220.0)));
    optionsPanel_->SetBorderThickness(0, 1, 0, 0);
    optionsPanel_->SetCornerRadii(20, 20, 0, 0);
  }
}

void SessionPage::FocusVideoHost() { videoArea_->setFocus(); }

void SessionPage::ToggleOptionsPanel() {
  const bool open = !optionsPanel_->isVisible();
  if (open && keyboard_->IsBarOpen()) ToggleKeyboardBar();
  optionsPanel_->setVisible(open);
  if (optionsButton_) style::SetClass(optionsButton_, QStringLiteral("active"), open);
  UpdateGamepadLocalUi();
  if (tv_ || InputMode::IsGamepadActive()) {
    if (open) FocusOptionsPanelSoon();
    else FocusVideoHost();
  }
}

void SessionPage::CloseOptionsPanel() {
  optionsPanel_->hide();
  if (optionsButton_) style::SetClass(optionsButton_, QStringLiteral("active"), false);
  UpdateGamepadLocalUi();
  if (tv_ || InputMode::IsGamepadActive()) FocusVideoHost();
}

void SessionPage::FocusOptionsPanelSoon() {
  // After the panel's new content has been laid out; bound to the page.
  RunOnUiThread([this] {
    if (!optionsPanel_->isVisible()) return;
    QWidget* target = tv_ ? UiKit::FindFocusableDescendant(optionsPanel_) : UiKit::FindFirstFocusable(optionsPanel_);
    if (target) target->setFocus(Qt::TabFocusReason);
  });
}

void SessionPage::SetVideoOnlyMode(bool on) {
  if (!headerBlock_ || videoOnlyMode_ == on) return;
  videoOnlyMode_ = on;
  headerBlock_->setVisible(!on);
  if (on) {
    CloseOptionsPanel();
    status_->ShowTransientMessage(QStringLiteral("Video only: tap with three fingers or press back to show the bar again"));
  }
  LocalPreferences prefs = LocalPreferences::Load().Clone();
  prefs.VideoOnlyMode = on;
  prefs.Save();
}

void SessionPage::ToggleKeyboardBar() {
  QWidget* bar = keyboard_->KeyboardBar();
  const bool show = !bar->isVisible();
  bar->setVisible(show);
  if (keyboardButton_) style::SetClass(keyboardButton_, QStringLiteral("active"), show);
  if (!show) {
    videoArea_->setFocus();
    MainActivity::HideSoftKeyboard();
  } else {
    CloseOptionsPanel();
    keyboard_->FocusTextBox();
  }
  UpdateGamepadLocalUi();
}

void SessionPage::HandleMenuRequest() {
  if (tv_ || !videoOnlyMode_) ToggleOptionsPanel();
  else SetVideoOnlyMode(false);
}

void SessionPage::OnMenuKeyPressed() {
  if (keyboard_->IsBarOpen()) ToggleKeyboardBar();
  ToggleOptionsPanel();
}

void SessionPage::HandleBack() {
  if (optionsPanel_->isVisible()) {
    CloseOptionsPanel();
    return;
  }
  if (keyboard_->IsBarOpen()) {
    ToggleKeyboardBar();
    return;
  }
  const bool running = videoStarted_ && link_->ConnectionState() != core::ConnectionStates::Ended;
  if (tv_ && running) {
    ToggleOptionsPanel();
    return;
  }
  if (!tv_ && videoOnlyMode_) {
    SetVideoOnlyMode(false);
    return;
  }
  if (!tv_ && running) {
    const std::int64_t now = env_.clock->NowMs();
    if (!lastBackMs_ || now - *lastBackMs_ > BackRepeatMs) {
      lastBackMs_ = now;
      status_->ShowTransientMessage(QStringLiteral("Press back again to end the session"));
      return;
    }
  }
  StartTeardown();
}

QWidget* SessionPage::GetFocusTarget() {
  if (IsClosing()) return nullptr;
  if (optionsPanel_->isVisible()) return optionsPanel_;
  if (keyboard_->IsBarOpen()) return keyboard_->KeyboardBar();
  return nullptr;
}

}  // namespace brennix::app
