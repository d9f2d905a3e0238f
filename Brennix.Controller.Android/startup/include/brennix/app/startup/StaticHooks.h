#pragma once
// Process-wide hook points through which the shell and the pages plug into
// platform input:
// - HandlerSlot<H>: holds one handler. Set returns an owner token; an owner that
//   goes away clears the slot with ClearIfOwner(token), which leaves a newer
//   owner's handler alone (std::function has no equality to compare by).
// - StaticEvent<Args...>: subscribers added and removed lock-free (an immutable
//   list swapped by compare-and-swap); raising reads the list once. A handler that
//   throws is logged and the others still run: nothing escapes into the event loop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "brennix/runtime/Log.h"

namespace brennix::app::startup {

using HookToken = std::uint64_t;

// Debug builds stop where a process-wide service that keeps unguarded state is
// entered off the UI thread (the application object's thread). Before the
// application exists there is no UI thread to be on, so nothing is checked.
inline void AssertUiThread() {
#ifndef NDEBUG
  const QCoreApplication* app = QCoreApplication::instance();
  Q_ASSERT_X(!app || QThread::currentThread() == app->thread(), "AssertUiThread", "called off the UI thread");
#endif
}

namespace detail {
inline HookToken NextHookToken() {
  static std::atomic<HookToken> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

template <class Handler>
class HandlerSlot {
 public:
  // Replaces whatever the slot held; the token identifies this installation.
  HookToken Set(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    token_ = handler_ ? detail::NextHookToken() : 0;
    return token_;
  }
  // Clears the slot only while it still holds the installation of `token`.
  bool ClearIfOwner(HookToken token) {
    std::lock_guard lock(mutex_);
    if (token == 0 || token != token_) return false;
    handler_ = Handler{};
    token_ = 0;
    return true;
  }
  // Empties the slot whoever owns it (tests and process teardown).
  void Reset() {
    std::lock_guard lock(mutex_);
    handler_ = Handler{};
    token_ = 0;
  }
  Handler Get() const {
    std::lock_guard lock(mutex_);
    return handler_;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }
  HookToken Owner() const {
    std::lock_guard lock(mutex_);
    return token_;
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_{};
  HookToken token_ = 0;
};

template <class... Args>
class StaticEvent {
 public:
  using Handler = std::function<void(Args...)>;

  HookToken Add(Handler handler) {
    HookToken token = detail::NextHookToken();
    auto current = list_.load();
    for (;;) {
      auto next = std::make_shared<List>(current ? *current : List{});
      next->emplace_back(token, handler);
      if (list_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return token;
    }
  }
  bool Remove(HookToken token) {
    auto current = list_.load();
    for (;;) {
      if (!current) return false;
      auto next = std::make_shared<List>(*current);
      bool found = false;
      for (auto it = next->end(); it != next->begin();) {
        --it;
        if (it->first == token) {
          next->erase(it);
          found = true;
          break;
        }
      }
      if (!found) return false;
      std::shared_ptr<const List> replacement;
      if (!next->empty()) replacement = std::move(next);
      if (list_.compare_exchange_weak(current, replacement)) return true;
    }
  }
  bool HasSubscribers() const {
    auto current = list_.load();
    return current && !current->empty();
  }
  void Raise(Args... args) const {
    auto snapshot = list_.load();
    if (!snapshot) return;
    for (const auto& entry : *snapshot) {
      try {
        entry.second(args...);
      } catch (const std::exception& e) {
        log::Failure(log::AppTag, "event handler failed", e);
      } catch (...) {
        log::Error(log::AppTag, "event handler failed: unknown error");
      }
    }
  }
  void Clear() { list_.store(nullptr); }

 private:
  using List = std::vector<std::pair<HookToken, Handler>>;
  std::atomic<std::shared_ptr<const List>> list_{};
};

}  // namespace brennix::app::startup
