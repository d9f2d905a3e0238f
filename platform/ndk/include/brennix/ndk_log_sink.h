/* Linux-only extension of the log stand-in: where log lines go besides stderr.
 * Tests install a sink to read what was logged. */
#ifndef BRENNIX_NDK_LOG_SINK_H
#define BRENNIX_NDK_LOG_SINK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*brennix_log_sink_fn)(void* context, int prio, const char* tag, const char* text);

/* Installs (or, with NULL, removes) the one sink. The sink is called under the
 * log's lock, so it must not log itself. */
void brennix_log_set_sink(brennix_log_sink_fn sink, void* context);

/* Lines below this priority are not written to stderr (they still reach the sink).
 * Default: ANDROID_LOG_INFO, or the value of BRENNIX_LOG_LEVEL (2..8). */
void brennix_log_set_stderr_level(int prio);

#ifdef __cplusplus
}
#endif

#endif
