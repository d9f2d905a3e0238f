#pragma once
// A one-shot timer that reads a brennix::Clock: it fires once the clock has
// passed its deadline. A Qt timer wakes it on time with the steady clock; tests
// move a ManualClock and call Poll().
#include <cstdint>
#include <functional>

#include <QObject>
#include <QTimer>

#include "brennix/runtime/Clock.h"

namespace brennix::app::shell {

class DeadlineTimer : public QObject {
  Q_OBJECT
 public:
  DeadlineTimer(Clock& clock, QObject* parent = nullptr);
  void Start(std::int64_t delayMs, std::function<void()> onFire);
  void Stop();
  bool IsActive() const { return active_; }
  std::int64_t RemainingMs() const;
  // Fires when due; true when it fired.
  bool Poll();

 private:
  Clock& clock_;
  QTimer wake_;
  std::int64_t deadline_ = 0;
  bool active_ = false;
  std::function<void()> onFire_;
};

}  // namespace brennix::app::shell
