#pragma once
// The salon component of one session page: its panel over the page's content,
// its controller for the session, the key filter that routes keys to it while
// the host's salon is active, and the display-cutout insets. It lives as a child
// of the page; everything here runs on the UI thread.
#include <memory>

#include <QMarginsF>
#include <QObject>
#include <QPointer>

#include "brennix/android/KeyEvent.h"
#include "brennix/app/startup/StaticHooks.h"
#include "brennix/client/ClientEvent.h"

#include "brennix/zaziv/SalonController.h"
#include "brennix/zaziv/SalonView.h"
#include "brennix/zaziv/UiRelay.h"

namespace brennix::app::media {
class AndroidSoundPlayer;
}
namespace brennix::app::shell {
class DeadlineTimer;
}

namespace brennix::app::session {

class SessionPage;
struct SessionEnvironment;

class SessionSalon : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t InsetsRecheckMs = 500;

  // Puts the salon component into every session page made from this environment.
  static void Install(SessionEnvironment& environment);
  // The component of a page, or null.
  static SessionSalon* Of(const SessionPage& page);

  explicit SessionSalon(SessionPage& page);
  ~SessionSalon() override;

  // The panel (hidden) over the page's content, with its sound player.
  void EmbedSalonView();
  void SetUpSalonComponent(const QString& displayName);
  void TearDownSalonComponent();
  void ApplyCutoutInsets();
  bool IsSalonActive() const;
  bool TrySendSalonMenuKey();
  bool SalonKeyFilter(const android::KeyEvent& event);

  zaziv::SalonView* View() const { return view_; }
  zaziv::SalonController* Controller() const { return controller_.get(); }
  QMarginsF LastInsets() const { return lastInsets_; }
  // The tests' stand-in for the platform's timer.
  void PollTimers();

 private:
  bool PagePanelsOpen() const;
  void ReapplyCutoutInsets();

  QPointer<SessionPage> page_;
  QPointer<zaziv::SalonView> view_;
  std::unique_ptr<zaziv::SalonController> controller_;
  std::shared_ptr<media::AndroidSoundPlayer> soundPlayer_;
  shell::DeadlineTimer* insetsTimer_ = nullptr;
  QMarginsF lastInsets_;
  std::shared_ptr<zaziv::UiRelay<SessionPage>> channelRelay_;
  client::EventToken channelToken_ = 0;
  startup::HookToken keyFilterToken_ = 0;
};

}  // namespace brennix::app::session
