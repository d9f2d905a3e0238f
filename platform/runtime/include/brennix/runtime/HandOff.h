#pragma once
// Work handed to another thread through Qt's event queue is ordered by Qt's
// futex-based mutexes, which ThreadSanitizer does not see. The posting helpers
// mark the hand-off themselves: BRENNIX_HANDOFF_SEND(channel) on the posting
// thread just before the work is queued, BRENNIX_HANDOFF_RECEIVE(channel) on the
// receiving thread before it runs. `channel` is any address both sides name (the
// receiving thread's dispatcher: its queue is what orders them). Without
// ThreadSanitizer both compile to nothing.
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
