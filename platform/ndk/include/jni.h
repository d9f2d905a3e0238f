/* Minimal JNI types for the Linux stand-in: only what the native decoder's
 * window call takes. Our own declaration; not the platform's header. */
#ifndef BRENNIX_NDK_JNI_H
#define BRENNIX_NDK_JNI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct JNINativeInterface;
typedef const struct JNINativeInterface* JNIEnv;

struct _jobject;
typedef struct _jobject* jobject;

typedef int32_t jint;
typedef uint8_t jboolean;

#ifdef __cplusplus
}
#endif

#endif
