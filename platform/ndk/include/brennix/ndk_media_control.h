/* Linux-only control of the media-codec stand-in (libmediandk.so). Not part of
 * the NDK: tests, the demo and the benchmark use it to choose the decoders the
 * stand-in offers, to make configuration fail, and to drive the scripted codec. */
#ifndef BRENNIX_NDK_MEDIA_CONTROL_H
#define BRENNIX_NDK_MEDIA_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include <brennix/ndk_window_control.h>
#include <media/NdkMediaCodec.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum brennix_codec_backend {
  BRENNIX_BACKEND_FFMPEG = 0,   /* real decoding with libavcodec on its own thread */
  BRENNIX_BACKEND_SCRIPTED = 1, /* output driven by brennix_script_* (tests) */
} brennix_codec_backend;

/* Back to the defaults: the FFmpeg decoders "c2.brennix.avc.decoder"
 * (video/avc), "c2.brennix.hevc.decoder" (video/hevc) and, where libavcodec has
 * one, "c2.brennix.av1.decoder" (video/av01); no refusals; default capacity;
 * the script emptied; the counters at 0. */
void brennix_media_reset(void);
/* Offers a decoder; the last one added for a MIME type is the one chosen by type. */
void brennix_media_add_decoder(const char* name, const char* mime, int32_t backend);
void brennix_media_clear_decoders(void);
/* The name AMediaCodec_createDecoderByType(mime) would choose, copied into name
 * (NUL-terminated, cut to capacity); its length, or -1 when there is none. */
int32_t brennix_media_find_decoder(const char* mime, char* name, size_t capacity);

/* Configuration policy: refuse any format that holds this key (repeatable). */
void brennix_media_refuse_key(const char* key);
/* Refuse every configuration, even the bare format. */
void brennix_media_refuse_all(int32_t refuse);
/* The status a refused configuration returns (default AMEDIA_ERROR_UNSUPPORTED). */
void brennix_media_set_refusal_status(int32_t status);
void brennix_media_fail_start(int32_t fail);
/* After this many more creations every creation gives NULL; -1: never. */
void brennix_media_fail_create_after(int32_t creations);
/* Capacity of each input buffer of codecs created afterwards; 0: the default (2 MiB). */
void brennix_media_set_input_capacity(size_t bytes);

/* The decoded picture of a dequeued output buffer of a codec configured
 * without a window, as I420 planes valid until the buffer is released: 1, or 0
 * when there is none. */
int32_t brennix_media_output_picture(AMediaCodec* codec, size_t index, brennix_frame* picture);

int32_t brennix_media_codecs_created(void);
int32_t brennix_media_codecs_alive(void);
/* Configuration attempts since the reset, as "name|key=value,key=value|status". */
int32_t brennix_media_configure_attempts(void);
int32_t brennix_media_configure_attempt(int32_t index, char* out, size_t capacity);

/* ---- the scripted codec ---- */

typedef enum brennix_script_kind {
  BRENNIX_SCRIPT_FRAME = 0,           /* one decoded frame */
  BRENNIX_SCRIPT_FORMAT = 1,          /* output format changed */
  BRENNIX_SCRIPT_ERROR = 2,           /* dequeueOutputBuffer answers `error`, then keeps answering it */
  BRENNIX_SCRIPT_BUFFERS_CHANGED = 3, /* output buffers changed */
} brennix_script_kind;

typedef enum brennix_script_crop {
  BRENNIX_CROP_NONE = 0,
  BRENNIX_CROP_RECT = 1,         /* the "crop" rectangle only */
  BRENNIX_CROP_KEYS = 2,         /* "crop-left/top/right/bottom" only */
  BRENNIX_CROP_RIGHT_BOTTOM = 3, /* "crop-right" and "crop-bottom" only */
} brennix_script_crop;

enum { BRENNIX_SCRIPT_PTS_LAST_QUEUED = -1, BRENNIX_SCRIPT_PTS_AGED = -2 };

typedef struct brennix_script_event {
  int32_t kind;
  /* FRAME: the presentation time in microseconds, or BRENNIX_SCRIPT_PTS_LAST_QUEUED
   * (that of the last packet queued), or BRENNIX_SCRIPT_PTS_AGED (now - age_us
   * when the frame is dequeued). */
  int64_t pts_us;
  int64_t age_us;
  /* FORMAT */
  int32_t width, height;
  int32_t crop_mode;
  int32_t crop_left, crop_top, crop_right, crop_bottom;
  /* ERROR */
  int32_t error;
} brennix_script_event;

typedef enum brennix_script_input {
  BRENNIX_INPUT_OK = 0,
  BRENNIX_INPUT_TRY_AGAIN = 1,   /* dequeueInputBuffer answers -1 */
  BRENNIX_INPUT_ERROR = 2,       /* dequeueInputBuffer answers an error */
  BRENNIX_INPUT_NULL_BUFFER = 3, /* getInputBuffer gives NULL */
  BRENNIX_INPUT_QUEUE_FAILS = 4, /* queueInputBuffer fails */
} brennix_script_input;

typedef struct brennix_script_counts {
  int64_t input_dequeues;
  int64_t packets_queued; /* queueInputBuffer calls that succeeded */
  int64_t last_queued_size;
  int64_t last_pts_us;
  int64_t previous_pts_us;
  int64_t output_dequeues;
  int64_t renders; /* frames released for display */
  int64_t releases_unrendered;
  int64_t render_refusals;
  int64_t stops;
} brennix_script_counts;

/* Appends events in one step: the output side sees all of them at once. */
void brennix_script_push(const brennix_script_event* events, int32_t count);
void brennix_script_set_input(int32_t mode);
void brennix_script_refuse_render(int32_t refuse);
void brennix_script_counts_read(brennix_script_counts* out);
/* Waits until every pushed event was taken, every frame released and the
 * output side has asked again since; 1 when that happened within timeout_ms. */
int32_t brennix_script_wait_idle(int32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
