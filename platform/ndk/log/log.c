/* liblog stand-in: Android log lines on stderr, and to a sink tests can read. */
#include <android/log.h>
#include <brennix/ndk_log_sink.h>

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Formats a log line, prints it to stderr when its priority reaches the threshold, and hands it to
   the installed sink whatever its priority. One mutex guards the sink, its context and the
   threshold. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static brennix_log_sink_fn g_sink = NULL;
static void* g_sink_context = NULL;
static int g_stderr_level = -1;

static const char* priority_letter(int prio) {
  static const char* letters[] = {"?", "?", "V", "D", "I", "W", "E", "F", "S"};
  if (prio < 0 || prio > ANDROID_LOG_SILENT) return "?";
  return letters[prio];
}

/* Call with g_lock held. A negative level means the environment has not been read yet; text such
   as "debug" gives 0 from atoi, which is out of range and becomes INFO. */
static int stderr_level_locked(void) {
  if (g_stderr_level < 0) {
    const char* env = getenv("BRENNIX_LOG_LEVEL");
    int level = env ? atoi(env) : ANDROID_LOG_INFO;
    g_stderr_level = (level >= ANDROID_LOG_VERBOSE && level <= ANDROID_LOG_SILENT) ? level : ANDROID_LOG_INFO;
  }
  return g_stderr_level;
}

void brennix_log_set_sink(brennix_log_sink_fn sink, void* context) {
  /* Waits for a sink call in progress, so the old context is no longer in use once this returns. */
  pthread_mutex_lock(&g_lock);
  g_sink = sink;
  g_sink_context = context;
  pthread_mutex_unlock(&g_lock);
}

void brennix_log_set_stderr_level(int prio) {
  pthread_mutex_lock(&g_lock);
  g_stderr_level = prio;
  pthread_mutex_unlock(&g_lock);
}

int __android_log_write(int prio, const char* tag, const char* text) {
  if (!tag) tag = "";
  if (!text) text = "";
  pthread_mutex_lock(&g_lock);
  if (prio >= stderr_level_locked()) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    fprintf(stderr, "%02d:%02d:%02d.%03ld %s/%s: %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000000,
            priority_letter(prio), tag, text);
  }
  /* Runs under g_lock, which is not recursive: a sink that logs or replaces itself would deadlock. */
  if (g_sink) g_sink(g_sink_context, prio, tag, text);
  pthread_mutex_unlock(&g_lock);
  return 1;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  if (!fmt) return __android_log_write(prio, tag, "");
  char buffer[1024];
  va_list args;
  va_start(args, fmt);
  /* Longer text is cut to 1023 characters and a NUL. */
  vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return __android_log_write(prio, tag, buffer);
}
