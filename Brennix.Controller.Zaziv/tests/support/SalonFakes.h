#pragma once
// Stand-ins for what the application gives the salon: a host interface and a
// sound player that record what they were asked.
#include <QList>
#include <QStringList>

#include "brennix/zaziv/ISalonHost.h"
#include "brennix/zaziv/ISalonSoundPlayer.h"

namespace brennix::zaziv::testing {

struct HostRecord {
  // "salon" (cover the video), "video" (give it back), "leave", "close", "join", ...
  QStringList calls;
  bool offUiThread = false;
};

class FakeHost : public ISalonHost {
 public:
  explicit FakeHost(HostRecord& record) : record_(record) {}
  QList<SalonSessionInfo> ListSessions() override;
  bool LookUpSession(const QString& code) override;
  void JoinSession(const QString& code, const QString& displayName) override;
  void RequestLeave() override;
  void SetVideoVisible(bool visible) override;
  int QueryState() override;
  void RequestClose() override;

 private:
  void Note(const char* what);
  HostRecord& record_;
};

class RecordingPlayer : public ISalonSoundPlayer {
 public:
  void Play(SalonClip clip) override;
  void ReleaseAll() override { ++releases; }
  QStringList played;  // clip names, in order
  int releases = 0;
  bool throwOnPlay = false;
};

// "move", "confirm", "back", "open", "close" (a string list compares safely empty).
QString ClipName(SalonClip clip);
QStringList Clips(std::initializer_list<SalonClip> clips);

}  // namespace brennix::zaziv::testing
