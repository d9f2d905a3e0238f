// Connection state, statistics, link quality, banners, feature and gamepad lines.
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/client/CloseReasonText.h"
#include "brennix/client/LinkQuality.h"
#include "brennix/core/ConnectionStateText.h"
#include "brennix/core/KeyMaps.h"
#include "brennix/core/OptionCodeCatalog.h"

namespace brennix::app::session {
namespace {

const QString kSep = QStringLiteral(" \u00B7 ");  // between the parts of one line
const QString kConnectingTitle = QStringLiteral("Connecting");
const QString kWaitingForHostTitle = QStringLiteral("Waiting for the host");
const QString kCheckingCodeTitle = QStringLiteral("Checking the access code");
const QString kConnectedTitle = QStringLiteral("Connected");
const QString kDisconnectingTitle = QStringLiteral("Disconnecting");
const QString kStalledTitle = QStringLiteral("Connection stalled");
const QString kClosedByHostTitle = QStringLiteral("Session closed by the host");
const QString kEndedTitle = QStringLiteral("Session ended");

using States = core::ConnectionStates;

// What one connection state puts on screen. busy shows the moving bar; settled marks a state worth
// showing over a picture that already runs, which brings back the waiting panel on TV and the
// banner on touch.
struct StateLook {
  QString title, detail;
  bool busy = true, settled = false;
};

}  // namespace

// Creates the widgets that the Update methods below fill, so it has to run before them: they use
// these pointers without a check. videoArea_ must exist by then, since the panel and both banners
// become its children. The dot and the two header lines get no parent here and depend on the
// layout that later takes them.
void SessionPage::BuildStatusControls() {
  statusDot_ = new shell::KitBorder;
  statusDot_->setFixedSize(10, 10);
  // Half of the 10 pixel side, which turns the square into a round dot.
  statusDot_->SetCornerRadius(5);
  statisticsText_ = tv_ ? shell::TvUiKit::SecondaryText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("note"));
  linkQualityText_ = tv_ ? shell::TvUiKit::SecondaryText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("note"));
  for (shell::KitLabel* line : {statisticsText_, linkQualityText_}) line->setProperty("elide", true);

  // The waiting panel over the video until the first picture.
  stateTitleText_ = tv_ ? shell::TvUiKit::TitleText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("title"));
  stateDetailText_ = tv_ ? shell::TvUiKit::SecondaryText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("note"));
  stateDetailText_->setWordWrap(true);
  auto* busy = new QProgressBar;
  // An empty range puts QProgressBar into its endless busy animation, as there is no progress to
  // measure.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(160, 4);
  busyIndicator_ = busy;
  auto* waiting = new QVBoxLayout;
  waiting->setAlignment(Qt::AlignCenter);
  waiting->setSpacing(10);
  waiting->addWidget(stateTitleText_, 0, Qt::AlignHCenter);
  waiting->addWidget(stateDetailText_, 0, Qt::AlignHCenter);
  waiting->addWidget(busyIndicator_, 0, Qt::AlignHCenter);
  waitingPanel_ = shell::MakePanel(waiting, videoArea_);
  // The panel covers the picture, so pointer events have to pass through it to the video area.
  waitingPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The touch banner of a settled state, with its leave button in state 8.
  stateBannerText_ = shell::UiKit::Text(QString(), QStringLiteral("body"));
  stateBannerText_->setWordWrap(true);
  stateBannerButton_ = MakeActionButton(QStringLiteral("Leave"), [this] { StartTeardown(); });
  auto* bannerRow = new QHBoxLayout;
  bannerRow->setContentsMargins(14, 10, 10, 10);
  bannerRow->addWidget(stateBannerText_, 1);
  bannerRow->addWidget(stateBannerButton_);
  stateBanner_ = new shell::KitBorder(videoArea_);
  stateBanner_->SetChild(shell::MakePanel(bannerRow));
  stateBanner_->SetCornerRadius(12);
  stateBanner_->hide();

  messageBanner_ = new shell::KitLabel(QString(), videoArea_);
  messageBanner_->setWordWrap(true);
  messageBanner_->setAlignment(Qt::AlignCenter);
  messageBanner_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,170); color: white; padding: 8px; border-radius: 8px;"));
  // Same rule as for the waiting panel: a message over the picture must not swallow input. The
  // state banner lacks this attribute because its button has to be pressed.
  messageBanner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  messageBanner_->hide();
  messageTimer_ = new shell::DeadlineTimer(*env_.clock, this);
}

// Wording for the header line, where the statistics follow the state. WaitingForVideo reads as
// Connected here; states without a case, Streaming among them, take the core table's text.
QString SessionPage::ShortStateText(int state) {
  switch (state) {
    case States::Connecting: return kWaitingForHostTitle;
    case States::Authenticating: return QStringLiteral("Signing in");
    case States::WaitingForVideo: return kConnectedTitle;
    case States::Disconnecting: return kDisconnectingTitle;
    default: return core::ConnectionStateText::Get(state);
  }
}

// Maps the state to a StateLook, then applies it in one of two ways: TV reuses the waiting panel
// over the video, touch shows a banner. The statistics line reads the state from the link and not
// from the parameter, so callers should pass the link's current state or the two texts disagree.
void SessionPage::UpdateConnectionState(int state) {
  UpdateStatisticsText();
  const QString dotKey = state == States::WaitingForVideo || state == States::Streaming ? theme::AppPalette::SuccessBrush
                         : state == States::Ended                                       ? theme::AppPalette::ErrorBrush
                                                                                        : theme::AppPalette::TextMutedBrush;
  statusDot_->SetBackground(shell::UiKit::Brush(dotKey));
  StateLook look;
  switch (state) {
    case States::Created: look = {kConnectingTitle, QStringLiteral("Looking for the host"), true, false}; break;
    // A detail stored in infoDetail_ replaces the stock sentence here and in Stalled; the other
    // states ignore it.
    case States::Resolving: look = {kConnectingTitle, infoDetail_.value_or(QStringLiteral("Looking for the host")), true, false}; break;
    // The one state before the first picture that is settled and not busy: the bar disappears
    // while the host stays silent. On touch it raises no banner until a picture has been shown,
    // because showBanner also asks for videoStarted_.
    case States::Connecting: look = {kWaitingForHostTitle, QStringLiteral("The host has not answered yet"), false, true}; break;
    case States::Authenticating: look = {kCheckingCodeTitle, QStringLiteral("Proving the access code to the host"), true, false}; break;
    case States::WaitingForVideo: look = {kConnectedTitle, QStringLiteral("Waiting for the first picture"), true, false}; break;
    case States::Streaming: look = {kConnectedTitle, QStringLiteral("Waiting for the first picture"), true, false}; break;
    case States::Disconnecting: look = {kDisconnectingTitle, QStringLiteral("Closing the session"), true, true}; break;
    case States::Stalled: look = {kStalledTitle, infoDetail_.value_or(QStringLiteral("No data from the host for a while")), true, true}; break;
    case States::Ended:
      // Only a Close the host sent is the host's word; every other end (this
      // device, the server, the link) says what happened in its own sentence.
      if (link_->HasCloseReason()) {
        // The same flag picks the title and goes into CloseReasonText, so title and sentence name
        // the same side.
        const bool byHost = link_->CloseSentByHost();
        look = {byHost ? kClosedByHostTitle : kEndedTitle, client::CloseReasonText(link_->StateDetailNumber(), byHost), false, true};
      } else {
        look = {kEndedTitle, errorDetail_.value_or(QStringLiteral("The connection to the host has ended")), false, true};
      }
      break;
    // A state code without a case still gets the table's title, with no detail and the bar
    // running.
    default: look = {core::ConnectionStateText::Get(state), QString(), true, false}; break;
  }
  stateTitleText_->setText(look.title);
  stateDetailText_->setText(look.detail);
  busyIndicator_->setVisible(look.busy);
  if (tv_) {
    // Example: Stalled after the first picture is settled with videoStarted_ true, so the panel
    // returns over the video. When Streaming comes back, settled is false and the panel hides
    // again.
    stateOverVideo_ = look.settled && videoStarted_;
    waitingPanel_->setVisible(!videoStarted_ || stateOverVideo_);
    // The CPU image gives way to the panel, and it also stays hidden in surface mode, where the
    // picture is not drawn by it.
    cpuImage_->setVisible(!stateOverVideo_ && !surfaceMode_);
    UpdateSurfaceVisibility();
    stateBanner_->hide();
    return;
  }
  // Before the first picture the waiting panel already tells the state, so a banner would say it
  // twice. Ended is the exception, because the banner carries the Leave button.
  const bool showBanner = look.settled && (videoStarted_ || state == States::Ended);
  stateBanner_->setVisible(showBanner);
  stateBanner_->SetBackground(shell::UiKit::Brush(state == States::Ended ? theme::AppPalette::ErrorMutedBrush : theme::AppPalette::SurfaceRaisedBrush));
  // Gives for example "Connection stalled · No data from the host for a while"; with an empty
  // detail the separator is dropped too.
  stateBannerText_->setText(look.detail.isEmpty() ? look.title : look.title + kSep + look.detail);
  stateBannerButton_->setVisible(state == States::Ended);
  // Comes last because the text and the button change the size the banner needs.
  if (showBanner) PlaceVideoChildren();
}

// Builds the line from left to right: picture size (TV only, once video has started), state,
// rates, codec. Parts that are not known yet are left out together with their separator.
void SessionPage::UpdateStatisticsText() {
  QString text = ShortStateText(link_->ConnectionState());
  if (tv_ && videoStarted_ && remoteWidth_ > 0) {
    text = QString::number(remoteWidth_) + QStringLiteral("x") + QString::number(remoteHeight_) + kSep + text;
  }
  // The first rate decides for both figures: at 0 the Mb/s value is hidden as well. With 59.94 and
  // 8.2 the line gains "59.9 fps · 8.2 Mb/s".
  if (mediaRate_ > 0.0) {
    text += kSep + QString::number(mediaRate_, 'f', 1) + QStringLiteral(" fps \u00B7 ") + QString::number(secondRate_, 'f', 1) +
            QStringLiteral(" Mb/s");
  }
  const auto state = link_->LatestHostState();
  if (state && !state->CodecCode().isEmpty()) text += kSep + core::OptionCodeCatalog::GetLabel(state->CodecCode());
  statisticsText_->setText(text);
}

void SessionPage::UpdateLinkQuality() {
  const QString text = client::LinkQuality::Describe(link_->LinkLabel().value_or(QString()), link_->LinkStats(),
                                                     link_->LinkExtra(), link_->LinkFlag());
  const int level = client::LinkQuality::GetLevel(link_->LinkStats());
  // Green for level 3, amber for 2, red for 1 and grey for any other value, so an unexpected level
  // falls back to grey.
  const char* colour = level == 3 ? "#3FB950" : level == 2 ? "#D29922" : level == 1 ? "#F85149" : "#8B949E";
  linkQualityText_->setText(text);
  theme::style::SetCodeForeground(linkQualityText_, QBrush(QColor(QString::fromLatin1(colour))));
}

// TV hands the text to a toast and is done; touch reuses one banner label, so a new message
// replaces the one on show.
void SessionPage::ShowTransientMessage(const QString& text) {
  if (tv_) {
    startup::MainActivity::ShowToast(text);
    return;
  }
  messageBanner_->setText(text);
  messageBanner_->show();
  PlaceVideoChildren();
  // Drops the deadline of the previous message, which would otherwise hide the new one too early.
  messageTimer_->Stop();
  messageTimer_->Start(MessageBannerMs, [this] { messageBanner_->hide(); });
}

// Sets the switch to the link's value, enables it if the session may change it, and otherwise
// explains why not. Does nothing until both the control and its status line exist.
void SessionPage::UpdateFeatureStatus() {
  if (!switchHandle_ || !switchStatusLine_) return;
  switchHandle_->SetState(link_->SwitchOption());
  const bool supported = link_->SupportsSwitchOption();
  switchHandle_->Control()->setEnabled(supported);
  QString text;
  const auto state = link_->LatestHostState();
  // The order goes from the most lasting reason to the least specific: no capability at all, then
  // a hold by the host, then a plain refusal. With the capability present but no host state
  // received, the text stays empty, as the reason is not known yet.
  if (supported) text.clear();
  else if (!link_->HostHasCapability(SwitchCapabilityKey)) text = QStringLiteral("This host has no such switch.");
  else if (state && state->SwitchHintFlag.value_or(false)) text = QStringLiteral("The host holds this switch for now.");
  else if (state) text = QStringLiteral("The host does not let this session change it.");
  SetSectionStatus(switchStatusLine_, text);
}

// The device text and the status line are checked separately, so the first is still updated when
// the second does not exist.
void SessionPage::UpdateGamepadStatus() {
  if (!gamepadStatusText_) return;
  const QString device = env_.gamepad.activeDeviceName();
  gamepadStatusText_->setText(device.isEmpty() ? QStringLiteral("No gamepad selected") : QStringLiteral("Gamepad: ") + device);
  if (!gamepadStatusLine_) return;
  QString hostNote;
  // Stays empty while input is allowed, and also when the host has the capability but has not sent
  // a state yet.
  if (!link_->GamepadInputAllowed()) {
    if (link_->HostHasCapability(GamepadCapabilityKey)) {
      if (link_->LatestHostState()) hostNote = QStringLiteral("The host does not take gamepad input now.");
    } else {
      hostNote = QStringLiteral("This host cannot take gamepad input.");
    }
  }
  const QString deviceNote = env_.gamepad.deviceNotice();
  QString line = hostNote;
  // Both notes are joined by a space; with just one of them, that one is the line; with none, the
  // line is cleared.
  if (!hostNote.isEmpty() && !deviceNote.isEmpty()) line = hostNote + QStringLiteral(" ") + deviceNote;
  else if (hostNote.isEmpty()) line = deviceNote;
  SetSectionStatus(gamepadStatusLine_, line);
}

void SessionPage::UpdateGamepadModeButtons() {
  if (!gamepadModeChoice_) return;
  const auto buttons = gamepadModeChoice_->Buttons();
  const auto& options = startup::LocalPreferences::GamepadModeOptions();
  // Buttons and options are paired by position, so both lists must keep the same order. The loop
  // stops at the shorter one.
  for (std::size_t i = 0; i < buttons.size() && i < options.size(); ++i) {
    // Mode 1 stays selectable when the host takes no gamepad input, matching
    // UpdateGamepadBridgeEnabled, which does not ask the host in that mode.
    buttons[i]->setEnabled(link_->GamepadInputAllowed() || ParseGamepadMode(options[i].value) == 1);
  }
}

// Closing wins over everything, then mode 1 enables the bridge without asking the host, and other
// modes follow the host's permission. Has to run again when the mode, the permission or the
// closing state changes.
void SessionPage::UpdateGamepadBridgeEnabled() {
  if (IsClosing()) env_.gamepad.setEnabled(false);
  else if (env_.gamepad.mode() == 1) env_.gamepad.setEnabled(true);
  else env_.gamepad.setEnabled(link_->GamepadInputAllowed());
}

// Reads the current visibility of the panels, so call it after showing or hiding one, as
// OnSalonVisibilityChanged does once it has set hiddenBySalon_.
void SessionPage::UpdateGamepadLocalUi() {
  env_.gamepad.setLocalUiActive(optionsPanel_->isVisible() || keyboardBar_->isVisible() || hiddenBySalon_);
}

// With both panels closed the salon is offered the key first, and if it takes it nothing else
// happens. With a panel open the salon is not asked at all and the key goes to the options panel.
void SessionPage::OnGamepadMenuRequested() {
  const bool panelsClosed = !optionsPanel_->isVisible() && !keyboardBar_->isVisible();
  if (panelsClosed && env_.salon.takeKey(*this, core::SalonKeys::Menu)) return;
  ToggleOptionsPanel();
}

}  // namespace brennix::app::session
