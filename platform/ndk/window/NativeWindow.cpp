// libandroid stand-in: the native window as a reference-counted frame target.
#include <android/native_window.h>
#include <android/native_window_jni.h>
#include <brennix/ndk_window_control.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

// Implements a native window as a heap object that passes posted frames to a registered callback.
// A window enters a process-wide registry on creation, and a surface handle is its own address,
// honoured only while the registry holds it. The registry mutex covers membership and the final
// release, while each window's mutex covers its destroyed flag, sink and frame count. Code needing
// both takes the registry mutex first.
struct ANativeWindow {
  std::atomic<int32_t> refs{1};
  int32_t width = 0;
  int32_t height = 0;
  std::mutex lock;  // guards everything below
  bool destroyed = false;
  brennix_frame_sink_fn sink = nullptr;
  void* sinkContext = nullptr;
  int32_t sinkFormat = BRENNIX_FRAME_I420;
  int64_t framesPosted = 0;
};

namespace {

// Live windows, so that a surface object that is not (or no longer) a window is
// refused rather than dereferenced.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<ANativeWindow*>& Registry() {
  static std::unordered_set<ANativeWindow*> windows;
  return windows;
}

}  // namespace

extern "C" {

ANativeWindow* brennix_window_create(int32_t width, int32_t height) {
  auto* window = new ANativeWindow;
  window->width = width;
  window->height = height;
  std::lock_guard guard(RegistryLock());
  Registry().insert(window);
  return window;
}

JNIEnv* brennix_jni_env(void) {
  // Its address only serves as a non-null value that passes the check in
  // ANativeWindow_fromSurface; no JNI function can be called through it.
  static int environment = 0;
  return reinterpret_cast<JNIEnv*>(&environment);
}

jobject brennix_window_as_surface(ANativeWindow* window) { return reinterpret_cast<jobject>(window); }

ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface) {
  if (!env || !surface) return nullptr;
  auto* window = reinterpret_cast<ANativeWindow*>(surface);
  std::lock_guard guard(RegistryLock());
  if (!Registry().count(window)) return nullptr;
  {
    std::lock_guard windowGuard(window->lock);
    if (window->destroyed) return nullptr;
  }
  // Still under the registry lock, so a concurrent last release cannot free the window between
  // lookup and increment. The caller now owns a reference: a new window goes from 1 to 2 and needs
  // two releases.
  window->refs.fetch_add(1);
  return window;
}

void ANativeWindow_acquire(ANativeWindow* window) {
  if (window) window->refs.fetch_add(1);
}

void ANativeWindow_release(ANativeWindow* window) {
  if (!window) return;
  std::unique_lock guard(RegistryLock());
  if (window->refs.fetch_sub(1) != 1) return;
  Registry().erase(window);
  // Unlocked before the delete because the erased window can no longer be found by a lookup.
  guard.unlock();
  delete window;
}

int32_t ANativeWindow_getWidth(ANativeWindow* window) { return window ? window->width : -1; }
int32_t ANativeWindow_getHeight(ANativeWindow* window) { return window ? window->height : -1; }
int32_t ANativeWindow_getFormat(ANativeWindow* window) { return window ? WINDOW_FORMAT_RGBA_8888 : -1; }

void brennix_window_set_frame_sink(ANativeWindow* window, brennix_frame_sink_fn sink, void* context, int32_t format) {
  if (!window) return;
  // Waits for a post in progress, so once this returns the previous sink and context are no longer
  // used.
  std::lock_guard guard(window->lock);
  window->sink = sink;
  window->sinkContext = context;
  window->sinkFormat = format == BRENNIX_FRAME_RGBA ? BRENNIX_FRAME_RGBA : BRENNIX_FRAME_I420;
}

void brennix_window_destroy(ANativeWindow* window) {
  if (!window) return;
  std::lock_guard guard(window->lock);
  // Only marks the window: later posts and surface lookups fail, but memory stays until the last
  // reference is released.
  window->destroyed = true;
}

int brennix_window_is_destroyed(ANativeWindow* window) {
  if (!window) return 1;
  std::lock_guard guard(window->lock);
  return window->destroyed ? 1 : 0;
}

int32_t brennix_window_ref_count(ANativeWindow* window) { return window ? window->refs.load() : 0; }

int64_t brennix_window_frames_posted(ANativeWindow* window) {
  if (!window) return 0;
  std::lock_guard guard(window->lock);
  return window->framesPosted;
}

int32_t brennix_window_sink_format(ANativeWindow* window) {
  if (!window) return BRENNIX_FRAME_I420;
  std::lock_guard guard(window->lock);
  return window->sink ? window->sinkFormat : BRENNIX_FRAME_I420;
}

int brennix_window_post_frame(ANativeWindow* window, const brennix_frame* frame) {
  if (!window || !frame) return -1;
  std::lock_guard guard(window->lock);
  if (window->destroyed) return -1;
  ++window->framesPosted;
  // Runs on the posting thread with the window's non-recursive lock held, so the sink must not
  // call functions that lock this window.
  if (window->sink) window->sink(window->sinkContext, frame);
  return 0;
}

}  // extern "C"
