#pragma once
// Work handed to another thread through Qt's event queue or thread pool is ordered
// by Qt's futex-based mutexes, which ThreadSanitizer does not see. The posting
// helpers wrap the work in HandedOff: every copy or move of it, the last one being
// into Qt's queued slot object, releases on the new copy's address, and running it
// acquires there, so everything the posting thread wrote before (the work's captures
// included) is ordered before the work. Without ThreadSanitizer the marks compile
// to nothing.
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
  // Declared after fn_, so it is built (and releases) after fn_ on every copy or move.
  struct Mark {
    Mark() { BRENNIX_HANDOFF_SEND(this); }
    Mark(const Mark&) { BRENNIX_HANDOFF_SEND(this); }
    Mark(Mark&&) noexcept { BRENNIX_HANDOFF_SEND(this); }
    // Destroyed before fn_ (declared after it), so fn_'s captures are freed after
    // everything the thread that ran or moved them wrote.
    ~Mark() { BRENNIX_HANDOFF_RECEIVE(this); }
    Mark& operator=(const Mark&) = delete;
    Mark& operator=(Mark&&) = delete;
  };
  F fn_;
  Mark mark_;
};

}  // namespace brennix
