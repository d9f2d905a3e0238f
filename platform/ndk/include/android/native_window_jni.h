/* Native window from a platform surface object. Our own declaration. */
#ifndef BRENNIX_NDK_NATIVE_WINDOW_JNI_H
#define BRENNIX_NDK_NATIVE_WINDOW_JNI_H

#include <android/native_window.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result carries one reference that belongs to the caller; NULL when the
 * surface is not usable. */
ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface);

#ifdef __cplusplus
}
#endif

#endif
