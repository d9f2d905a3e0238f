#pragma once
// A typed event with add and remove, raised from any thread. Add returns a token
// that Remove takes (handlers do not compare). A handler removed before a raise
// starts is not called by it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "brennix/runtime/Log.h"

namespace brennix::client {

using EventToken = std::uint64_t;

template <class... Args>
class ClientEvent {
 public:
  using Handler = std::function<void(Args...)>;

  EventToken Add(Handler handler) {
    if (!handler) return 0;
    std::lock_guard lock(mutex_);
    const EventToken token = ++nextToken_;
    auto next = std::make_shared<std::vector<Entry>>(*entries_);
    next->push_back({token, std::make_shared<Handler>(std::move(handler))});
    entries_ = std::move(next);
    return token;
  }

  void Remove(EventToken token) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<Entry>>();
    for (const auto& e : *entries_) {
      if (e.token != token) next->push_back(e);
    }
    entries_ = std::move(next);
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    entries_ = std::make_shared<std::vector<Entry>>();
  }

  bool HasHandlers() const {
    std::lock_guard lock(mutex_);
    return !entries_->empty();
  }

  // Calls every handler on this thread; a handler that throws is logged and the
  // others still run.
  void Raise(Args... args) const {
    std::shared_ptr<const std::vector<Entry>> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = entries_;
    }
    for (const auto& e : *snapshot) {
      try {
        (*e.handler)(args...);
      } catch (const std::exception& error) {
        log::Failure("Client", "an event handler failed", error);
      } catch (...) {
        log::Error("Client", "an event handler failed");
      }
    }
  }

 private:
  struct Entry {
    EventToken token;
    std::shared_ptr<Handler> handler;
  };
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
  EventToken nextToken_ = 0;
};

}  // namespace brennix::client
