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
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) record_.offUiThread = true;
  record_.calls << QString::fromLatin1(what);
}

void RecordingPlayer::Play(SalonClip clip) {
  played << static_cast<int>(clip);
  if (throwOnPlay) throw std::runtime_error("speaker gone");
}

QList<int> Clips(std::initializer_list<SalonClip> clips) {
  QList<int> out;
  for (SalonClip c : clips) out << static_cast<int>(c);
  return out;
}

}  // namespace brennix::zaziv::testing
