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

namespace brennix::app::session {
namespace {
const QString& kDisconnectIcon = shell::KitIcons::Disconnect;
const QString& kKeyboardIcon = shell::KitIcons::Keyboard;
const QString& kVideoOnlyIcon = shell::KitIcons::VideoOnly;
const QString& kOptionsIcon = shell::KitIcons::Options;
const QString& kCloseIcon = shell::KitIcons::PanelClose;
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
  videoLayout->addWidget(keyboardBar_);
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
  waitingPanel_->setGeometry(area);
  const int bannerHeight = stateBanner_->sizeHint().height();
  stateBanner_->setGeometry(12, std::max(0, area.height() - bannerHeight - 12), std::max(0, area.width() - 24), bannerHeight);
  const int messageHeight = messageBanner_->sizeHint().height();
  messageBanner_->setGeometry(12, 12, std::max(0, area.width() - 24), messageHeight);
  hiddenTextBox_->move(0, std::max(0, area.height() - 2));
  waitingPanel_->raise();
  stateBanner_->raise();
  messageBanner_->raise();
}

shell::KitButton* SessionPage::MakeHeaderIconButton(const QString& path, const QString& tooltip, std::function<void()> action) {
  shell::KitButton* button = shell::UiKit::IconButton(path, tooltip, std::move(action), 20);
  theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("ghost")});
  return button;
}

QWidget* SessionPage::BuildHeaderBar(const QString& displayName) {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(12, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  auto* titleBlock = new QVBoxLayout;
  titleBlock->setSpacing(2);
  auto* title = shell::UiKit::Text(displayName, QStringLiteral("title"));
  QFont font = title->font();
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  theme::style::SetCodeFont(title, font);
  titleBlock->addWidget(title);
  titleBlock->addWidget(statisticsText_);
  titleBlock->addWidget(linkQualityText_);
  auto* left = new QHBoxLayout;
  left->setSpacing(8);
  left->addWidget(statusDot_, 0, Qt::AlignVCenter);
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
  auto* bar = new shell::KitBorder;
  bar->SetChild(shell::MakePanel(grid));
  bar->SetBackground(shell::UiKit::Brush(theme::AppPalette::SurfaceBrush));
  bar->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 0);
  bar->SetBorderThickness(0, 0, 0, 1);
  return bar;
}

shell::KitBorder* SessionPage::BuildTvInfoCard(const QString& displayName) {
  auto* title = shell::TvUiKit::TitleText(displayName);
  QFont font = title->font();
  font.setPixelSize(15);
  theme::style::SetCodeFont(title, font);
  title->setMaximumWidth(310);
  for (shell::KitLabel* small : {statisticsText_, linkQualityText_}) {
    QFont f = small->font();
    f.setPixelSize(13);
    theme::style::SetCodeFont(small, f);
  }
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(statusDot_, 0, Qt::AlignVCenter);
  top->addWidget(title, 1);
  auto* lines = new QVBoxLayout;
  lines->setContentsMargins(14, 12, 14, 12);
  lines->setSpacing(4);
  lines->addLayout(top);
  lines->addWidget(statisticsText_);
  lines->addWidget(linkQualityText_);
  auto* card = new shell::KitBorder;
  card->SetChild(shell::MakePanel(lines));
  card->SetBackground(shell::UiKit::Brush(theme::AppPalette::CardBrush));
  card->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 1);
  card->SetCornerRadius(12);
  return card;
}

shell::KitBorder* SessionPage::BuildOptionsPanel() {
  auto* caption = new QHBoxLayout;
  caption->setContentsMargins(14, 10, 8, 6);
  caption->addWidget(tv_ ? shell::TvUiKit::SectionCaption(QStringLiteral("Session options")) : shell::UiKit::Text(QStringLiteral("Session options"), QStringLiteral("title")), 1);
  caption->addWidget(MakeHeaderIconButton(kCloseIcon, QStringLiteral("Close options"), [this] { CloseOptionsPanel(); }));
  optionsStackWidget_ = new QWidget;
  optionsStack_ = new QVBoxLayout(optionsStackWidget_);
  optionsStack_->setContentsMargins(14, 4, 14, 14);
  optionsStack_->setSpacing(8);
  auto* scroll = new shell::KitScrollArea;
  scroll->setWidget(optionsStackWidget_);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(caption);
  column->addWidget(scroll, 1);
  auto* panel = new shell::KitBorder;
  panel->SetChild(shell::MakePanel(column));
  panel->SetBackground(shell::UiKit::Brush(theme::AppPalette::SurfaceBrush));
  panel->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 1);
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
  if (open && keyboardBar_->isVisible()) ToggleKeyboardBar();
  optionsPanel_->setVisible(open);
  if (optionsButton_) theme::style::SetClass(optionsButton_, QStringLiteral("active"), open);
  UpdateGamepadLocalUi();
  if (tv_ || shell::InputMode::IsGamepadActive()) {
    if (open) FocusOptionsPanelSoon();
    else FocusVideoHost();
  }
}

void SessionPage::CloseOptionsPanel() {
  optionsPanel_->hide();
  if (optionsButton_) theme::style::SetClass(optionsButton_, QStringLiteral("active"), false);
  UpdateGamepadLocalUi();
  if (tv_ || shell::InputMode::IsGamepadActive()) FocusVideoHost();
}

void SessionPage::FocusOptionsPanelSoon() {
  // After the panel's new content has been laid out; bound to the page.
  RunOnUiThread([this] {
    if (!optionsPanel_->isVisible()) return;
    QWidget* target = tv_ ? shell::UiKit::FindFocusableDescendant(optionsPanel_) : shell::UiKit::FindFirstFocusable(optionsPanel_);
    if (target) target->setFocus(Qt::TabFocusReason);
  });
}

void SessionPage::SetVideoOnlyMode(bool on) {
  if (!headerBlock_ || videoOnlyMode_ == on) return;
  videoOnlyMode_ = on;
  headerBlock_->setVisible(!on);
  if (on) {
    CloseOptionsPanel();
    ShowTransientMessage(QStringLiteral("Video only: tap with three fingers or press back to show the bar again"));
  }
  startup::LocalPreferences prefs = startup::LocalPreferences::Load().Clone();
  prefs.VideoOnlyMode = on;
  prefs.Save();
}

void SessionPage::HandleMenuRequest() {
  if (tv_ || !videoOnlyMode_) ToggleOptionsPanel();
  else SetVideoOnlyMode(false);
}

void SessionPage::OnMenuKeyPressed() {
  if (keyboardBar_->isVisible()) ToggleKeyboardBar();
  ToggleOptionsPanel();
}

void SessionPage::HandleBack() {
  if (optionsPanel_->isVisible()) {
    CloseOptionsPanel();
    return;
  }
  if (keyboardBar_->isVisible()) {
    ToggleKeyboardBar();
    return;
  }
  const bool running = videoStarted_ && link_->ConnectionState() != 8;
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
      ShowTransientMessage(QStringLiteral("Press back again to end the session"));
      return;
    }
  }
  StartTeardown();
}

QWidget* SessionPage::GetFocusTarget() {
  if (IsClosing()) return nullptr;
  if (optionsPanel_->isVisible()) return optionsPanel_;
  if (keyboardBar_->isVisible()) return keyboardBar_;
  return nullptr;
}

}  // namespace brennix::app::session
