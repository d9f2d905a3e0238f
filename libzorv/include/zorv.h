/* libzorv: one compressed video stream decoded by the platform's hardware
 * decoder straight onto a surface, at the lowest latency the decoder accepts. */
#ifndef ZORV_H
#define ZORV_H

#include <stdint.h>

#include <android/native_window.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DecoderSession DecoderSession;

/* Read and reset by zorv_releve_lire: seven counters, 56 bytes, no padding. */
typedef struct DecoderStats {
  int64_t PacketsQueued;
  int64_t FramesRendered;
  int64_t FramesDropped;
  int64_t InputUnavailable;
  int64_t LatencySumMicros;
  int64_t LatencySamples;
  int64_t FeedTimeSumMicros;
} DecoderStats;

int32_t zorv_version(void);
ANativeWindow* zorv_fenetre(JNIEnv* env, jobject surface);
void zorv_fenetre_liberer(ANativeWindow* window);
int zorv_propriete(const char* name, char* value);
DecoderSession* zorv_ouvrir(const char* codec_name, const char* mime, ANativeWindow* window);
/* zorv_ouvrir with the decoder told the largest picture it will need (the
 * max-width and max-height keys at every configure level), so that a stream
 * cannot make it allocate more; 0 x 0 leaves it unbounded, as zorv_ouvrir does. */
DecoderSession* zorv_ouvrir_borne(const char* codec_name, const char* mime, ANativeWindow* window, int32_t max_width,
                                  int32_t max_height);
/* 0 nothing done; -1 packet not queued (wait for a key frame); -2 session failed
 * (close and open again); n >= 0 queued, n frames shown since the last success. */
int32_t zorv_nourrir(DecoderSession* session, const uint8_t* data, int32_t length);
void zorv_taille(DecoderSession* session, int32_t* width, int32_t* height);
void zorv_releve_lire(DecoderSession* session, DecoderStats* stats);
void zorv_fermer(DecoderSession* session);

#ifdef __cplusplus
}
#endif

#endif
