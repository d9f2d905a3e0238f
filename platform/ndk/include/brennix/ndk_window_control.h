/* Linux-only control of the native-window and system-property stand-ins
 * (libandroid.so). Not part of the NDK: the application's video surface and
 * the tests use it; the native decoder never does. */
#ifndef BRENNIX_NDK_WINDOW_CONTROL_H
#define BRENNIX_NDK_WINDOW_CONTROL_H

#include <stdint.h>

#include <android/native_window.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum brennix_frame_format {
  BRENNIX_FRAME_I420 = 0, /* three planes: Y, then U and V at half size */
  BRENNIX_FRAME_RGBA = 1, /* one plane, 4 bytes per pixel, R G B A */
} brennix_frame_format;

/* One rendered picture. The planes are only valid during the sink call. */
typedef struct brennix_frame {
  int32_t format; /* brennix_frame_format */
  int32_t width;  /* visible size */
  int32_t height;
  const uint8_t* planes[3];
  int32_t strides[3];
  int64_t timestamp_ns;    /* render time the codec was given */
  int64_t presentation_us; /* the presentation time queued with the packet */
} brennix_frame;

/* Called on the rendering thread, under the window's lock: it must copy what it
 * keeps and must not call back into the window. */
typedef void (*brennix_frame_sink_fn)(void* context, const brennix_frame* frame);

/* An environment pointer to pass where the NDK wants the calling thread's JNI
 * environment (zorv_fenetre refuses NULL); the stand-ins never dereference it. */
JNIEnv* brennix_jni_env(void);

/* A new window with one reference that belongs to the caller. */
ANativeWindow* brennix_window_create(int32_t width, int32_t height);
/* The surface object to hand to code that expects a platform surface
 * (ANativeWindow_fromSurface turns it back into the window). */
jobject brennix_window_as_surface(ANativeWindow* window);
/* Installs (or removes, with NULL) the one frame sink and the format it wants.
 * After the call returns, the previous sink is no longer running. */
void brennix_window_set_frame_sink(ANativeWindow* window, brennix_frame_sink_fn sink, void* context, int32_t format);
/* The surface is gone: every later post fails and ANativeWindow_fromSurface
 * refuses it. References stay valid until released. */
void brennix_window_destroy(ANativeWindow* window);
int brennix_window_is_destroyed(ANativeWindow* window);
int32_t brennix_window_ref_count(ANativeWindow* window);
int64_t brennix_window_frames_posted(ANativeWindow* window);
/* The frame format the sink wants (BRENNIX_FRAME_I420 without a sink). */
int32_t brennix_window_sink_format(ANativeWindow* window);

/* For the codec stand-in: shows one picture. 0, or -1 once the window is destroyed. */
int brennix_window_post_frame(ANativeWindow* window, const brennix_frame* frame);

/* System properties (__system_property_get): the file named by
 * BRENNIX_PROPERTIES_FILE (lines "key=value", '#' starts a comment) first,
 * then the environment variable of that exact name, then the name upper-cased
 * with '.' and '-' turned into '_' (debug.brennix.x -> DEBUG_BRENNIX_X). */

#ifdef __cplusplus
}
#endif

#endif
