/*
 * Puts the salon panel over a session page and runs it from the page's set-up to its teardown.
 * Install registers the hooks: set-up creates this object as a child of the page, embeds the view
 * and then starts the controller, while the other hooks find the object again through Of. While
 * the salon channel is active and no page panel is open, mapped keys go to the controller instead
 * of the page. Changes of the view's size trigger a new reading of the display cutout, which is
 * passed on as safe insets.
 */
#include "brennix/app/session/SessionSalon.h"

#include <cmath>

#include <QWindow>

#include "brennix/android/Build.h"
#include "brennix/app/media/AndroidSoundPlayer.h"
#include "brennix/app/session/SalonAdapters.h"
#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/shell/DeadlineTimer.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/core/KeyMaps.h"
#include "brennix/runtime/Log.h"
#include "brennix/zaziv/SalonController.h"
#include "brennix/zaziv/SalonView.h"

namespace brennix::app::session {

namespace {

// Android has display cutouts from this API level on; below it the insets stay zero.
constexpr int CutoutApiLevel = 28;

QString InsetsText(const QMarginsF& m) {
  return QStringLiteral("%1, %2, %3, %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}

}  // namespace

// The hooks capture nothing and look the object up from the page at each call, so they hold no
// pointer that could outlive a page. The view must be embedded before the component is set up,
// which returns early without one.
void SessionSalon::Install(SessionEnvironment& environment) {
  environment.salon.setUp = [](SessionPage& page, const QString& displayName) {
    auto* salon = new SessionSalon(page);
    salon->EmbedSalonView();
    salon->SetUpSalonComponent(displayName);
  };
  environment.salon.tearDown = [](SessionPage& page) {
    if (auto* salon = Of(page)) salon->TearDownSalonComponent();
  };
  // Reports the key as taken only if it is the menu key and the controller was really given it.
  environment.salon.takeKey = [](SessionPage& page, int salonKey) {
    auto* salon = Of(page);
    return salon && salonKey == core::SalonKeys::Menu && salon->TrySendSalonMenuKey();
  };
}

// Yields null when the page has no salon, which is why the hooks test the result.
SessionSalon* SessionSalon::Of(const SessionPage& page) {
  return page.findChild<SessionSalon*>(QString(), Qt::FindDirectChildrenOnly);
}

SessionSalon::SessionSalon(SessionPage& page) : QObject(&page), page_(&page) {
  // A child of the page: the re-check timer dies with it and never fires on a
  // closed page.
  insetsTimer_ = new shell::DeadlineTimer(*SessionEnvironment::Current().clock, this);
}

// The page tears the component down (its teardown, or its destructor when it
// goes without one) while the page and its session are still whole; by the time
// this child goes, nothing of the page may be touched.
SessionSalon::~SessionSalon() { startup::MainActivity::KeyFilter.ClearIfOwner(keyFilterToken_); }

// Does nothing once a view exists, so a page gets a single view and sound player.
void SessionSalon::EmbedSalonView() {
  if (!page_ || view_) return;
  soundPlayer_ = std::make_shared<media::AndroidSoundPlayer>();
  const bool tv = shell::KitMode::IsTv();
  const int layout = tv ? zaziv::SalonView::TelevisionLayout : zaziv::SalonView::TouchLayout;
  auto* view = new zaziv::SalonView(layout);
  view->SetSoundPlayer(soundPlayer_);
  page_->SetSalonView(view);  // hidden, over the page's content
  view_ = view;
  const bool gamepad = !SessionEnvironment::Current().gamepad.activeDeviceName().isEmpty();
  LogSession(QStringLiteral("salon view layout %1, television %2, gamepad %3").arg(layout).arg(tv).arg(gamepad));
  connect(view, &zaziv::SalonView::SizeChanged, this, [this] { ReapplyCutoutInsets(); });
}

// Needs the view from EmbedSalonView and does nothing while a controller exists, so the channel is
// not subscribed to twice.
void SessionSalon::SetUpSalonComponent(const QString& displayName) {
  if (!page_ || !view_ || controller_) return;
  controller_ = std::make_unique<zaziv::SalonController>(view_, std::make_unique<SalonHostAdapter>(*page_));
  SessionLink& link = page_->Link();
  const zaziv::SalonSessionInfo info(link.SessionCode(), displayName);
  controller_->Start(info, std::make_unique<ClientCallbackAdapter>(link));
  // The channel's changes arrive on the client's threads; the relay brings them
  // to the page until the teardown closes it, and nothing runs on a closing page.
  channelRelay_ = zaziv::UiRelay<SessionPage>::For(page_);
  client::SalonChannel& channel = link.SalonChannel();
  // The handler owns a share of the relay and does not touch this object. Both conditions are
  // tested when the posted call runs, because the page or the channel may have changed since it
  // was queued.
  channelToken_ = channel.Changed.Add([relay = channelRelay_, &channel] {
    relay->Post([&channel](SessionPage& page) {
      if (!page.IsClosing() && channel.IsActive()) page.RememberLastSession();
    });
  });
  keyFilterToken_ =
      startup::MainActivity::KeyFilter.Set([this](const android::KeyEvent& event) { return SalonKeyFilter(event); });
  // A channel that was active before the subscription raises no change for it, so its state is
  // read once by hand.
  if (link.SalonChannel().IsActive()) page_->RememberLastSession();
}

// The relay is closed first, so a change arriving during the remaining steps no longer reaches the
// page. The steps cope with a salon that was never fully set up: absent parts are skipped and
// tokens are reset to 0.
void SessionSalon::TearDownSalonComponent() {
  if (channelRelay_) channelRelay_->Close();
  if (page_ && channelToken_) page_->Link().SalonChannel().Changed.Remove(channelToken_);
  channelToken_ = 0;
  startup::MainActivity::KeyFilter.ClearIfOwner(keyFilterToken_);
  keyFilterToken_ = 0;
  insetsTimer_->Stop();
  // Moving the pointer out empties controller_ before Dispose runs, so IsSalonActive already
  // answers false for keys arriving meanwhile. Whether the panel was shown has to be asked before
  // disposal.
  if (auto controller = std::move(controller_)) {
    const bool shown = controller->IsShown();
    controller->Dispose();
    // The video comes back: nothing shows the panel again.
    if (shown && page_) page_->OnSalonVisibilityChanged(true);
  }
  if (soundPlayer_) soundPlayer_->ReleaseAll();
  soundPlayer_.reset();
}

bool SessionSalon::IsSalonActive() const { return controller_ && page_ && page_->Link().SalonChannel().IsActive(); }

// Uses page_ without a test, so callers ask IsSalonActive first, which is false without a page.
bool SessionSalon::PagePanelsOpen() const {
  return page_->Options().OptionsPanel()->isVisible() || page_->Keyboard().IsBarOpen();
}

bool SessionSalon::TrySendSalonMenuKey() {
  if (!IsSalonActive() || PagePanelsOpen()) return false;
  controller_->HandleKey(core::SalonKeys::Menu);
  return true;
}

// Returns true when the key is used up. Keys are left alone while the salon is inactive, a page
// panel is open, the page is closing or the key has no mapping.
bool SessionSalon::SalonKeyFilter(const android::KeyEvent& event) {
  if (!IsSalonActive() || PagePanelsOpen() || page_->IsClosing()) return false;
  const core::SalonKey key = core::AndroidKeyMap::TryMap(event.keyCode, controller_->KeyMapFlag);
  if (!key.Ok) return false;
  if (event.action != android::KeyEvent::ActionDown) return true;  // key-ups are swallowed
  // Held arrows repeat; a held confirm, back or other key acts once.
  if (event.repeatCount == 0 || (key.Code >= core::SalonKeys::Up && key.Code <= core::SalonKeys::Right)) {
    // The arrow test relies on the codes from Up to Right being contiguous. A confirm key with a
    // repeat count of 3 skips this call but is still swallowed.
    controller_->HandleKey(key.Code);
  }
  return true;
}

// Applies the insets at once and again after the delay, to catch a value that changed in between.
// An unchanged second reading ends at the comparison with lastInsets_.
void SessionSalon::ReapplyCutoutInsets() {
  if (!page_ || page_->IsClosing()) return;
  ApplyCutoutInsets();
  insetsTimer_->Start(InsetsRecheckMs, [this] {
    if (page_ && !page_->IsClosing()) ApplyCutoutInsets();
  });
}

void SessionSalon::PollTimers() { insetsTimer_->Poll(); }

void SessionSalon::ApplyCutoutInsets() {
  if (!view_ || !page_) return;
  QMarginsF insets;
  if (android::Device::ApiLevel() >= CutoutApiLevel) {
    try {
      startup::MainActivity* activity = startup::MainActivity::Current();
      const auto windowInsets = activity ? activity->Platform().RootWindowInsets() : std::nullopt;
      QWidget* window = page_->window();
      const double scaling = window ? window->devicePixelRatioF() : 0.0;
      // A zero, negative or non-finite scaling would give unusable margins, so the cutout is then
      // ignored. Otherwise pixels become logical units: a top cutout of 84 pixels at scaling 3
      // gives 28.
      if (windowInsets && windowInsets->displayCutout && scaling > 0 && std::isfinite(scaling)) {
        const auto& cutout = *windowInsets->displayCutout;
        insets =
            QMarginsF(cutout.left / scaling, cutout.top / scaling, cutout.right / scaling, cutout.bottom / scaling);
      }
    } catch (const std::exception& error) {
      LogSession(
          QStringLiteral("cutout insets not read (%1); keeping what was found").arg(QString::fromUtf8(error.what())));
    }
  }
  // Unchanged insets reach neither the view nor the log, which keeps repeated size changes cheap.
  if (insets == lastInsets_) return;
  lastInsets_ = insets;
  view_->SetSafeInsets(insets);
  LogSession(QStringLiteral("salon insets ") + InsetsText(insets));
}

}  // namespace brennix::app::session
