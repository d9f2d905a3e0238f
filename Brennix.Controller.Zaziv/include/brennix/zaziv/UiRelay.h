#pragma once
// Carries work from other threads (a session client's) to one object's thread.
// A handler may still be running on its thread when the owner closes the relay
// (an event that took its list of handlers first); it then posts nothing, and
// work posted before finds no target when it arrives. Post from any thread;
// create and Close on the target's thread.
#include <functional>
#include <memory>
#include <mutex>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include "brennix/runtime/HandOff.h"
#include "brennix/runtime/Log.h"

namespace brennix::zaziv {

template <class Target>
class UiRelay : public std::enable_shared_from_this<UiRelay<Target>> {
 public:
  static std::shared_ptr<UiRelay> For(Target* target) { return std::shared_ptr<UiRelay>(new UiRelay(target)); }

  void Post(std::function<void(Target&)> work) {
    std::lock_guard lock(mutex_);
    if (!open_ || !dispatcher_) return;
    QMetaObject::invokeMethod(dispatcher_, HandedOff([self = this->shared_from_this(), work = std::move(work)] {
                                Target* target = self->target_;  // cleared on this thread only
                                if (!target) return;
                                try {
                                  work(*target);
                                } catch (const std::exception& error) {
                                  log::Failure("Salon", "posted salon work failed", error);
                                } catch (...) {
                                  log::Error("Salon", "posted salon work failed");
                                }
                              }),
                              Qt::QueuedConnection);
  }

  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    target_ = nullptr;
  }

 private:
  explicit UiRelay(Target* target) : target_(target) {
    // The thread's event dispatcher outlives every object living there.
    dispatcher_ = QAbstractEventDispatcher::instance(target->thread());
    if (!dispatcher_) dispatcher_ = QCoreApplication::instance();
  }

  std::mutex mutex_;
  bool open_ = true;
  QObject* dispatcher_ = nullptr;
  Target* target_;
};

}  // namespace brennix::zaziv
