#pragma once
// Work handed to another thread through Qt's event queue or thread pool is ordered
// by Qt's futex-based mutexes, which ThreadSanitizer does not see. The posting
// helpers wrap the work in HandedOff: every copy or move of it, the last one being
// into Qt's queued slot object, releases on the new copy's address, and running it
// acquires there, so everything the posting thread wrote before (the work's captures
// included) is ordered before the work. Without ThreadSanitizer the marks compile
// to nothing.
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define BRENNIX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRENNIX_TSAN 1
#endif
#endif

#ifdef BRENNIX_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define BRENNIX_HANDOFF_SEND(channel) __tsan_release(static_cast<void*>(channel))
#define BRENNIX_HANDOFF_RECEIVE(channel) __tsan_acquire(static_cast<void*>(channel))
#else
#define BRENNIX_HANDOFF_SEND(channel) static_cast<void>(channel)
#define BRENNIX_HANDOFF_RECEIVE(channel) static_cast<void>(channel)
#endif

namespace brennix {

namespace detail {
// Releases on its own address whenever it is built (copies and moves too); acquires
// there when it dies. The last member of a wrapper, so it is built after, and dies
// before, the work it marks.
struct HandOffMark {
  HandOffMark() { BRENNIX_HANDOFF_SEND(this); }
  HandOffMark(const HandOffMark&) { BRENNIX_HANDOFF_SEND(this); }
  HandOffMark(HandOffMark&&) noexcept { BRENNIX_HANDOFF_SEND(this); }
  ~HandOffMark() { BRENNIX_HANDOFF_RECEIVE(this); }
  HandOffMark& operator=(const HandOffMark&) = delete;
  HandOffMark& operator=(HandOffMark&&) = delete;
};
}  // namespace detail

template <class F>
class HandedOff {
 public:
  explicit HandedOff(F fn) : fn_(std::move(fn)) {}
  void operator()() {
    BRENNIX_HANDOFF_RECEIVE(&mark_);
    fn_();
    // Qt frees its queued slot object on whichever side lets go of it last, often
    // the posting thread after the work ran: the destructor acquires this.
    BRENNIX_HANDOFF_SEND(&mark_);
  }

 private:
  F fn_;
  // Declared after fn_: destroyed before it, so fn_'s captures are freed after
  // everything the thread that ran or moved them wrote.
  detail::HandOffMark mark_;
};

namespace detail {
// Gives a wrapper the call operator of the functor it wraps, with its exact
// parameters, since QFuture::then reads a continuation's argument type from it.
template <class Self, class Signature>
struct CallAs;
template <class Self, class R, class C, class... A>
struct CallAs<Self, R (C::*)(A...) const> {
  R operator()(A... a) { return static_cast<Self&>(*this).Run(std::forward<A>(a)...); }
};
template <class Self, class R, class C, class... A>
struct CallAs<Self, R (C::*)(A...)> {
  R operator()(A... a) { return static_cast<Self&>(*this).Run(std::forward<A>(a)...); }
};
}  // namespace detail

// A task's continuation (then, onFailed, onCanceled) is built by the thread that
// attaches it, then moved out of the task's state and run by the thread that
// finishes the task; Qt orders that inside its futex-based mutex. Continued makes
// the hand-off visible, as HandedOff does for posted work: a copy or move acquires
// on its source before the functor moves, and releases on the new copy after, so
// what the attaching thread wrote (the captures included) is ordered before the
// continuation runs. Our code inside it stays checked:
//   task.then(QtFuture::Launch::Sync, Continued([state](int value) { ... }));
template <class F>
class Continued : public detail::CallAs<Continued<F>, decltype(&F::operator())> {
 public:
  explicit Continued(F fn) : fn_(std::move(fn)) {}
  Continued(const Continued& other) : receipt_(&other.mark_), fn_(other.fn_) {}
  // Moving also writes the source (its captures are emptied), which Qt may destroy on
  // another thread: the source releases again for its own destruction.
  Continued(Continued&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : receipt_(&other.mark_), fn_(std::move(other.fn_)) {
    BRENNIX_HANDOFF_SEND(&other.mark_);
  }
  Continued& operator=(const Continued&) = delete;
  Continued& operator=(Continued&&) = delete;

  template <class... A>
  decltype(auto) Run(A&&... a) {
    BRENNIX_HANDOFF_RECEIVE(&mark_);
    // The functor may be destroyed on another thread after it ran.
    struct Release {
      detail::HandOffMark* mark;
      ~Release() { BRENNIX_HANDOFF_SEND(mark); }
    } release{&mark_};
    return fn_(std::forward<A>(a)...);
  }

 private:
  struct Receipt {
    Receipt() = default;
    explicit Receipt(const detail::HandOffMark* source) {
      BRENNIX_HANDOFF_RECEIVE(const_cast<detail::HandOffMark*>(source));
    }
  };
  // First, so it acquires before fn_ is copied or moved.
  [[no_unique_address]] Receipt receipt_;
  F fn_;
  detail::HandOffMark mark_;
};

}  // namespace brennix
