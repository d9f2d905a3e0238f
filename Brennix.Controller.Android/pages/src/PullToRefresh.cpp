#include "brennix/app/pages/PullToRefresh.h"

#include <QAbstractScrollArea>
#include <QProgressBar>
#include <QScrollEvent>
#include <QScroller>
#include <QScrollerProperties>
#include <QVBoxLayout>

namespace brennix::app::pages {

PullToRefresh::PullToRefresh(QAbstractScrollArea* scroll, QWidget* parent) : QWidget(parent), scroll_(scroll) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  busy_ = new QProgressBar;
  busy_->setObjectName(QStringLiteral("refreshIndicator"));
  busy_->setRange(0, 0);  // busy, no amount
  busy_->setTextVisible(false);
  busy_->setFixedHeight(3);
  busy_->hide();
  layout->addWidget(busy_);
  layout->addWidget(scroll, 1);

  // Left-button drags (and touches, which reach widgets as mouse input) flick the
  // content; a press goes to the control under it at once, so taps stay taps.
  QWidget* viewport = scroll->viewport();
  QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
  QScroller* scroller = QScroller::scroller(viewport);
  QScrollerProperties properties = scroller->scrollerProperties();
  properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOn);
  properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
  properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
  scroller->setScrollerProperties(properties);
  connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) { OnScrollerState(state); });
  viewport->installEventFilter(this);
}

QWidget* PullToRefresh::BusyIndicator() const { return busy_; }

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Scroll &&
      QScroller::scroller(scroll_->viewport())->state() == QScroller::Dragging) {
    // Content pulled down past its top overshoots upwards (a negative distance).
    const int pull = static_cast<int>(-static_cast<QScrollEvent*>(event)->overshootDistance().y());
    pulled_ = std::max(pulled_, pull);
  }
  return QWidget::eventFilter(watched, event);
}

void PullToRefresh::OnScrollerState(int state) {
  if (state == QScroller::Pressed || state == QScroller::Dragging) {
    if (state == QScroller::Pressed) pulled_ = 0;
    return;
  }
  // Let go (or the flick ended): a pull far enough starts one refresh.
  const bool armed = pulled_ >= PullDistance;
  pulled_ = 0;
  if (!armed || refreshing_) return;
  refreshing_ = true;
  busy_->show();
  emit RefreshRequested();
}

void PullToRefresh::Complete() {
  refreshing_ = false;
  busy_->hide();
}

}  // namespace brennix::app::pages
