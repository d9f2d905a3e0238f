#pragma once
// The touch layout's pull-to-refresh container: its scroll area scrolls
// kinetically (QScroller, with overshoot at the ends even when the content fits);
// pulling the content down past the top by PullDistance and letting go shows a
// busy indicator and asks for a refresh, which Complete() ends.
#include <QPointer>
#include <QWidget>

class QProgressBar;
class QAbstractScrollArea;

namespace brennix::app::pages {

class PullToRefresh : public QWidget {
  Q_OBJECT
 public:
  static constexpr int PullDistance = 56;

  explicit PullToRefresh(QAbstractScrollArea* scroll, QWidget* parent = nullptr);

  bool IsRefreshing() const { return refreshing_; }
  // How far the content is pulled past its top in the drag now under way.
  int PulledDistance() const { return pulled_; }
  // Ends the busy indicator; a new pull may start the next refresh.
  void Complete();
  QWidget* BusyIndicator() const;
  QAbstractScrollArea* ScrollArea() const { return scroll_; }

 signals:
  void RefreshRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnScrollerState(int state);

  QAbstractScrollArea* scroll_ = nullptr;
  QProgressBar* busy_ = nullptr;
  bool refreshing_ = false;
  int pulled_ = 0;  // the furthest pull past the top during the current drag
};

}  // namespace brennix::app::pages
