/* System properties: the reader the native decoder calls. Our own declaration;
 * on Linux it lives in the libandroid.so stand-in (see brennix/ndk_window_control.h). */
#ifndef BRENNIX_NDK_SYSTEM_PROPERTIES_H
#define BRENNIX_NDK_SYSTEM_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

#define PROP_VALUE_MAX 92

/* Copies the value (at most PROP_VALUE_MAX - 1 characters and a NUL) into
 * value and returns its length; 0 and an empty text when it is not set. */
int __system_property_get(const char* name, char* value);

#ifdef __cplusplus
}
#endif

#endif
