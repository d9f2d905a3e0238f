/* libzorv: a low-latency hardware video decoder on a surface. One session per
 * stream: the caller's thread feeds packets, the session's output thread renders
 * the newest decoded frame at once and drops older ones. */
#define _GNU_SOURCE
#include <zorv.h>

#include <android/log.h>
#include <android/native_window.h>
#include <android/native_window_jni.h>
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaFormat.h>
#include <sys/system_properties.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

/* Opens a platform decoder on a window, copies packets into its input buffers and shows the
   pictures that come out. Opening configures and starts the codec before it creates the output
   thread; after that, the feeding and output sides share state through atomics, plus one mutex and
   condition for the first frame. Either side can set the failed flag, and each later feed then
   returns -2 until the caller closes the session and opens another. Closing joins the output
   thread before it releases anything that thread uses, so no other call may still be using the
   session. */
#define ZORV_TAG "Brennix"
#define ZORV_LOG(...) __android_log_print(ANDROID_LOG_INFO, ZORV_TAG, __VA_ARGS__)

/* Indexes into the session's stats array. STAT_COUNT must stay last, because it sizes the array
   and bounds the loop that initialises it. A new counter also needs a field in DecoderStats, a new
   size in the assertion below and a line in zorv_releve_lire. */
enum {
  STAT_PACKETS_QUEUED,
  STAT_FRAMES_RENDERED,
  STAT_FRAMES_DROPPED,
  STAT_INPUT_UNAVAILABLE,
  STAT_LATENCY_SUM_MICROS,
  STAT_LATENCY_SAMPLES,
  STAT_FEED_TIME_SUM_MICROS,
  STAT_COUNT
};

_Static_assert(sizeof(DecoderStats) == 56, "DecoderStats is an interface: seven 64-bit counters");

/* Owns the codec and one reference on the window. Codec and window are set before the output
   thread starts and do not change afterwards; what both threads modify is either atomic or guarded
   by lock. */
struct DecoderSession {
  AMediaCodec* codec;
  ANativeWindow* window;
  pthread_t thread;
  uint8_t thread_started;
  _Atomic uint8_t stop_requested;
  _Atomic uint8_t failed;
  pthread_mutex_t lock;
  pthread_cond_t first_frame_cond; /* waits on the monotonic clock */
  uint8_t first_frame_signalled;   /* under lock */
  uint8_t first_frame_seen;        /* feeding thread */
  /* Frames shown since the last successful feed. The output thread adds to it and zorv_nourrir
     takes the total and resets it, so frames shown around a feed that returned -1 are reported by
     the next success. */
  _Atomic int32_t frames_shown;
  /* Last timestamp given to a packet, kept so that the next one can be made strictly greater. */
  int64_t last_pts_us; /* feeding thread */
  _Atomic int32_t width;
  _Atomic int32_t height;
  _Atomic int64_t stats[STAT_COUNT];
  uint8_t oversize_logged; /* feeding thread */
};

/* ---- time ---- */

static int64_t monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int64_t monotonic_us(void) { return monotonic_ns() / 1000; }

/* ---- vendor keys ---- */

typedef struct VendorRow {
  /* A codec name needs to match only one of the two prefixes. Only the first key_count entries of
     keys and values are used; the rest is padding. */
  const char* prefixes[2];
  const char* keys[2];
  int32_t values[2];
  int key_count;
  const char* label;
} VendorRow;

static const VendorRow kVendorRows[] = {
    {{"omx.amlogic", "c2.amlogic"}, {"vendor.low-latency.enable", NULL}, {1, 0}, 1, "vendor.low-latency.enable"},
    {{"omx.qcom", "c2.qti"},
     {"vendor.qti-ext-dec-picture-order.enable", "vendor.qti-ext-dec-low-latency.enable"},
     {1, 1},
     2,
     "vendor.qti-ext-dec-low-latency.enable"},
    {{"omx.hisi", "c2.hisi"},
     {"vendor.hisi-ext-low-latency-video-dec.video-scene-for-low-latency-req",
      "vendor.hisi-ext-low-latency-video-dec.video-scene-for-low-latency-rdy"},
     {1, -1},
     2,
     "vendor.hisi-ext-low-latency"},
    {{"omx.exynos", "c2.exynos"},
     {"vendor.rtc-ext-dec-low-latency.enable", NULL},
     {1, 0},
     1,
     "vendor.rtc-ext-dec-low-latency.enable"},
};

/* Fallback that keeps callers free of null checks: its key_count of 0 makes make_format add no
   vendor key, and its label still gives the log something to print. */
static const VendorRow kNoVendorRow = {{NULL, NULL}, {NULL, NULL}, {0, 0}, 0, "aucune clé fabricant"};

static char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* The comparison ignores ASCII case, so "OMX.qcom.video" matches "omx.qcom". A name shorter than
   the prefix fails at its terminating NUL, before anything beyond it is read. */
static bool starts_with_folded(const char* name, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (!name[i] || fold_ascii(name[i]) != fold_ascii(prefix[i])) return false;
  }
  return true;
}

static const VendorRow* vendor_row_for(const char* name) {
  for (size_t r = 0; r < sizeof kVendorRows / sizeof kVendorRows[0]; ++r) {
    for (int p = 0; p < 2; ++p) {
      if (starts_with_folded(name, kVendorRows[r].prefixes[p])) return &kVendorRows[r];
    }
  }
  return &kNoVendorRow;
}

/* ---- opening ---- */

static AMediaCodec* create_codec(const char* name, const char* mime) {
  /* A name with no characters leaves the choice of decoder to the platform, by MIME type. */
  return name[0] ? AMediaCodec_createCodecByName(name) : AMediaCodec_createDecoderByType(mime);
}

/* Builds the format for one configure attempt. Levels are cumulative: 0 is the bare format, 1 adds
   the vendor keys, 2 adds low-latency and 3 adds priority. The caller must delete the result,
   which is NULL when allocation fails. */
static AMediaFormat* make_format(const char* mime, const VendorRow* row, int level, int32_t max_width,
                                 int32_t max_height) {
  AMediaFormat* format = AMediaFormat_new();
  if (!format) return NULL;
  AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, mime);
  /* A starting size only; the size reported to callers is read from the decoder's output format in
     OnOutputFormatChanged. */
  AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, 1920);
  AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, 1080);
  /* The bound is no latency wish: every level keeps it. */
  if (max_width > 0 && max_height > 0) {
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_MAX_WIDTH, max_width);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_MAX_HEIGHT, max_height);
  }
  if (level >= 1) {
    for (int k = 0; k < row->key_count; ++k) AMediaFormat_setInt32(format, row->keys[k], row->values[k]);
  }
  if (level >= 2) AMediaFormat_setInt32(format, "low-latency", 1);
  if (level >= 3) AMediaFormat_setInt32(format, "priority", 0);
  return format;
}

/* Names what the next attempt will leave out after a refusal at this level. Level 0 does not get
   here, since the caller gives up first. */
static const char* dropped_label(int level, const VendorRow* row) {
  if (level == 3) return "priority";
  if (level == 2) return "low-latency";
  return row->label;
}

/* Appends as much of piece as fits, keeping the NUL. */
static void append_bounded(char* buffer, size_t capacity, const char* piece) {
  size_t used = strlen(buffer);
  /* One byte is set aside for the NUL: with a capacity of 256 and 250 bytes used, 5 more fit. The
     buffer must already hold a terminated string. */
  size_t room = capacity - 1 - used;
  size_t length = strlen(piece);
  if (length > room) length = room;
  memcpy(buffer + used, piece, length);
  buffer[used + length] = '\0';
}

static void* DecoderOutputThread(void* arg);

DecoderSession* zorv_ouvrir(const char* codec_name, const char* mime, ANativeWindow* window) {
  return zorv_ouvrir_borne(codec_name, mime, window, 0, 0);
}

DecoderSession* zorv_ouvrir_borne(const char* codec_name, const char* mime, ANativeWindow* window, int32_t max_width,
                                  int32_t max_height) {
  if (!mime || !window) return NULL;
  const char* name = codec_name ? codec_name : "";

  AMediaCodec* codec = create_codec(name, mime);
  if (!codec) {
    ZORV_LOG("vidéo native : aucun décodeur « %s » (%s)", mime, name);
    return NULL;
  }
  const VendorRow* row = vendor_row_for(name);

  int level;
  /* Tries the richest format first and removes one group of keys after each refusal. A format that
     could not be allocated counts as a refusal. On success, level keeps the accepted value, which
     the log below uses: refused at 3 and accepted at 2 means vendor keys and low-latency, without
     priority. */
  for (level = 3; level >= 0; --level) {
    AMediaFormat* format = make_format(mime, row, level, max_width, max_height);
    media_status_t status = format ? AMediaCodec_configure(codec, format, window, NULL, 0) : AMEDIA_ERROR_UNKNOWN;
    if (format) AMediaFormat_delete(format);
    if (status == AMEDIA_OK) break;
    if (level == 0) {
      ZORV_LOG("vidéo native %s : configuration refusée même au format nu (%d)", name, (int)status);
      AMediaCodec_delete(codec);
      return NULL;
    }
    ZORV_LOG("vidéo native %s : « %s » refusé (%d)", name, dropped_label(level, row), (int)status);
    /* A refused configuration is never retried on the same object. */
    AMediaCodec_delete(codec);
    codec = create_codec(name, mime);
    if (!codec) return NULL;
  }

  if (AMediaCodec_start(codec) != AMEDIA_OK) {
    ZORV_LOG("vidéo native %s : démarrage refusé", name);
    AMediaCodec_delete(codec);
    return NULL;
  }

  if (level == 0) {
    ZORV_LOG("vidéo native %s : aucune clé de basse latence acceptée, format nu", name);
  } else {
    char labels[256] = "";
    append_bounded(labels, sizeof labels, row->label);
    if (level >= 2) {
      append_bounded(labels, sizeof labels, " » + « ");
      append_bounded(labels, sizeof labels, "low-latency");
    }
    if (level >= 3) {
      append_bounded(labels, sizeof labels, " » + « ");
      append_bounded(labels, sizeof labels, "priority");
    }
    ZORV_LOG("vidéo native %s : basse latence « %s »", name, labels);
  }

  /* Each step below runs only if the one before it succeeded, so the two flags tell exactly what
     has to be undone. The zeroed allocation also gives the plain fields their starting values. */
  DecoderSession* session = calloc(1, sizeof *session);
  pthread_condattr_t cond_attributes;
  bool attributes_made = session && pthread_condattr_init(&cond_attributes) == 0;
  /* The first-frame deadline runs on the monotonic clock: a wall-clock jump
   * must not stall the feeding thread. */
  bool sync_made = attributes_made && pthread_condattr_setclock(&cond_attributes, CLOCK_MONOTONIC) == 0 &&
                   pthread_mutex_init(&session->lock, NULL) == 0;
  if (sync_made && pthread_cond_init(&session->first_frame_cond, &cond_attributes) != 0) {
    pthread_mutex_destroy(&session->lock);
    sync_made = false;
  }
  /* The condition variable does not depend on the attributes once it is initialised, so they are
     destroyed on success and failure alike. */
  if (attributes_made) pthread_condattr_destroy(&cond_attributes);
  if (!sync_made) {
    free(session);
    AMediaCodec_stop(codec);
    AMediaCodec_delete(codec);
    return NULL;
  }

  session->codec = codec;
  /* The session takes its own reference, so the caller may release its own while the session is
     still open. */
  ANativeWindow_acquire(window);
  session->window = window;
  atomic_init(&session->stop_requested, 0);
  atomic_init(&session->failed, 0);
  atomic_init(&session->frames_shown, 0);
  atomic_init(&session->width, 0);
  atomic_init(&session->height, 0);
  for (int i = 0; i < STAT_COUNT; ++i) atomic_init(&session->stats[i], 0);

  /* Created last, because the thread uses the codec, the atomics and the lock as soon as it runs.
     On failure everything made so far is undone here and the caller gets NULL. */
  if (pthread_create(&session->thread, NULL, DecoderOutputThread, session) != 0) {
    ZORV_LOG("vidéo native %s : fil de sortie impossible à créer", name);
    AMediaCodec_stop(codec);
    AMediaCodec_delete(codec);
    ANativeWindow_release(session->window);
    pthread_cond_destroy(&session->first_frame_cond);
    pthread_mutex_destroy(&session->lock);
    free(session);
    return NULL;
  }
  session->thread_started = 1;
  return session;
}

/* The order matters: the output thread calls into the codec until it exits, so it is told to stop
   and joined before the codec is stopped and deleted. An idle thread notices the request after at
   most one 10 ms dequeue wait. */
void zorv_fermer(DecoderSession* session) {
  if (!session) return;
  atomic_store(&session->stop_requested, 1);
  if (session->thread_started) pthread_join(session->thread, NULL);
  AMediaCodec_stop(session->codec);
  AMediaCodec_delete(session->codec);
  ANativeWindow_release(session->window);
  pthread_cond_destroy(&session->first_frame_cond);
  pthread_mutex_destroy(&session->lock);
  free(session);
}

/* ---- feeding ---- */

int32_t zorv_nourrir(DecoderSession* session, const uint8_t* data, int32_t length) {
  if (!session || !data || length < 1) return 0;
  if (atomic_load(&session->failed)) return -2;
  int64_t start = monotonic_us();

  /* Waits up to 100 ms for a free input buffer. Running out of time leaves the session usable and
     returns -1, whereas any other negative result marks it as failed. */
  ssize_t index = AMediaCodec_dequeueInputBuffer(session->codec, 100000);
  if (index == AMEDIACODEC_INFO_TRY_AGAIN_LATER) {
    atomic_fetch_add(&session->stats[STAT_INPUT_UNAVAILABLE], 1);
    return -1;
  }
  if (index < 0) {
    atomic_store(&session->failed, 1);
    return -2;
  }
  size_t capacity = 0;
  uint8_t* buffer = AMediaCodec_getInputBuffer(session->codec, (size_t)index, &capacity);
  if (!buffer) {
    atomic_store(&session->failed, 1);
    return -2;
  }
  if ((size_t)length > capacity) {
    /* A cut packet would decode as a corrupt frame reported as success: hand
     * the buffer back empty and let the caller wait for the next key frame. */
    if (AMediaCodec_queueInputBuffer(session->codec, (size_t)index, 0, 0, (uint64_t)session->last_pts_us, 0) !=
        AMEDIA_OK) {
      atomic_store(&session->failed, 1);
      return -2;
    }
    atomic_fetch_add(&session->stats[STAT_INPUT_UNAVAILABLE], 1);
    /* Logged once per session, so a stream with many oversized packets does not flood the log; the
       counter above still records each one. */
    if (!session->oversize_logged) {
      session->oversize_logged = 1;
      ZORV_LOG("vidéo native : paquet de %d octets plus grand que le tampon d'entrée (%zu), ignoré", (int)length,
               capacity);
    }
    return -1;
  }
  memcpy(buffer, data, (size_t)length);

  int64_t now = monotonic_us();
  /* The timestamp is the feeding time, which lets the output thread work out latency by
     subtraction. It must also keep rising when two feeds fall in the same microsecond: with a last
     value of 5000, a clock at 5000 gives 5001 and a clock at 7000 gives 7000. */
  int64_t pts = session->last_pts_us < now ? now : session->last_pts_us + 1;
  session->last_pts_us = pts;
  if (AMediaCodec_queueInputBuffer(session->codec, (size_t)index, 0, (size_t)length, (uint64_t)pts, 0) != AMEDIA_OK) {
    atomic_store(&session->failed, 1);
    return -2;
  }
  atomic_fetch_add(&session->stats[STAT_PACKETS_QUEUED], 1);

  /* Until a frame has been seen, each feed waits up to 60 ms for one, so that the result can
     already report it. Later feeds skip the wait. */
  if (!session->first_frame_seen) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    /* Adds 60 ms while keeping tv_nsec below one second. At 950000000 ns the sum would overflow,
       so it becomes 10000000 ns in the next second. */
    if (deadline.tv_nsec >= 940000000L) {
      deadline.tv_nsec -= 940000000L;
      deadline.tv_sec += 1;
    } else {
      deadline.tv_nsec += 60000000L;
    }
    pthread_mutex_lock(&session->lock);
    /* The flag is checked again after each wake-up because a condition wait may return without a
       signal. If it was set before this point, there is no wait at all. */
    while (!session->first_frame_signalled) {
      if (pthread_cond_timedwait(&session->first_frame_cond, &session->lock, &deadline) == ETIMEDOUT) break;
    }
    pthread_mutex_unlock(&session->lock);
    /* The signal alone proves nothing, since the output thread also sends it when it exits; only a
       counted frame ends the first-frame phase. */
    if (atomic_load(&session->frames_shown) > 0) session->first_frame_seen = 1;
  }

  /* Reading and resetting in one step means that a frame shown at this moment is counted either
     now or by the next feed, never lost. */
  int32_t shown = atomic_exchange(&session->frames_shown, 0);
  atomic_fetch_add(&session->stats[STAT_FEED_TIME_SUM_MICROS], monotonic_us() - start);
  return shown;
}

/* ---- output ---- */

typedef bool (*GetRectFunction)(AMediaFormat*, const char*, int32_t*, int32_t*, int32_t*, int32_t*);

static pthread_once_t g_get_rect_once = PTHREAD_ONCE_INIT;
/* Stays NULL when the lookup fails, and OnOutputFormatChanged then reads the separate crop keys
   instead. */
static GetRectFunction g_get_rect = NULL;

/* Present from platform level 28 only, so looked up rather than linked. */
static void look_up_get_rect(void) {
  void* library = dlopen("libmediandk.so", RTLD_NOW | RTLD_NOLOAD);
  if (library) g_get_rect = (GetRectFunction)dlsym(library, "AMediaFormat_getRect");
}

/* Publishes the visible picture size for zorv_taille. The crop rectangle takes precedence over
   width and height, which may include padding. Its edges are inclusive, hence the + 1: a buffer
   1088 lines high with a crop from 0 to 1079 is reported as 1080. */
static void OnOutputFormatChanged(DecoderSession* session) {
  AMediaFormat* format = AMediaCodec_getOutputFormat(session->codec);
  if (!format) return;
  int32_t w = 0, h = 0;
  AMediaFormat_getInt32(format, AMEDIAFORMAT_KEY_WIDTH, &w);
  AMediaFormat_getInt32(format, AMEDIAFORMAT_KEY_HEIGHT, &h);

  pthread_once(&g_get_rect_once, look_up_get_rect);
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  if (g_get_rect && g_get_rect(format, "crop", &left, &top, &right, &bottom)) {
    w = right - left + 1;
    h = bottom - top + 1;
  } else if (AMediaFormat_getInt32(format, "crop-right", &right) &&
             AMediaFormat_getInt32(format, "crop-bottom", &bottom)) {
    /* Right and bottom are enough to use the crop; a missing left or top edge counts as 0. */
    left = 0;
    top = 0;
    AMediaFormat_getInt32(format, "crop-left", &left);
    AMediaFormat_getInt32(format, "crop-top", &top);
    w = right - left + 1;
    h = bottom - top + 1;
  }
  atomic_store(&session->width, w);
  atomic_store(&session->height, h);
  AMediaFormat_delete(format);
}

/* Safe to repeat, as only the first call changes anything. Setting the flag under the lock
   prevents a feeder from checking it, missing the broadcast and then sleeping until its deadline. */
static void signal_first_frame(DecoderSession* session) {
  pthread_mutex_lock(&session->lock);
  if (!session->first_frame_signalled) {
    session->first_frame_signalled = 1;
    pthread_cond_broadcast(&session->first_frame_cond);
  }
  pthread_mutex_unlock(&session->lock);
}

static void* DecoderOutputThread(void* arg) {
  DecoderSession* session = arg;
  prctl(PR_SET_NAME, "Brennix video", 0, 0, 0);
  setpriority(PRIO_PROCESS, (id_t)gettid(), -8); /* urgent display; refused without the right, ignored */

  AMediaCodecBufferInfo info;
  while (!atomic_load(&session->stop_requested)) {
    ssize_t index = AMediaCodec_dequeueOutputBuffer(session->codec, &info, 10000);
    if (index == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
      OnOutputFormatChanged(session);
      continue;
    }
    /* Neither result is an error: no frame was ready in time, or the buffer set changed. Going
       round again also rechecks the stop request. */
    if (index == AMEDIACODEC_INFO_TRY_AGAIN_LATER || index == AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED) continue;
    if (index < 0) {
      ZORV_LOG("vidéo native : sortie du décodeur en erreur (%zd), reconstruction au prochain paquet", index);
      atomic_store(&session->failed, 1);
      break;
    }

    /* Newest frame only: whatever else is already decoded is released unshown. */
    size_t held = (size_t)index;
    /* Saved because the drain below reuses info for each further dequeue. */
    int64_t held_pts = info.presentationTimeUs;
    /* Polls without waiting. If three frames are ready, the first two are released unshown and
       counted as dropped, and the third is kept. A format change is handled in passing; any other
       negative result ends the drain, and the held frame is still shown. */
    for (;;) {
      ssize_t next = AMediaCodec_dequeueOutputBuffer(session->codec, &info, 0);
      if (next >= 0) {
        AMediaCodec_releaseOutputBuffer(session->codec, held, false);
        atomic_fetch_add(&session->stats[STAT_FRAMES_DROPPED], 1);
        held = (size_t)next;
        held_pts = info.presentationTimeUs;
      } else if (next == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
        OnOutputFormatChanged(session);
      } else {
        break;
      }
    }

    /* The presentation time is the moment zorv_nourrir stamped the packet, on the same clock.
       Values below zero or from one second up are left out of both the sum and the sample count,
       so the average stays consistent. */
    int64_t latency = monotonic_us() - held_pts;
    if (latency >= 0 && latency < 1000000) {
      atomic_fetch_add(&session->stats[STAT_LATENCY_SUM_MICROS], latency);
      atomic_fetch_add(&session->stats[STAT_LATENCY_SAMPLES], 1);
    }
    /* The current time as render timestamp asks for display at once. */
    if (AMediaCodec_releaseOutputBufferAtTime(session->codec, held, monotonic_ns()) != AMEDIA_OK) {
      ZORV_LOG("vidéo native : affichage refusé (surface détruite ?), reconstruction au prochain paquet");
      atomic_store(&session->failed, 1);
      break;
    }
    /* Counted before the signal, so that a feeder woken by it finds frames_shown above zero. */
    atomic_fetch_add(&session->frames_shown, 1);
    atomic_fetch_add(&session->stats[STAT_FRAMES_RENDERED], 1);
    signal_first_frame(session);
  }
  /* Wakes a feeder still waiting for a first frame that will never come. */
  signal_first_frame(session);
  return NULL;
}

/* ---- size, statistics, windows, properties ---- */

void zorv_taille(DecoderSession* session, int32_t* width, int32_t* height) {
  /* If either pointer is null, neither output is written. The size reads 0 x 0 until the decoder
     reports its first output format. */
  if (!width || !height) return;
  if (!session) {
    *width = 0;
    *height = 0;
    return;
  }
  *width = atomic_load(&session->width);
  *height = atomic_load(&session->height);
}

/* Each counter is taken and zeroed in one step, so an increment made meanwhile belongs to this
   reading or the next. A null session gives all zeros. */
void zorv_releve_lire(DecoderSession* session, DecoderStats* stats) {
  if (!stats) return;
  memset(stats, 0, sizeof *stats);
  if (!session) return;
  stats->PacketsQueued = atomic_exchange(&session->stats[STAT_PACKETS_QUEUED], 0);
  stats->FramesRendered = atomic_exchange(&session->stats[STAT_FRAMES_RENDERED], 0);
  stats->FramesDropped = atomic_exchange(&session->stats[STAT_FRAMES_DROPPED], 0);
  stats->InputUnavailable = atomic_exchange(&session->stats[STAT_INPUT_UNAVAILABLE], 0);
  stats->LatencySumMicros = atomic_exchange(&session->stats[STAT_LATENCY_SUM_MICROS], 0);
  stats->LatencySamples = atomic_exchange(&session->stats[STAT_LATENCY_SAMPLES], 0);
  stats->FeedTimeSumMicros = atomic_exchange(&session->stats[STAT_FEED_TIME_SUM_MICROS], 0);
}

int32_t zorv_version(void) { return 1; }

/* The returned window carries a reference that the caller must give back through
   zorv_fenetre_liberer. */
ANativeWindow* zorv_fenetre(JNIEnv* env, jobject surface) {
  if (!env || !surface) return NULL;
  return ANativeWindow_fromSurface(env, surface);
}

void zorv_fenetre_liberer(ANativeWindow* window) {
  if (window) ANativeWindow_release(window);
}

/* Returns the length of the value, or 0 if the property is not set. The value buffer must have
   room for PROP_VALUE_MAX bytes, as its size is not passed. */
int zorv_propriete(const char* name, char* value) {
  if (!name || !value) return 0;
  return __system_property_get(name, value);
}
