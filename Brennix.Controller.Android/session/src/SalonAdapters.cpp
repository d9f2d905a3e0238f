/*
 * Connects the salon component to one session page and its client link. Requests from the salon go
 * to the page: leaving and closing both end in a posted teardown, and a visibility change sets the
 * cutout insets before the page is told. Session listing and lookup give empty answers, and
 * joining throws. In the other direction, the client's channel and events are passed through from
 * the link.
 */
#include "brennix/app/session/SalonAdapters.h"

#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/session/SessionSalon.h"

namespace brennix::app::session {

SalonHostAdapter::SalonHostAdapter(SessionPage& page) : page_(&page) {}

QList<zaziv::SalonSessionInfo> SalonHostAdapter::ListSessions() { return {}; }

bool SalonHostAdapter::LookUpSession(const QString&) { return false; }

void SalonHostAdapter::JoinSession(const QString&, const QString&) {
  throw zaziv::SalonNotSupported("joining another session from the salon is not offered");
}

void SalonHostAdapter::RequestLeave() {
  if (!page_) return;
  QPointer<SessionPage> page = page_;
  // The lambda holds its own guarded pointer, so it touches neither this adapter nor a page
  // destroyed before the posted call runs.
  page_->RunOnUiThread([page] {
    if (page) page->StartTeardown();
  });
}

void SalonHostAdapter::SetVideoVisible(bool visible) {
  if (!page_) return;
  // The panel keeps clear of the cutout from its first frame.
  if (!visible) {
    // Of returns null for a page without the salon component; the visibility change below still
    // goes through.
    if (auto* salon = SessionSalon::Of(*page_)) salon->ApplyCutoutInsets();
  }
  page_->OnSalonVisibilityChanged(visible);
}

int SalonHostAdapter::QueryState() { return 0; }

void SalonHostAdapter::RequestClose() { RequestLeave(); }

// Only a reference is kept, so the link must outlive this adapter.
ClientCallbackAdapter::ClientCallbackAdapter(SessionLink& link) : link_(link) {}

client::SalonChannel& ClientCallbackAdapter::SalonChannel() { return link_.SalonChannel(); }

client::EventToken ClientCallbackAdapter::AddClosed(std::function<void()> handler) {
  // The token belongs to this event of the link and must go back through RemoveClosed.
  return link_.Closed().Add(std::move(handler));
}

void ClientCallbackAdapter::RemoveClosed(client::EventToken token) { link_.Closed().Remove(token); }

client::EventToken ClientCallbackAdapter::AddConnectionStateChanged(std::function<void(std::int32_t)> handler) {
  return link_.ConnectionStateChanged().Add(std::move(handler));
}

void ClientCallbackAdapter::RemoveConnectionStateChanged(client::EventToken token) {
  link_.ConnectionStateChanged().Remove(token);
}

}  // namespace brennix::app::session
