/*
 * Turns the client's events, the routed keys and clicks on the panel into showing or covering the
 * video. Client events only post through the relay, so the state flags change on the UI thread
 * alone. ApplyChannel settles whether the salon is active, and SetShown then tells the host, which
 * does the actual swap. The two flags differ: a panel put aside is still active, and the menu key
 * can bring it back. Keys do nothing before Start, and Dispose is final.
 */
#include "brennix/zaziv/SalonController.h"

#include "brennix/core/ConnectionStateText.h"
#include "brennix/runtime/Log.h"

namespace brennix::zaziv {

namespace {
constexpr char Tag[] = "Salon";
constexpr std::int32_t StateEnded = 8;
}  // namespace

SalonController::SalonController(SalonView* view, std::unique_ptr<ISalonHost> host, QObject* parent)
    : QObject(parent), view_(view), host_(std::move(host)), relay_(UiRelay<SalonController>::For(this)) {
  if (view_) {
    chosen_ = connect(view_, &SalonView::ActionChosen, this, [this](int index) {
      if (shown_) Activate(index);
    });
  }
}

SalonController::~SalonController() { Dispose(); }

void SalonController::Start(const SalonSessionInfo& info, std::unique_ptr<ISalonClient> client) {
  if (disposed_ || started_ || !client) return;
  started_ = true;
  client_ = std::move(client);
  if (view_) {
    view_->ShowSession(info);
    // The host reports the salon only over a live session.
    view_->SetStateText(tr("Session running"));
  }
  log::Info(Tag, "salon started for ", info.Code());
  // The handlers hold the relay, not this object, so one still running on a client thread during
  // Dispose has something valid to post to.
  channelToken_ = client_->SalonChannel().Changed.Add(
      [relay = relay_] { relay->Post([](SalonController& c) { c.ApplyChannel(); }); });
  stateToken_ = client_->AddConnectionStateChanged([relay = relay_](std::int32_t state) {
    relay->Post([state](SalonController& c) { c.OnConnectionState(state); });
  });
  closedToken_ = client_->AddClosed([relay = relay_] { relay->Post([](SalonController& c) { c.OnClosed(); }); });
  // A salon that was active before the handlers were added raises no change, so its state is read
  // once here. A change posted meanwhile finds active_ already equal and does nothing.
  ApplyChannel();
}

void SalonController::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Closed before the handlers are removed: work already queued then finds no target, and a
  // handler caught halfway posts nothing.
  relay_->Close();
  if (client_) {
    client_->SalonChannel().Changed.Remove(channelToken_);
    client_->RemoveConnectionStateChanged(stateToken_);
    client_->RemoveClosed(closedToken_);
  }
  disconnect(chosen_);
  // Nothing shows the panel again; the page gives the video back itself.
  if (view_) view_->hide();
  shown_ = false;
  client_.reset();
  host_.reset();
}

void SalonController::ApplyChannel() {
  if (disposed_ || !client_) return;
  // Reads the channel when the work runs, not when the event was raised, so a quick on and off may
  // collapse into no change. Once ended_ is set the result stays false.
  const bool active = !ended_ && client_->SalonChannel().IsActive();
  if (active == active_) return;
  active_ = active;
  log::Info(Tag, active ? "salon active" : "salon inactive");
  if (active) {
    Show();
    if (view_) view_->Play(SalonClip::Open);
  } else if (shown_) {
    SetShown(false);
    if (view_) view_->Play(SalonClip::Close);
  }
}

void SalonController::OnConnectionState(std::int32_t state) {
  if (disposed_) return;
  if (view_) view_->SetStateText(core::ConnectionStateText::Get(state));
  // State 8 and the closed event may both arrive; ended_ lets only the first one act.
  if (state == StateEnded) OnClosed();
}

void SalonController::OnClosed() {
  if (disposed_ || ended_) return;
  ended_ = true;
  ApplyChannel();
}

void SalonController::HandleKey(int code) {
  if (disposed_ || !started_ || !active_) return;
  if (code == MenuKey) {
    if (shown_) {
      PutAside(SalonClip::Back);
    } else {
      Show();
      if (view_) view_->Play(SalonClip::Open);
    }
    return;
  }
  if (!shown_ || !view_) return;
  switch (code) {
    case 0:
    case 2:
      view_->SetSelection(view_->Selection() - 1);
      view_->Play(SalonClip::Move);
      break;
    case 1:
    case 3:
      view_->SetSelection(view_->Selection() + 1);
      view_->Play(SalonClip::Move);
      break;
    case 4: Activate(view_->Selection()); break;
    case 5: PutAside(SalonClip::Back); break;
    default: break;
  }
}

void SalonController::Activate(int index) {
  if (!view_ || !host_) return;
  switch (view_->ActionAt(index)) {
    case SalonAction::ReturnToVideo: PutAside(SalonClip::Confirm); break;
    case SalonAction::LeaveSession:
      view_->Play(SalonClip::Confirm);
      log::Info(Tag, "leaving the session from the salon");
      // This is only a request, so shown_ stays true until the channel or the session's end takes
      // the panel down.
      host_->RequestLeave();
      break;
  }
}

void SalonController::Show() {
  if (view_) view_->SetSelection(0);
  SetShown(true);
  if (view_) view_->FocusSelection();
}

// The salon stays active; the menu request brings it back.
void SalonController::PutAside(SalonClip clip) {
  SetShown(false);
  if (view_) view_->Play(clip);
}

void SalonController::SetShown(bool shown) {
  // Repeats stop here, so the host hears of changes only.
  if (shown_ == shown || !host_) return;
  shown_ = shown;
  host_->SetVideoVisible(!shown);
}

}  // namespace brennix::zaziv
