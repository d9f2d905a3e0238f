/*
 * Records what the salon asks of its host and its sound player as lists of short words, in call
 * order, which tests compare whole. Host calls go through Note, which also checks the calling
 * thread. Queries get empty answers, and joining is recorded before it throws.
 */
#include "SalonFakes.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QThread>

namespace brennix::zaziv::testing {

QList<SalonSessionInfo> FakeHost::ListSessions() {
  Note("list");
  return {};
}
bool FakeHost::LookUpSession(const QString&) {
  Note("lookup");
  return false;
}
void FakeHost::JoinSession(const QString&, const QString&) {
  Note("join");
  throw SalonNotSupported("not offered");
}
void FakeHost::RequestLeave() { Note("leave"); }
void FakeHost::SetVideoVisible(bool visible) { Note(visible ? "video" : "salon"); }
int FakeHost::QueryState() {
  Note("query");
  return 0;
}
void FakeHost::RequestClose() { Note("close"); }

void FakeHost::Note(const char* what) {
  // Only ever set here, so one call off the application's thread marks the whole record.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) record_.offUiThread = true;
  record_.calls << QString::fromLatin1(what);
}

void RecordingPlayer::Play(SalonClip clip) {
  // Recorded before the throw, so a failed play still counts as asked for.
  played << ClipName(clip);
  if (throwOnPlay) throw std::runtime_error("speaker gone");
}

QString ClipName(SalonClip clip) {
  switch (clip) {
    case SalonClip::Move: return QStringLiteral("move");
    case SalonClip::Confirm: return QStringLiteral("confirm");
    case SalonClip::Back: return QStringLiteral("back");
    case SalonClip::Open: return QStringLiteral("open");
    case SalonClip::Close: return QStringLiteral("close");
  }
  return QString::number(static_cast<int>(clip));
}

QStringList Clips(std::initializer_list<SalonClip> clips) {
  QStringList out;
  for (SalonClip c : clips) out << ClipName(c);
  return out;
}

}  // namespace brennix::zaziv::testing
