#pragma once
// Scripted faults that strike the next N calls: each call takes one.
#include <atomic>

namespace brennix::android {

inline bool TakeScriptedFault(std::atomic<int>& remaining) {
  int value = remaining.load();
  while (value > 0)
    if (remaining.compare_exchange_weak(value, value - 1)) return true;
  return false;
}

}  // namespace brennix::android
