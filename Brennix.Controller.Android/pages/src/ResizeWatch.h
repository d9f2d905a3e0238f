#pragma once
// Runs a handler with the new width whenever a widget is resized.
#include <functional>

#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QWidget>

namespace brennix::app::pages {

class ResizeWatch : public QObject {
 public:
  ResizeWatch(QWidget* widget, std::function<void(int)> onWidth) : QObject(widget), onWidth_(std::move(onWidth)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize && onWidth_) onWidth_(static_cast<QResizeEvent*>(event)->size().width());
    return false;
  }

 private:
  std::function<void(int)> onWidth_;
};

}  // namespace brennix::app::pages
