/*
 * Counts media faults in an atomic counter, since reports can come from different threads, then
 * logs each one and emits it as a signal from one shared instance.
 */
#include "brennix/app/media/MediaFaults.h"

#include <atomic>

#include "brennix/runtime/Log.h"

namespace brennix::app::media {

namespace {
std::atomic<int> reported{0};
}

MediaFaults& MediaFaults::Instance() {
  static MediaFaults instance;
  return instance;
}

void MediaFaults::Report(const QString& component, const QString& text) {
  reported.fetch_add(1);
  log::Error(log::AppTag, component, " failed: ", text);
  emit Instance().faultReported(component, text);
}

int MediaFaults::Count() { return reported.load(); }

}  // namespace brennix::app::media
