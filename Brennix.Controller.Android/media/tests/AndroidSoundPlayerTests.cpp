// The salon's sound player: one prepared static track per clip, restarted on
// replay, and every way the platform can fail costing only the sound: the failed
// track is released, nothing is kept, and the next play tries again.
#include <QTest>

#include "brennix/android/AudioTrack.h"
#include "brennix/app/media/AndroidSoundPlayer.h"
#include "brennix/zaziv/SalonSounds.h"

using namespace brennix;
namespace brennix::app::media {
using zaziv::SalonClip;
using Track = android::AudioTrack;

namespace {

// What the scripted platform does to the next track it makes.
struct Script {
  // Left at its defaults, a script describes a platform where all goes well: the track starts
  // without data and is initialized once written.
  bool makeNothing = false;
  bool makeThrows = false;
  int stateAfterMaking = Track::StateNoStaticData;
  int writeResult = -100;  // -100: every sample
  bool writeThrows = false;
  int stateAfterWrite = Track::StateInitialized;
  int reloadResult = Track::Success;
  bool playThrows = false;
  bool releaseThrows = false;
};

// What happened to one track. The track and the test share it, so it can still be read after the
// player has destroyed the track.
struct TrackLog {
  QStringList calls;
  int bufferBytes = 0;
  bool released = false;
};

// Follows its script and logs the calls that act on the track. State and PlayState go unlogged, so
// the expected call lists do not depend on how often the player asks.
class ScriptedTrack final : public ClipTrack {
 public:
  ScriptedTrack(const Script& script, std::shared_ptr<TrackLog> log, int bytes)
      : script_(script), log_(std::move(log)), state_(script.stateAfterMaking) {
    log_->bufferBytes = bytes;
  }
  int State() const override { return state_; }
  int PlayState() const override { return playState_; }
  int Write(std::span<const std::int16_t> samples) override {
    // Logged before the throw, so a call that fails still shows in the list.
    log_->calls << "write";
    if (script_.writeThrows) throw std::runtime_error("device gone");
    // The state moves on even when the scripted result is short or an error, so the player can
    // notice those cases only by the result.
    state_ = script_.stateAfterWrite;
    return script_.writeResult == -100 ? static_cast<int>(samples.size()) : script_.writeResult;
  }
  void Stop() override {
    log_->calls << "stop";
    playState_ = Track::PlayStateStopped;
  }
  int ReloadStaticData() override {
    log_->calls << "reload";
    return script_.reloadResult;
  }
  void Play() override {
    log_->calls << "play";
    if (script_.playThrows) throw std::logic_error("not initialised");
    playState_ = Track::PlayStatePlaying;
  }
  void Release() override {
    log_->calls << "release";
    // Set before the throw: a release that fails still counts as one that was asked for.
    log_->released = true;
    if (script_.releaseThrows) throw std::logic_error("already released");
  }
  // Makes a prepared track report itself uninitialized; the player learns of it only by asking for
  // the state.
  void Lose() { state_ = Track::StateUninitialized; }

 private:
  // A copy, so changing Platform::next later affects only the tracks made after that.
  Script script_;
  std::shared_ptr<TrackLog> log_;
  int state_;
  int playState_ = Track::PlayStateStopped;
};

// Makes the tracks for a player and remembers them. The maker captures this object by pointer, so
// each test declares the Platform before the player and it is destroyed after it.
struct Platform {
  Script next;
  std::vector<std::shared_ptr<TrackLog>> made;
  // Borrowed pointers: the player owns the tracks, and an entry dangles once its track is
  // destroyed. Use made for anything read after that.
  std::vector<ScriptedTrack*> live;
  int attempts = 0;

  AndroidSoundPlayer::TrackMaker Maker() {
    return [this](int bytes) -> std::unique_ptr<ClipTrack> {
      // Counted before the scripted failures, so attempts includes the tries that gave no track,
      // while made does not.
      ++attempts;
      if (next.makeThrows) throw std::invalid_argument("no such format");
      if (next.makeNothing) return nullptr;
      made.push_back(std::make_shared<TrackLog>());
      auto track = std::make_unique<ScriptedTrack>(next, made.back(), bytes);
      live.push_back(track.get());
      return track;
    };
  }
};

// The same ten samples for every clip: a full write returns 10 and the track needs 20 bytes.
std::vector<std::int16_t> TenSamples(SalonClip) { return std::vector<std::int16_t>(10, 100); }

}  // namespace

}  // namespace brennix::app::media

// Lets a Script travel through a QTest data column. The macro has to stand outside any namespace,
// after the type is complete and before QFETCH uses it, which is why the namespace is closed and
// opened again around it.
Q_DECLARE_METATYPE(brennix::app::media::Script)

namespace brennix::app::media {

class AndroidSoundPlayerTests : public QObject {
  Q_OBJECT
 private slots:
  void EachClipIsPreparedOnceAndRestartedOnReplay() {
    Platform platform;
    AndroidSoundPlayer player(platform.Maker(), &TenSamples);
    player.Play(SalonClip::Move);
    QCOMPARE(platform.made.size(), std::size_t(1));
    QCOMPARE(platform.made[0]->bufferBytes, 20);  // two bytes per sample
    QCOMPARE(platform.made[0]->calls, (QStringList{"write", "reload", "play"}));
    player.Play(SalonClip::Move);  // still playing: stopped and rewound first
    QCOMPARE(platform.made[0]->calls, (QStringList{"write", "reload", "play", "stop", "reload", "play"}));
    player.Play(SalonClip::Confirm);  // its own track, sounding alongside
    QCOMPARE(platform.made.size(), std::size_t(2));
    QCOMPARE(player.PreparedCount(), std::size_t(2));
    // Starting a second clip must not cost the first one its track.
    QVERIFY(!platform.made[0]->calls.contains("release"));

    player.ReleaseAll();
    QCOMPARE(player.PreparedCount(), std::size_t(0));
    QVERIFY(platform.made[0]->released && platform.made[1]->released);
    player.Play(SalonClip::Move);  // usable again: a new track
    QCOMPARE(platform.made.size(), std::size_t(3));
  }

  void ATrackThatCannotBePreparedIsReleasedAndTriedAgain_data() {
    QTest::addColumn<Script>("script");
    // Whether a track exists by the time the step fails; only then is there something to release.
    QTest::addColumn<bool>("madeOne");
    Script s;
    s.makeNothing = true;
    QTest::newRow("the platform makes nothing") << s << false;
    // Back to the defaults, so that each row fails only in the way it names.
    s = {};
    s.makeThrows = true;
    QTest::newRow("the platform refuses the format") << s << false;
    s = {};
    s.stateAfterMaking = Track::StateUninitialized;
    QTest::newRow("made but not set up") << s << true;
    s = {};
    // Four of the ten samples: not an error code, yet the clip would be cut off.
    s.writeResult = 4;
    QTest::newRow("short write") << s << true;
    s = {};
    s.writeResult = Track::ErrorDeadObject;
    QTest::newRow("write error") << s << true;
    s = {};
    s.writeThrows = true;
    QTest::newRow("write throws") << s << true;
    s = {};
    // The write reports all ten samples, so only the state shows that the track is not ready.
    s.stateAfterWrite = Track::StateNoStaticData;
    QTest::newRow("written but still without data") << s << true;
    s = {};
    s.reloadResult = Track::ErrorInvalidOperation;
    QTest::newRow("rewind fails") << s << true;
    s = {};
    s.playThrows = true;
    QTest::newRow("play throws") << s << true;
    s = {};
    s.playThrows = true;
    // The second throw comes while the first failure is being cleaned up; it must neither leave
    // Play nor leave the track counted as prepared.
    s.releaseThrows = true;
    QTest::newRow("play and release throw") << s << true;
  }
  void ATrackThatCannotBePreparedIsReleasedAndTriedAgain() {
    QFETCH(Script, script);
    QFETCH(bool, madeOne);
    Platform platform;
    platform.next = script;
    AndroidSoundPlayer player(platform.Maker(), &TenSamples);
    player.Play(SalonClip::Open);  // never throws
    QCOMPARE(player.PreparedCount(), std::size_t(0));
    QCOMPARE(platform.made.size(), std::size_t(madeOne ? 1 : 0));
    if (madeOne) QVERIFY(platform.made[0]->released);

    platform.next = {};  // the platform recovers: the next play builds and sounds
    player.Play(SalonClip::Open);
    // One failed try and one good one. A clip remembered as broken would leave this at 1.
    QCOMPARE(platform.attempts, 2);
    QCOMPARE(player.PreparedCount(), std::size_t(1));
    QCOMPARE(platform.made.back()->calls.back(), QString("play"));
  }

  void ATrackLostLaterIsBuiltAgain() {
    Platform platform;
    AndroidSoundPlayer player(platform.Maker(), &TenSamples);
    player.Play(SalonClip::Back);
    // The pointer is still good here, because the player keeps the track until the next Play finds
    // it lost.
    platform.live[0]->Lose();
    player.Play(SalonClip::Back);
    QVERIFY(platform.made[0]->released);
    QCOMPARE(platform.made.size(), std::size_t(2));
    // The new track goes through the whole preparation, write included, and not just the rewind of
    // a replay.
    QCOMPARE(platform.made[1]->calls, (QStringList{"write", "reload", "play"}));
  }

  void NoSamplesMeansNothingToPlay() {
    Platform platform;
    // Neither an empty clip nor a missing sample source may get as far as asking the platform for
    // a track, so attempts stays at 0 for both players.
    AndroidSoundPlayer player(platform.Maker(), [](SalonClip) { return std::vector<std::int16_t>{}; });
    player.Play(SalonClip::Move);
    AndroidSoundPlayer noSource(platform.Maker(), nullptr);
    noSource.Play(SalonClip::Move);
    QCOMPARE(platform.attempts, 0);
    QCOMPARE(player.PreparedCount(), std::size_t(0));
  }

  void OneFailedReleaseDoesNotKeepTheOthers() {
    Platform platform;
    AndroidSoundPlayer player(platform.Maker(), &TenSamples);
    // Only Move's track gets the failing release; Close's track is made from the defaults set
    // again below.
    platform.next.releaseThrows = true;
    player.Play(SalonClip::Move);
    platform.next = {};
    player.Play(SalonClip::Close);
    player.ReleaseAll();
    QCOMPARE(player.PreparedCount(), std::size_t(0));
    QVERIFY(platform.made[0]->released && platform.made[1]->released);
  }

  void ThePlatformTrackPlaysTheGeneratedClips() {
    // The real static track on the process's audio device (the clocked null
    // device where no sound server runs).
    AndroidSoundPlayer player;
    for (SalonClip clip : zaziv::SalonSounds::AllClips()) player.Play(clip);
    // A replay of a track that is already prepared, so the count still equals the number of clips.
    player.Play(SalonClip::Move);
    QCOMPARE(player.PreparedCount(), zaziv::SalonSounds::AllClips().size());
    player.ReleaseAll();
    QCOMPARE(player.PreparedCount(), std::size_t(0));
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::AndroidSoundPlayerTests)
#include "AndroidSoundPlayerTests.moc"
