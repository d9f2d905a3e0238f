#pragma once
// The session client's side of the salon component: whether the host's salon is
// active, and when that may have changed.
#include <atomic>

#include "brennix/client/ClientEvent.h"

namespace brennix::client {

class SalonChannel {
 public:
  bool IsActive() const { return active_.load(std::memory_order_acquire); }
  ClientEvent<> Changed;

  // The client's own: raises Changed when the value differs.
  void SetActive(bool active) {
    if (active_.exchange(active, std::memory_order_acq_rel) != active) Changed.Raise();
  }

 private:
  std::atomic<bool> active_{false};
};

}  // namespace brennix::client
