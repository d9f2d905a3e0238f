// Collects the lines written to the Android log stand-in while it lives.
#pragma once

#include <brennix/ndk_log_sink.h>

#include <QString>
#include <QStringList>

#include <mutex>

class LogCapture {
 public:
  // The sink keeps a raw pointer to this object, which is why copying is deleted.
  explicit LogCapture(const char* tag = "Brennix") : tag_(tag) { brennix_log_set_sink(&LogCapture::Sink, this); }
  ~LogCapture() { brennix_log_set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList Lines() const {
    // Log lines may arrive from another thread, so readers copy or count under the lock.
    std::lock_guard guard(lock_);
    return lines_;
  }
  int Count(const QString& fragment) const {
    std::lock_guard guard(lock_);
    int n = 0;
    for (const QString& line : lines_) n += line.contains(fragment) ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard guard(lock_);
    lines_.clear();
  }

 private:
  static void Sink(void* context, int prio, const char* tag, const char* text) {
    auto* self = static_cast<LogCapture*>(context);
    // Keeps just the lines with this tag and priority 4. tag_ is not changed after construction,
    // so it can be read before the lock is taken.
    if (QString::fromUtf8(tag) != self->tag_ || prio != 4) return;
    std::lock_guard guard(self->lock_);
    self->lines_.push_back(QString::fromUtf8(text));
  }

  QString tag_;
  mutable std::mutex lock_;
  QStringList lines_;
};
