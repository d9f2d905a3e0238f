#pragma once
// Drives the salon panel for one session. While the host reports the salon active
// (the client's salon channel) the panel covers the video; the keys the page routes
// here move through its actions; leaving goes through the host interface. The
// channel's and the client's events arrive on the client's threads and are moved
// to this object's (the UI) thread before anything is touched; none runs after
// Dispose. Every other member is called on the UI thread.
#include <cstdint>
#include <memory>

#include <QObject>
#include <QPointer>

#include "brennix/client/ClientEvent.h"
#include "brennix/zaziv/ISalonClient.h"
#include "brennix/zaziv/ISalonHost.h"
#include "brennix/zaziv/SalonSessionInfo.h"
#include "brennix/zaziv/SalonView.h"
#include "brennix/zaziv/UiRelay.h"

namespace brennix::zaziv {

class SalonController : public QObject {
  Q_OBJECT
 public:
  // Key codes of HandleKey: 0 up, 1 down, 2 left, 3 right, 4 confirm, 5 back,
  // 6 to 9 unused here, 10 the menu request.
  static constexpr int MenuKey = 10;

  // The controller keeps the host; the view must outlive it or be destroyed
  // with its parent (the controller then leaves it alone).
  SalonController(SalonView* view, std::unique_ptr<ISalonHost> host, QObject* parent = nullptr);
  ~SalonController() override;

  // Passed by the page to AndroidKeyMap::TryMap with every key it maps for the
  // salon: false keeps confirm and back where the gamepad has them.
  bool KeyMapFlag = false;
  std::uint8_t KeyMappingFlag() const { return KeyMapFlag ? 1 : 0; }

  void Start(const SalonSessionInfo& info, std::unique_ptr<ISalonClient> client);
  void HandleKey(int code);
  // Removes every handler it added; afterwards nothing it posted runs and no
  // host or client member is called again. Safe to call twice.
  void Dispose();

  bool IsActive() const { return active_; }
  bool IsShown() const { return shown_; }

 private:
  void ApplyChannel();
  void OnConnectionState(std::int32_t state);
  void OnClosed();
  void Show();
  void PutAside(SalonClip clip);
  void Activate(int index);
  void SetShown(bool shown);

  QPointer<SalonView> view_;
  std::unique_ptr<ISalonHost> host_;
  std::unique_ptr<ISalonClient> client_;
  std::shared_ptr<UiRelay<SalonController>> relay_;
  client::EventToken channelToken_ = 0;
  client::EventToken closedToken_ = 0;
  client::EventToken stateToken_ = 0;
  QMetaObject::Connection chosen_;
  bool started_ = false;
  bool disposed_ = false;
  bool active_ = false;
  bool shown_ = false;
  bool ended_ = false;
};

}  // namespace brennix::zaziv
