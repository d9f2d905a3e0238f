/* Media codec: the decoder subset the native decoder calls, declared for the
 * Linux stand-in (libmediandk.so). Asynchronous like a hardware codec: a
 * bounded set of input and output buffers, and output on the codec's own time. */
#ifndef BRENNIX_NDK_MEDIA_CODEC_H
#define BRENNIX_NDK_MEDIA_CODEC_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <android/native_window.h>
#include <media/NdkMediaCrypto.h>
#include <media/NdkMediaError.h>
#include <media/NdkMediaFormat.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AMediaCodec;
typedef struct AMediaCodec AMediaCodec;

typedef struct AMediaCodecBufferInfo {
  int32_t offset;
  int32_t size;
  int64_t presentationTimeUs;
  uint32_t flags;
} AMediaCodecBufferInfo;

enum {
  AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG = 2,
  AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM = 4,
  AMEDIACODEC_CONFIGURE_FLAG_ENCODE = 1,
  AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED = -3,
  AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED = -2,
  AMEDIACODEC_INFO_TRY_AGAIN_LATER = -1,
};

AMediaCodec* AMediaCodec_createCodecByName(const char* name);
AMediaCodec* AMediaCodec_createDecoderByType(const char* mimeType);
media_status_t AMediaCodec_delete(AMediaCodec* codec);

media_status_t AMediaCodec_configure(AMediaCodec* codec, const AMediaFormat* format, ANativeWindow* surface,
                                     AMediaCrypto* crypto, uint32_t flags);
media_status_t AMediaCodec_start(AMediaCodec* codec);
media_status_t AMediaCodec_stop(AMediaCodec* codec);
media_status_t AMediaCodec_flush(AMediaCodec* codec);

ssize_t AMediaCodec_dequeueInputBuffer(AMediaCodec* codec, int64_t timeoutUs);
uint8_t* AMediaCodec_getInputBuffer(AMediaCodec* codec, size_t index, size_t* outSize);
media_status_t AMediaCodec_queueInputBuffer(AMediaCodec* codec, size_t index, off_t offset, size_t size, uint64_t time,
                                            uint32_t flags);

ssize_t AMediaCodec_dequeueOutputBuffer(AMediaCodec* codec, AMediaCodecBufferInfo* info, int64_t timeoutUs);
uint8_t* AMediaCodec_getOutputBuffer(AMediaCodec* codec, size_t index, size_t* outSize);
/* The caller deletes the returned format. */
AMediaFormat* AMediaCodec_getOutputFormat(AMediaCodec* codec);
media_status_t AMediaCodec_releaseOutputBuffer(AMediaCodec* codec, size_t index, bool render);
media_status_t AMediaCodec_releaseOutputBufferAtTime(AMediaCodec* codec, size_t index, int64_t timestampNs);

/* The caller frees the name with AMediaCodec_releaseName. */
media_status_t AMediaCodec_getName(AMediaCodec* codec, char** outName);
void AMediaCodec_releaseName(AMediaCodec* codec, char* name);

#ifdef __cplusplus
}
#endif

#endif
