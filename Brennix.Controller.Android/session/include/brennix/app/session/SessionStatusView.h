#pragma once
// What the session page shows of the connection: the status dot, the statistics
// and link-quality lines, the waiting panel until the first picture, the touch
// layout's state banner (with its leave button once the session has ended), the
// television layout's state over the video, and the transient message banner.
#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "brennix/runtime/Clock.h"

class QWidget;

namespace brennix::app::shell {
class DeadlineTimer;
class KitBorder;
class KitButton;
class KitLabel;
}  // namespace brennix::app::shell

namespace brennix::app::session {

class SessionLink;

class SessionStatusView final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t MessageBannerMs = 5000;

  // What the status view reads of its page.
  struct Context {
    SessionLink& link;
    // The parent of the waiting panel and the banners.
    QWidget& videoArea;
    Clock& clock;
    bool television = false;
    std::function<std::optional<QString>()> infoDetail, errorDetail;
    std::function<bool()> videoStarted;
    std::function<QSize()> remoteSize;
    // The state banner's leave button.
    std::function<void()> leave;
    // A banner was shown: the page places the video area's children again.
    std::function<void()> bannerShown;
    // Television layout: the state went over the video or left it.
    std::function<void()> stateOverVideoChanged;
  };

  SessionStatusView(Context context, QObject* parent);

  void UpdateConnectionState(int state);
  void UpdateStatisticsText();
  void UpdateLinkQuality();
  void ShowTransientMessage(const QString& text);
  // The two values of the client's stream statistics; the first is above 0 while media arrives.
  // The header's rate counts the pictures decoded and shown, not the frames that came.
  void SetStreamStatistics(double mediaRate, double secondRate);
  double MediaRate() const { return mediaRate_; }
  void NotePicture() { ++picturesSinceStatistics_; }
  // A media part failed for good (`component` as the media part names it): one
  // plain line for the user, once per session and kind.
  void ShowMediaFault(const QString& component);
  // The line, placed by the page's layout; hidden while nothing failed.
  shell::KitLabel* MediaNoticeText() const { return mediaNoticeText_; }
  void HideWaitingPanel();
  // Lays the panel and banners over `area` and raises them over the picture.
  void Place(const QRect& area);
  // The tests' stand-in for the platform's timers.
  void PollTimers();

  bool StateOverVideo() const { return stateOverVideo_; }
  QWidget* WaitingPanel() const { return waitingPanel_; }
  shell::KitBorder* StateBanner() const { return stateBanner_; }
  shell::KitLabel* StateTitleText() const { return stateTitleText_; }
  shell::KitLabel* StateDetailText() const { return stateDetailText_; }
  shell::KitLabel* MessageBanner() const { return messageBanner_; }
  // The header's pieces, placed by the page's layout.
  shell::KitBorder* StatusDot() const { return statusDot_; }
  shell::KitLabel* StatisticsText() const { return statisticsText_; }
  shell::KitLabel* LinkQualityText() const { return linkQualityText_; }

 private:
  void Build();

  Context context_;
  shell::KitBorder* statusDot_ = nullptr;
  shell::KitLabel* statisticsText_ = nullptr;
  shell::KitLabel* linkQualityText_ = nullptr;
  QWidget* waitingPanel_ = nullptr;
  shell::KitLabel* stateTitleText_ = nullptr;
  shell::KitLabel* stateDetailText_ = nullptr;
  QWidget* busyIndicator_ = nullptr;
  shell::KitBorder* stateBanner_ = nullptr;
  shell::KitLabel* stateBannerText_ = nullptr;
  shell::KitButton* stateBannerButton_ = nullptr;
  shell::KitLabel* messageBanner_ = nullptr;
  shell::DeadlineTimer* messageTimer_ = nullptr;
  bool stateOverVideo_ = false;
  double mediaRate_ = 0, secondRate_ = 0;
  double shownRate_ = 0;
  int picturesSinceStatistics_ = 0;
  std::int64_t statisticsAtMs_ = 0;
  shell::KitLabel* mediaNoticeText_ = nullptr;
  QStringList mediaNotices_;
};

}  // namespace brennix::app::session
