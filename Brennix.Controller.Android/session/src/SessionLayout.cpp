// Header, television card, where the panels go and the navigation between them,
// video-only mode, back and menu.
#include <algorithm>

#include <QBoxLayout>
#include <QGridLayout>
#include <QTimer>

#include "brennix/app/session/SessionPage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/core/ConnectionStateText.h"
#include "brennix/core/KeyMaps.h"

namespace brennix::app::session {
namespace {
const QString& kDisconnectIcon = shell::KitIcons::Disconnect;
const QString& kKeyboardIcon = shell::KitIcons::Keyboard;
const QString& kVideoOnlyIcon = shell::KitIcons::VideoOnly;
const QString& kOptionsIcon = shell::KitIcons::Options;
}  // namespace

// Stacks the header, if there is one, above a body that holds the video column and the options
// panel. videoArea_ and keyboard_ must exist before the call, because both are placed here;
// options_ is made on the way by BuildOptionsPanel.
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
  // The stretch of 1 gives the video what height the key bar leaves, so showing or hiding the bar
  // resizes the video area.
  videoLayout->addWidget(videoArea_, 1);
  videoLayout->addWidget(keyboard_->KeyboardBar());
  // Has to come before the body is filled: it creates options_, which is dereferenced a few lines
  // down.
  BuildOptionsPanel();
  // Left to right is just the starting direction. LayoutOptionsPanel turns this layout to put the
  // panel below the video on a narrow upright page.
  bodyLayout_ = new QBoxLayout(QBoxLayout::LeftToRight);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  bodyLayout_->addWidget(videoColumn, 1);
  bodyLayout_->addWidget(options_->OptionsPanel());
  column->addLayout(bodyLayout_, 1);
  // Holds until the page has a size; LayoutOptionsPanel returns early before that and later
  // replaces the width.
  if (tv_) options_->OptionsPanel()->setFixedWidth(420);
  LayoutOptionsPanel();
}

// These children are placed by hand and not by a layout, so this has to run again whenever the
// video area changes size.
void SessionPage::PlaceVideoChildren() {
  const QRect area = videoArea_->rect();
  cpuImage_->setGeometry(area);
  // Leaves the box at the last two pixel rows: a height of 600 puts it at 598, and a height of 1
  // is held at 0 instead of going negative.
  keyboard_->HiddenTextBox()->move(0, std::max(0, area.height() - 2));
  status_->Place(area);
}

shell::KitButton* SessionPage::MakeHeaderIconButton(const QString& path, const QString& tooltip,
                                                    std::function<void()> action) {
  shell::KitButton* button = shell::UiKit::IconButton(path, tooltip, std::move(action), 20);
  theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("ghost")});
  return button;
}

// The status labels belong to status_ and are reparented into this bar. The television card takes
// the same labels, and a widget has one parent, so a page can use one of the two but not both.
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
  titleBlock->addWidget(status_->StatisticsText());
  titleBlock->addWidget(status_->LinkQualityText());
  titleBlock->addWidget(status_->MediaNoticeText());
  auto* left = new QHBoxLayout;
  left->setSpacing(8);
  left->addWidget(status_->StatusDot(), 0, Qt::AlignVCenter);
  left->addLayout(titleBlock, 1);
  grid->addLayout(left, 0, 0);
  // The title column takes the spare width, which keeps the buttons at the right edge at their own
  // size.
  grid->setColumnStretch(0, 1);
  disconnectButton_ = MakeHeaderIconButton(kDisconnectIcon, QStringLiteral("Disconnect"), [this] { StartTeardown(); });
  keyboardButton_ = MakeHeaderIconButton(kKeyboardIcon, QStringLiteral("Keyboard"), [this] { ToggleKeyboardBar(); });
  // Needs no field: pressing it hides the whole header, so there is no active state to show on it.
  auto* videoOnly =
      MakeHeaderIconButton(kVideoOnlyIcon, QStringLiteral("Video only"), [this] { SetVideoOnlyMode(true); });
  optionsButton_ = MakeHeaderIconButton(kOptionsIcon, QStringLiteral("Options"), [this] { ToggleOptionsPanel(); });
  grid->addWidget(disconnectButton_, 0, 1, Qt::AlignVCenter);
  grid->addWidget(keyboardButton_, 0, 2, Qt::AlignVCenter);
  grid->addWidget(videoOnly, 0, 3, Qt::AlignVCenter);
  grid->addWidget(optionsButton_, 0, 4, Qt::AlignVCenter);
  auto* bar = new shell::KitBorder;
  bar->SetChild(shell::MakePanel(grid));
  bar->SetBackground(shell::UiKit::Brush(theme::AppPalette::SurfaceBrush));
  bar->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 0);
  // Set after SetBorder, which takes a thickness of its own; this leaves a line at the bottom edge
  // alone.
  bar->SetBorderThickness(0, 0, 0, 1);
  return bar;
}

// The card goes to the options panel, which takes it out and puts it back at each rebuild instead
// of deleting it, since the status labels live inside it.
shell::KitBorder* SessionPage::BuildTvInfoCard(const QString& displayName) {
  auto* title = shell::TvUiKit::TitleText(displayName);
  QFont font = title->font();
  font.setPixelSize(15);
  theme::style::SetCodeFont(title, font);
  title->setMaximumWidth(310);
  for (shell::KitLabel* small : {status_->StatisticsText(), status_->LinkQualityText()}) {
    QFont f = small->font();
    f.setPixelSize(13);
    theme::style::SetCodeFont(small, f);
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
  lines->addWidget(status_->MediaNoticeText());
  auto* card = new shell::KitBorder;
  card->SetChild(shell::MakePanel(lines));
  card->SetBackground(shell::UiKit::Brush(theme::AppPalette::CardBrush));
  card->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 1);
  card->SetCornerRadius(12);
  return card;
}

// Derives the panel's place and size from the page's current size, so it must run again after a
// resize or a rotation. Without a size or a body layout it changes nothing.
void SessionPage::LayoutOptionsPanel() {
  const double w = width(), h = height();
  if (!(w > 0) || !(h > 0) || !bodyLayout_) return;
  shell::KitBorder* panel = options_->OptionsPanel();
  if (tv_) {
    // A column along the screen's right edge, as tall as the screen: a television
    // shows the whole list of sections, not three rows of it.
    panel->setFixedWidth(static_cast<int>(std::min(420.0, 0.5 * w)));
    panel->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  // A wide page counts as landscape even when upright: 800 by 1280 puts the panel at the side, 400
  // by 800 puts it below the video.
  const bool landscape = h < w || w >= 720;
  const auto direction = landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (bodyLayout_->direction() != direction) bodyLayout_->setDirection(direction);
  if (landscape) {
    // 800 wide gives 368; from about 826 on the width stays at 380.
    panel->setFixedWidth(static_cast<int>(std::min(0.46 * w, 380.0)));
    panel->setMaximumHeight(QWIDGETSIZE_MAX);
    panel->SetBorderThickness(1, 0, 0, 0);
    panel->SetCornerRadius(0);
  } else {
    // The side layout's fixed width set both a minimum and a maximum. Without lifting them the
    // panel would stay narrow after a turn to portrait.
    panel->setMinimumWidth(0);
    panel->setMaximumWidth(QWIDGETSIZE_MAX);
    // Half the height, but at least 220: a height of 800 gives 400, a height of 400 gives 220.
    panel->setMaximumHeight(static_cast<int>(std::max(0.5 * h, 220.0)));
    panel->SetBorderThickness(0, 1, 0, 0);
    panel->SetCornerRadii(20, 20, 0, 0);
  }
}

// link_, pointer_ and microphone_ are dereferenced here, so they must be made first. The panel
// reaches the page through these callbacks alone, and the page is its parent.
void SessionPage::BuildOptionsPanel() {
  options_ =
      new SessionOptionsPanel({*link_, env_, tv_, *pointer_, *microphone_, tvInfoCard_, [this] { return IsClosing(); },
                               [this](const QString& text) { status_->ShowTransientMessage(text); },
                               [this](bool stretch) { ApplyStretch(stretch); }, [this] { SetVideoOnlyMode(true); },
                               [this] { StartTeardown(); }, [this] { CloseOptionsPanel(); },
                               [this] { ToggleKeyboardBar(); }, Poster(), [this] { ReportPreferenceNotSaved(); }},
                              this);
}

// Recomputed from what is on show, so call it after each change of the panel, the key bar or
// hiddenBySalon_, not before.
void SessionPage::UpdateGamepadLocalUi() {
  env_.gamepad.setLocalUiActive(options_->OptionsPanel()->isVisible() || keyboard_->IsBarOpen() || hiddenBySalon_);
}

// The salon gets the menu key first, but only with the panel and the key bar both closed;
// otherwise the key works on the panel.
void SessionPage::OnGamepadMenuRequested() {
  const bool panelsClosed = !options_->OptionsPanel()->isVisible() && !keyboard_->IsBarOpen();
  if (panelsClosed && env_.salon.takeKey(*this, core::SalonKeys::Menu)) return;
  ToggleOptionsPanel();
}

void SessionPage::FocusVideoHost() { videoArea_->setFocus(); }

void SessionPage::ToggleOptionsPanel() {
  const bool open = !options_->OptionsPanel()->isVisible();
  // The panel and the key bar are not shown together. Closing the bar does not call back into the
  // panel code, so the two toggles cannot loop.
  if (open && keyboard_->IsBarOpen()) ToggleKeyboardBar();
  options_->OptionsPanel()->setVisible(open);
  if (optionsButton_) theme::style::SetClass(optionsButton_, QStringLiteral("active"), open);
  UpdateGamepadLocalUi();
  // Remote and gamepad users need a focused control to move from; touch users keep the focus where
  // it was.
  if (tv_ || shell::InputMode::IsGamepadActive()) {
    if (open) options_->FocusSoon();
    else FocusVideoHost();
  }
}

// Also called with the panel already closed, by the video-only mode and the key bar, so it must
// stay harmless then.
void SessionPage::CloseOptionsPanel() {
  options_->OptionsPanel()->hide();
  if (optionsButton_) theme::style::SetClass(optionsButton_, QStringLiteral("active"), false);
  UpdateGamepadLocalUi();
  if (tv_ || shell::InputMode::IsGamepadActive()) FocusVideoHost();
}

void SessionPage::SetVideoOnlyMode(bool on) {
  // Without a header there is nothing to hide, and an unchanged mode must not write the
  // preferences again.
  if (!headerBlock_ || videoOnlyMode_ == on) return;
  videoOnlyMode_ = on;
  headerBlock_->setVisible(!on);
  if (on) {
    CloseOptionsPanel();
    status_->ShowTransientMessage(
        QStringLiteral("Video only: tap with three fingers or press back to show the bar again"));
  }
  // Loaded afresh so that this save changes one value and keeps the others as last stored. A
  // failed save is reported, but the mode stays switched.
  startup::LocalPreferences prefs = startup::LocalPreferences::Load().Clone();
  prefs.VideoOnlyMode = on;
  if (!prefs.Save()) ReportPreferenceNotSaved();
}

void SessionPage::ToggleKeyboardBar() {
  QWidget* bar = keyboard_->KeyboardBar();
  const bool show = !bar->isVisible();
  bar->setVisible(show);
  if (keyboardButton_) theme::style::SetClass(keyboardButton_, QStringLiteral("active"), show);
  if (!show) {
    videoArea_->setFocus();
    startup::MainActivity::HideSoftKeyboard();
  } else {
    // Must come before the text box takes the focus: on a television or with a gamepad, closing
    // the panel moves the focus to the video.
    CloseOptionsPanel();
    keyboard_->FocusTextBox();
  }
  UpdateGamepadLocalUi();
}

// Away from the television, a request in video-only mode first brings the header back; the panel
// takes a second request.
void SessionPage::HandleMenuRequest() {
  if (tv_ || !videoOnlyMode_) ToggleOptionsPanel();
  else SetVideoOnlyMode(false);
}

void SessionPage::OnMenuKeyPressed() {
  if (keyboard_->IsBarOpen()) ToggleKeyboardBar();
  ToggleOptionsPanel();
}

// Each press undoes one layer: the options panel, then the key bar, then video-only mode. Only
// when none is left does it come to ending the session.
void SessionPage::HandleBack() {
  if (options_->OptionsPanel()->isVisible()) {
    CloseOptionsPanel();
    return;
  }
  if (keyboard_->IsBarOpen()) {
    ToggleKeyboardBar();
    return;
  }
  // Before the video starts, or once the connection has ended, there is no running session to
  // protect, so leaving needs no second press.
  const bool running = videoStarted_ && link_->ConnectionState() != core::ConnectionStates::Ended;
  if (tv_ && running) {
    // The panel is closed at this point, so this opens it; Disconnect is found there, and back
    // alone does not end a running television session.
    ToggleOptionsPanel();
    return;
  }
  if (!tv_ && videoOnlyMode_) {
    SetVideoOnlyMode(false);
    return;
  }
  if (!tv_ && running) {
    const std::int64_t now = env_.clock->NowMs();
    // The first press only notes the time. A second one within BackRepeatMs, the limit included,
    // falls through to the teardown; a later one counts as a first press again.
    if (!lastBackMs_ || now - *lastBackMs_ > BackRepeatMs) {
      lastBackMs_ = now;
      status_->ShowTransientMessage(QStringLiteral("Press back again to end the session"));
      return;
    }
  }
  StartTeardown();
}

// Null means that no panel claims the focus, which is also the answer while the page is closing.
QWidget* SessionPage::GetFocusTarget() {
  if (IsClosing()) return nullptr;
  if (options_->OptionsPanel()->isVisible()) return options_->OptionsPanel();
  if (keyboard_->IsBarOpen()) return keyboard_->KeyboardBar();
  return nullptr;
}

}  // namespace brennix::app::session
