/* Media crypto object: opaque; the native decoder passes none. */
#ifndef BRENNIX_NDK_MEDIA_CRYPTO_H
#define BRENNIX_NDK_MEDIA_CRYPTO_H

#ifdef __cplusplus
extern "C" {
#endif

struct AMediaCrypto;
typedef struct AMediaCrypto AMediaCrypto;

#ifdef __cplusplus
}
#endif

#endif
