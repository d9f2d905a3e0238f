/* Status codes of the media stand-in (libmediandk.so). Our own declaration. */
#ifndef BRENNIX_NDK_MEDIA_ERROR_H
#define BRENNIX_NDK_MEDIA_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Success is 0 and failures count down from -10000, so AMEDIA_ERROR_INVALID_OPERATION is -10005; a
   dequeue call can return one without it passing for a buffer index or a small AMEDIACODEC_INFO
   code. */
typedef enum {
  AMEDIA_OK = 0,
  AMEDIA_ERROR_BASE = -10000,
  AMEDIA_ERROR_UNKNOWN = AMEDIA_ERROR_BASE,
  AMEDIA_ERROR_MALFORMED = AMEDIA_ERROR_BASE - 1,
  AMEDIA_ERROR_UNSUPPORTED = AMEDIA_ERROR_BASE - 2,
  AMEDIA_ERROR_INVALID_OBJECT = AMEDIA_ERROR_BASE - 3,
  AMEDIA_ERROR_INVALID_PARAMETER = AMEDIA_ERROR_BASE - 4,
  AMEDIA_ERROR_INVALID_OPERATION = AMEDIA_ERROR_BASE - 5,
} media_status_t;

#ifdef __cplusplus
}
#endif

#endif
