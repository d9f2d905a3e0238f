#pragma once
// The session page's answers to the salon library: SalonHostAdapter is the
// page's side (showing the salon over the video, leaving the session),
// ClientCallbackAdapter the session's (its salon channel and two of its events).
#include <QPointer>

#include "brennix/zaziv/ISalonClient.h"
#include "brennix/zaziv/ISalonHost.h"

namespace brennix::app::session {

class SessionLink;
class SessionPage;

class SalonHostAdapter final : public zaziv::ISalonHost {
 public:
  explicit SalonHostAdapter(SessionPage& page);
  QList<zaziv::SalonSessionInfo> ListSessions() override;
  bool LookUpSession(const QString& code) override;
  // Joining another session is not offered: always SalonNotSupported.
  void JoinSession(const QString& code, const QString& displayName) override;
  // Posted: the teardown starts after the current work, and not at all once the
  // page is closing.
  void RequestLeave() override;
  void SetVideoVisible(bool visible) override;
  int QueryState() override;
  void RequestClose() override;

 private:
  QPointer<SessionPage> page_;
};

// The salon's handlers go straight to the session's events: they run on the
// client's threads.
class ClientCallbackAdapter final : public zaziv::ISalonClient {
 public:
  // The page's session, which outlives the salon's controller.
  explicit ClientCallbackAdapter(SessionLink& link);
  client::SalonChannel& SalonChannel() override;
  client::EventToken AddClosed(std::function<void()> handler) override;
  void RemoveClosed(client::EventToken token) override;
  client::EventToken AddConnectionStateChanged(std::function<void(std::int32_t)> handler) override;
  void RemoveConnectionStateChanged(client::EventToken token) override;

 private:
  SessionLink& link_;
};

}  // namespace brennix::app::session
