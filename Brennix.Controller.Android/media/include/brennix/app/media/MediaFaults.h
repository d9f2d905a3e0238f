#pragma once
// Where the media objects report a failure they cannot recover from (a decoder
// faulted for good, a playback or capture thread that ended by failure): an
// error-level log line and a signal the session page can show. Report may be
// called from any thread; the signal is queued to receivers on their thread.
#include <QObject>
#include <QString>

namespace brennix::app::media {

class MediaFaults : public QObject {
  Q_OBJECT
 public:
  static MediaFaults& Instance();
  // `component` names the object ("audio decoder", "audio playback", ...).
  static void Report(const QString& component, const QString& text);
  // Faults reported since start (tests and the statistics line).
  static int Count();

 signals:
  void faultReported(const QString& component, const QString& text);
};

}  // namespace brennix::app::media
