/*
 * Shows the state of a session: a dot and text lines for the header, plus a waiting panel, a state
 * banner and a message banner over the video area. The widgets are built once in the constructor;
 * the update methods then rewrite them from the link and from callbacks in the context. Television
 * and touch take different paths: the first reuses the waiting panel and toasts, the second uses
 * the banners. When a banner appears, bannerShown tells the owner, and Place is what gives the
 * overlays their geometry. SetStreamStatistics just stores figures, so UpdateStatisticsText has to
 * follow before they are seen.
 */
#include "brennix/app/session/SessionStatusView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "brennix/app/session/SessionKeyboardInput.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/shell/DeadlineTimer.h"
#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/client/CloseReasonText.h"
#include "brennix/client/LinkQuality.h"
#include "brennix/core/ConnectionStateText.h"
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

// The look of one state. busy controls the moving bar, and settled lets the state appear over a
// picture that has already started.
struct StateLook {
  QString title, detail;
  bool busy = true, settled = false;
};

// Shorter than the table's texts: the header's line has the statistics after it.
QString ShortStateText(int state) {
  switch (state) {
    case States::Connecting: return kWaitingForHostTitle;
    case States::Authenticating: return QStringLiteral("Signing in");
    case States::WaitingForVideo: return kConnectedTitle;
    case States::Disconnecting: return kDisconnectingTitle;
    // Covers Streaming, Stalled and Ended as well as codes without a case, so a new state gets its
    // header text from the core table.
    default: return core::ConnectionStateText::Get(state);
  }
}

}  // namespace

SessionStatusView::SessionStatusView(Context context, QObject* parent) : QObject(parent), context_(std::move(context)) {
  // Runs after context_ has been stored, because building reads the clock, the video area and the
  // television flag from it.
  Build();
}

// Creates the widgets and must run just once, since a second call would put a second set of
// overlays on the video area. The header lines and the dot have no parent yet and wait for the
// layout that takes them.
void SessionStatusView::Build() {
  statusDot_ = new shell::KitBorder;
  statusDot_->setFixedSize(10, 10);
  // A radius of half the side makes the dot round.
  statusDot_->SetCornerRadius(5);
  statisticsText_ = context_.television ? shell::TvUiKit::SecondaryText(QString())
                                        : shell::UiKit::Text(QString(), QStringLiteral("note"));
  linkQualityText_ = context_.television ? shell::TvUiKit::SecondaryText(QString())
                                         : shell::UiKit::Text(QString(), QStringLiteral("note"));
  for (shell::KitLabel* line : {statisticsText_, linkQualityText_}) line->setProperty("elide", true);
  mediaNoticeText_ = context_.television ? shell::TvUiKit::SecondaryText(QString())
                                         : shell::UiKit::Text(QString(), QStringLiteral("note"));
  mediaNoticeText_->setWordWrap(true);
  // Stays out of the layout until there is a fault to tell; ShowMediaFault supplies the text.
  mediaNoticeText_->hide();
  // Starts the first measuring interval, so the first rate is divided by the time since this point
  // and not by the whole clock value.
  statisticsAtMs_ = context_.clock.NowMs();

  // The waiting panel over the video until the first picture.
  stateTitleText_ = context_.television ? shell::TvUiKit::TitleText(QString())
                                        : shell::UiKit::Text(QString(), QStringLiteral("title"));
  stateDetailText_ = context_.television ? shell::TvUiKit::SecondaryText(QString())
                                         : shell::UiKit::Text(QString(), QStringLiteral("note"));
  stateDetailText_->setWordWrap(true);
  auto* busy = new QProgressBar;
  // Minimum equal to maximum gives the endless busy animation.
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
  waitingPanel_ = shell::MakePanel(waiting, &context_.videoArea);
  // Without this the panel, which fills the area, would take the pointer events meant for the
  // video below.
  waitingPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The touch banner of a settled state, with its leave button once the session has ended.
  stateBannerText_ = shell::UiKit::Text(QString(), QStringLiteral("body"));
  stateBannerText_->setWordWrap(true);
  stateBannerButton_ = SessionKeyboardInput::MakeActionButton(
      QStringLiteral("Leave"), [this] { context_.leave(); }, context_.television);
  auto* bannerRow = new QHBoxLayout;
  bannerRow->setContentsMargins(14, 10, 10, 10);
  bannerRow->addWidget(stateBannerText_, 1);
  bannerRow->addWidget(stateBannerButton_);
  // A child of the video area and not part of a layout, so Place has to position it. It does
  // accept input, for the sake of its button.
  stateBanner_ = new shell::KitBorder(&context_.videoArea);
  stateBanner_->SetChild(shell::MakePanel(bannerRow));
  stateBanner_->SetCornerRadius(12);
  stateBanner_->hide();

  messageBanner_ = new shell::KitLabel(QString(), &context_.videoArea);
  messageBanner_->setWordWrap(true);
  messageBanner_->setAlignment(Qt::AlignCenter);
  messageBanner_->setStyleSheet(
      QStringLiteral("background: rgba(0,0,0,170); color: white; padding: 8px; border-radius: 8px;"));
  messageBanner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  messageBanner_->hide();
  messageTimer_ = new shell::DeadlineTimer(context_.clock, this);
}

// Turns the state into a StateLook and applies it to the dot, the panel and the banner. The header
// line takes its state from the link instead of the parameter, so both should be the same when
// this is called.
void SessionStatusView::UpdateConnectionState(int state) {
  UpdateStatisticsText();
  // Stalled and Disconnecting share the muted dot with the early states; the error brush is kept
  // for Ended.
  const QString dotKey = state == States::WaitingForVideo || state == States::Streaming
                             ? theme::AppPalette::SuccessBrush
                         : state == States::Ended ? theme::AppPalette::ErrorBrush
                                                  : theme::AppPalette::TextMutedBrush;
  statusDot_->SetBackground(shell::UiKit::Brush(dotKey));
  StateLook look;
  switch (state) {
    case States::Created: look = {kConnectingTitle, QStringLiteral("Looking for the host"), true, false}; break;
    case States::Resolving:
      // The detail is asked for again on each call, so a changed text appears after the next
      // update and not by itself.
      look = {kConnectingTitle, context_.infoDetail().value_or(QStringLiteral("Looking for the host")), true, false};
      break;
    case States::Connecting:
      // Not busy, yet settled: the bar stops while the host is silent. If a picture was shown
      // before, this state also appears over it.
      look = {kWaitingForHostTitle, QStringLiteral("The host has not answered yet"), false, true};
      break;
    case States::Authenticating:
      look = {kCheckingCodeTitle, QStringLiteral("Proving the access code to the host"), true, false};
      break;
    case States::WaitingForVideo:
      look = {kConnectedTitle, QStringLiteral("Waiting for the first picture"), true, false};
      break;
    case States::Streaming:
      look = {kConnectedTitle, QStringLiteral("Waiting for the first picture"), true, false};
      break;
    case States::Disconnecting: look = {kDisconnectingTitle, QStringLiteral("Closing the session"), true, true}; break;
    case States::Stalled:
      // Busy and settled at once, because the session may still recover but the user has to see
      // why the picture stands still.
      look = {kStalledTitle, context_.infoDetail().value_or(QStringLiteral("No data from the host for a while")), true,
              true};
      break;
    case States::Ended:
      // Only a Close the host sent is the host's word; every other end (this
      // device, the server, the link) says what happened in its own sentence.
      if (context_.link.HasCloseReason()) {
        const bool byHost = context_.link.CloseSentByHost();
        // Title and reason text both depend on byHost, so they cannot name different sides.
        look = {byHost ? kClosedByHostTitle : kEndedTitle,
                client::CloseReasonText(context_.link.StateDetailNumber(), byHost), false, true};
      } else {
        look = {kEndedTitle, context_.errorDetail().value_or(QStringLiteral("The connection to the host has ended")),
                false, true};
      }
      break;
    default: look = {core::ConnectionStateText::Get(state), QString(), true, false}; break;
  }
  stateTitleText_->setText(look.title);
  stateDetailText_->setText(look.detail);
  busyIndicator_->setVisible(look.busy);
  // Read once for both branches. The page's OnFirstVideo sets its flag before calling here; in the
  // opposite order the television branch would show the waiting panel again.
  const bool videoStarted = context_.videoStarted();
  if (context_.television) {
    // Example: Stalled with video started gives true and the panel covers the picture; Streaming
    // gives false and the panel hides; before the first picture the value is false but the panel
    // is visible anyway.
    stateOverVideo_ = look.settled && videoStarted;
    waitingPanel_->setVisible(!videoStarted || stateOverVideo_);
    // Called after the new value is stored, so a listener that reads StateOverVideo does not get
    // the old one.
    context_.stateOverVideoChanged();
    stateBanner_->hide();
    return;
  }
  // Until video starts the waiting panel tells the state on touch, so the banner would repeat it.
  // Ended always qualifies, as leaving is offered there.
  const bool showBanner = look.settled && (videoStarted || state == States::Ended);
  stateBanner_->setVisible(showBanner);
  stateBanner_->SetBackground(shell::UiKit::Brush(state == States::Ended ? theme::AppPalette::ErrorMutedBrush
                                                                         : theme::AppPalette::SurfaceRaisedBrush));
  stateBannerText_->setText(look.detail.isEmpty() ? look.title : look.title + kSep + look.detail);
  stateBannerButton_->setVisible(state == States::Ended);
  // The owner is told after text and button are set, since Place takes the banner's height from
  // its size hint.
  if (showBanner) context_.bannerShown();
}

// Joins size, state, rates and codec with the separator and skips what is unknown. The size
// appears on television alone, and a width of 0 counts as not known.
void SessionStatusView::UpdateStatisticsText() {
  const int connectionState = context_.link.ConnectionState();
  QString text = ShortStateText(connectionState);
  const QSize remote = context_.remoteSize();
  if (context_.television && context_.videoStarted() && remote.width() > 0) {
    text = QString::number(remote.width()) + QStringLiteral("x") + QString::number(remote.height()) + kSep + text;
  }
  // The last figures of a session that is over are no longer true.
  const bool over = connectionState == States::Ended || connectionState == States::Disconnecting;
  // mediaRate_ only decides whether the figures appear; the fps value printed is shownRate_,
  // counted from pictures. Media that arrives without any picture therefore reads "0.0 fps".
  if (mediaRate_ > 0.0 && !over) {
    text += kSep + QString::number(shownRate_, 'f', 1) + QStringLiteral(" fps \u00B7 ") +
            QString::number(secondRate_, 'f', 1) + QStringLiteral(" Mb/s");
  }
  const auto state = context_.link.LatestHostState();
  if (state && !state->CodecCode().isEmpty()) text += kSep + core::OptionCodeCatalog::GetLabel(state->CodecCode());
  statisticsText_->setText(text);
}

void SessionStatusView::UpdateLinkQuality() {
  const QString text =
      client::LinkQuality::Describe(context_.link.LinkLabel().value_or(QString()), context_.link.LinkStats(),
                                    context_.link.LinkExtra(), context_.link.LinkFlag());
  const int level = client::LinkQuality::GetLevel(context_.link.LinkStats());
  // Levels 3, 2 and 1 are green, amber and red; every other value is grey.
  const char* colour = level == 3 ? "#3FB950" : level == 2 ? "#D29922" : level == 1 ? "#F85149" : "#8B949E";
  linkQualityText_->setText(text);
  theme::style::SetCodeForeground(linkQualityText_, QBrush(QColor(QString::fromLatin1(colour))));
}

void SessionStatusView::ShowTransientMessage(const QString& text) {
  if (context_.television) {
    startup::MainActivity::ShowToast(text);
    return;
  }
  messageBanner_->setText(text);
  messageBanner_->show();
  context_.bannerShown();
  // A message that replaces another gets its full time, as the older deadline is cancelled first.
  messageTimer_->Stop();
  messageTimer_->Start(MessageBannerMs, [this] { messageBanner_->hide(); });
}

// Closes one measuring interval and opens the next. The two rates are stored as given, while the
// shown fps is worked out here from the pictures counted since the previous call.
void SessionStatusView::SetStreamStatistics(double mediaRate, double secondRate) {
  mediaRate_ = mediaRate;
  secondRate_ = secondRate;
  const std::int64_t now = context_.clock.NowMs();
  const double seconds = static_cast<double>(now - statisticsAtMs_) / 1000.0;
  // Example: 45 pictures in 1500 ms are 45 / 1.5 = 30 fps. Two calls within the same millisecond
  // give 0 instead of a division by zero.
  shownRate_ = seconds > 0 ? picturesSinceStatistics_ / seconds : 0;
  // Counter and start time are reset together; resetting one without the other would falsify the
  // next rate.
  picturesSinceStatistics_ = 0;
  statisticsAtMs_ = now;
}

// Translates a component name into a sentence, adds it to the lasting notice and shows it once as
// a message. The names must match exactly; an unknown one returns before anything is changed.
void SessionStatusView::ShowMediaFault(const QString& component) {
  QString line;
  if (component == QLatin1String("video decoder"))
    line = QStringLiteral("The picture cannot be decoded on this device");
  else if (component == QLatin1String("audio decoder"))
    line = QStringLiteral("No sound: the host's sound cannot be decoded on this device");
  else if (component == QLatin1String("audio playback") || component == QLatin1String("audio device"))
    line = QStringLiteral("No sound: the audio device could not be opened");
  else return;  // the microphone tells in its own section
  // Compares the sentence and not the component, so "audio playback" followed by "audio device"
  // gives one notice and one message.
  if (mediaNotices_.contains(line)) return;
  mediaNotices_.append(line);
  // The kits' error look: a code colour would lose to the note rule's.
  if (context_.television) shell::TvUiKit::SetStatus(mediaNoticeText_, mediaNotices_.join(QLatin1Char('\n')), true);
  else shell::UiKit::SetStatus(mediaNoticeText_, mediaNotices_.join(QLatin1Char('\n')), true);
  ShowTransientMessage(line);
}

// On touch UpdateConnectionState leaves this panel alone, so it stays hidden from here on. On
// television the next state update decides anew.
void SessionStatusView::HideWaitingPanel() { waitingPanel_->hide(); }

// Lays out the overlays for the given area. The panel takes the rectangle as it is, while the
// banners use just its size and count from the parent's corner, so the area is expected to start
// at 0,0.
void SessionStatusView::Place(const QRect& area) {
  waitingPanel_->setGeometry(area);
  const int bannerHeight = stateBanner_->sizeHint().height();
  // In an area of 800 by 600 a banner 50 high lands at y = 600 - 50 - 12 = 538 with width 776. The
  // lower limit of 0 keeps small areas from giving negative values.
  stateBanner_->setGeometry(12, std::max(0, area.height() - bannerHeight - 12), std::max(0, area.width() - 24),
                            bannerHeight);
  const int messageHeight = messageBanner_->sizeHint().height();
  messageBanner_->setGeometry(12, 12, std::max(0, area.width() - 24), messageHeight);
  // The order sets the stacking: the message is raised last and lies on top of the other two.
  waitingPanel_->raise();
  stateBanner_->raise();
  messageBanner_->raise();
}

void SessionStatusView::PollTimers() { messageTimer_->Poll(); }

}  // namespace brennix::app::session
