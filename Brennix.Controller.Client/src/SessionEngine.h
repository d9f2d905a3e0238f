#pragma once
// The working part of SessionClient: its network thread (lookup, connection,
// handshake, receive and send loop) and its media thread (one video decoder fed
// from one thread), and the state both write and the UI reads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "brennix/client/ClientAsync.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/LogThrottle.h"
#include "brennix/client/MediaDelay.h"
#include "brennix/client/RateBucket.h"
#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionClient.h"
#include "brennix/client/SessionWire.h"
#include "brennix/core/AudioPlaybackBuffer.h"
#include "brennix/media/IVideoDecoder.h"

namespace brennix::client::kex {
class Handshake;
}  // namespace brennix::client::kex

namespace brennix::client {

// Everything the UI reads, guarded by one mutex and copied out whole.
struct SessionState {
  std::int32_t connectionState = SessionClient::StateCreated;
  bool detailAvailable = false;
  std::int32_t detailNumber = 0;
  bool closeSentByHost = false;  // the reason came in a Close from the host
  core::HostMode hostMode;
  core::HostMode initialMode;
  bool initialModeSet = false;
  QString optionCode;
  bool optionCodeSet = false;
  protocol::CapabilitySet capabilities;
  QStringList capabilityKeys;
  QStringList hostOptionCodes;
  std::optional<QString> linkInfo;
  std::optional<HostStateInfo> hostState;
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  QList<HostDisplayItem> displays;
  std::optional<HostDisplayItem> selectedDisplay;
  std::uint16_t featureFlags = 0;
  std::uint16_t numericOption = 0;
  bool numericOptionSet = false;
  bool switchOption = false;
  bool switchOptionSet = false;
  LinkStats linkStats;
  LinkExtra linkExtra;
  bool linkFlag = false;
  bool connectionOption = false;
  std::uint8_t refreshRate = 0;
};

class SessionEngine : public ClientTimeoutOwner {
 public:
  SessionEngine(SessionClient& client, QString address, QString code, QByteArray secretUtf8, QString deviceName,
                std::optional<QString> hostValue, const Clock& clock);
  ~SessionEngine() override;

  void Start();
  // Joins every thread and releases decoders and audio; idempotent, and a second
  // caller waits until the first has finished.
  void Shutdown();
  // Sends the orderly close (or stops a session not yet set up).
  void BeginDisconnect();
  // Waits until the network thread has ended, at most `limitMs` of real time: it bounds
  // the caller's wait, whatever clock the session runs on.
  void WaitEnded(std::int64_t limitMs);

  template <class F>
  auto Read(F f) const {
    std::lock_guard lock(stateMutex_);
    return f(state_);
  }
  // Applies a configuration change; `message` goes to the host when the session
  // is live (or once it is, when the set-up has already been sent).
  void Configure(const std::function<void(SessionState&)>& change, std::optional<wire::Message> message);
  // Input: sent only while the session is live.
  void SendInput(const wire::Message& message);
  void NotifySurfaceChanged() { surfaceChanged_.store(true, std::memory_order_release); }
  void SetPictureSize(std::int32_t width, std::int32_t height) {
    pictureSize_.store(width > 0 && height > 0 ? (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) |
                                                     static_cast<std::uint32_t>(height)
                                               : 0,
                       std::memory_order_relaxed);
  }

  // Diagnostics for the benchmark: called on the media thread right after each Feed.
  static std::function<void(std::uint32_t frameNumber, std::uint64_t captureUs, std::uint64_t receivedUs,
                            std::uint64_t feedUs)>&
  FeedObserver();

 private:
  struct MediaItem {
    bool isFormat = false;
    std::string codec;
    std::int32_t width = 0, height = 0;  // a format's announced size
    wire::VideoFrame frame;
    std::uint64_t receivedUs = 0;
  };

  struct ClearFrame {
    wire::Message message;
    QByteArray bytes;  // exactly as received, for the transcript
  };

  // SessionEngine.cpp: threads, states, the socket loop.
  void RunNetwork();
  void LiveLoop();
  bool PumpOnce(int timeoutMs);
  // Queues one clear frame to be sealed and sent; false when the backlog is full.
  bool QueueFrame(const QByteArray& frame);
  // Network thread: writes bytes as they are (the handshake's clear frames).
  void WriteClear(const QByteArray& frame);
  // Network thread: seals a last frame and pushes it out without waiting.
  void SendFinal(const wire::Close& close);
  void SealQueued();
  void FlushClose();
  std::size_t Unwritten() const;
  // `sentByHost`: the reason is the host's own, from a Close it sent.
  void End(wire::CloseReason reason, const QString& text, bool raiseClosed, bool sentByHost = false);
  // SessionEngineConnect.cpp: the endpoint lookup and the TCP connection.
  bool ResolveThroughServer(std::string& host, std::uint16_t& port);
  bool ConnectTcp(const std::string& host, std::uint16_t port);
  // SessionEngineHandshake.cpp: the key exchange and the set-up.
  bool Handshake();
  // Each false: the session ended (the host closed or said nothing in time).
  bool AcceptHostHello(kex::Handshake& exchange, std::int64_t deadlineMs);
  bool ConfirmWithHost(kex::Handshake& exchange, std::int64_t deadlineMs);
  bool SetUpSession(std::int64_t deadlineMs);
  // One poll turn unless the deadline passed or the client stops.
  bool PumpBefore(std::int64_t deadlineMs);
  std::optional<ClearFrame> ReadClear(std::int64_t deadlineMs);
  std::optional<wire::Message> ReadSealed(std::int64_t deadlineMs);
  wire::Message OpenNext(std::span<const std::uint8_t> sealed);
  void EndOnClearClose(const wire::Close& close);
  bool EndIfNothing(bool got);
  wire::Setup MakeSetup();
  // SessionEngineDispatch.cpp: what the host's frames do, and the media thread.
  // The media thread's own state: the decoder for the announced format and the
  // picture it last handed over.
  struct VideoDecoding {
    explicit VideoDecoding(const Clock& clock) : feedErrors(5'000, clock) {}
    std::unique_ptr<media::IVideoDecoder> decoder;
    std::shared_ptr<VideoBitmap> bitmap;
    bool samples = true;  // the decoder can sample to the shown size
    std::string codec;
    std::int32_t width = 0, height = 0;  // as announced
    LogThrottle feedErrors;
  };
  void RunMedia();
  // Waits for the next item; false when the thread is to stop. `needKey`: only a
  // key frame may be decoded next.
  bool NextMediaItem(MediaItem& item, bool& needKey);
  void MakeDecoder(VideoDecoding& video);
  void DisposeDecoder(VideoDecoding& video);
  // The surface changed under the decoder: a new one, from the next key frame.
  void RestartOnNewSurface(VideoDecoding& video, bool& needKey);
  // False for a frame dropped while a key frame is awaited.
  bool PassesKeyGate(const MediaItem& item, bool needKey);
  // True when the decoder has a new picture.
  bool FeedDecoder(VideoDecoding& video, const MediaItem& item);
  // The conversion step: the new picture, of the announced size only, to the
  // application (on its surface, or copied at the size it shows pictures at).
  void HandPicture(VideoDecoding& video);
  std::shared_ptr<VideoBitmap> CopyPicture(media::IVideoDecoder& decoder, std::int32_t width, std::int32_t height,
                                           std::shared_ptr<VideoBitmap>& bitmap, bool& samples);
  void Dispatch(wire::Message message);
  void OnVideoFormat(const wire::VideoFormat& format);
  void OnVideoFrame(wire::VideoFrame& frame);
  // Throws when the frame's own picture size is not the one its format announced.
  void CheckDeclaredSize(const wire::VideoFrame& frame) const;
  // True when the queue was full: what waited was dropped and a key frame is due.
  bool QueueVideoFrame(wire::VideoFrame&& frame);
  void OnAudioPacket(const wire::AudioPacket& packet);
  void StartPlaybackWhenBuffered();
  void OnHostState(const wire::HostState& state);
  void OnDisplays(const wire::Displays& displays);
  void OnPong(const wire::Pong& pong);
  void OnClose(const wire::Close& close);
  void SetState(std::int32_t state);
  void Status(const QString& text, std::int32_t level);
  void ApplyFeatures(const wire::Features& features);
  void StartAudio();
  void StopAudio();
  void CheckRates(std::uint8_t type);
  // True when the frame is history and was dropped (the stream then catches up).
  bool DropIfStale(const wire::VideoFrame& frame);
  // Shows state 7 while the link is stalled or poor, and the live state again after.
  void RefreshLinkState(std::int64_t nowMs);
  // How long the oldest unanswered ping has waited (0: none waits). The host owes an
  // answer from the moment the ping went out, not from its last answer.
  std::int64_t UnansweredForMs(std::int64_t nowMs) const;
  void Tick();
  void WakeNetwork();
  // The session's time: every limit, throttle and stamp reads the injected clock.
  std::int64_t NowMs() const { return OwnerClock().NowMs(); }
  std::uint64_t NowUs() const { return static_cast<std::uint64_t>(OwnerClock().NowUs()); }

  SessionClient& client_;
  const QString address_;
  const QString code_;
  QByteArray secret_;
  const QString deviceName_;
  const std::optional<QString> hostValue_;

  mutable std::mutex stateMutex_;
  SessionState state_;

  std::thread network_;
  std::thread media_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> live_{false};
  std::atomic<bool> setupSent_{false};
  // Set once the user disconnects: the link state then stays, and the end is a normal one.
  std::atomic<bool> disconnecting_{false};
  int socket_ = -1;
  int wake_ = -1;

  std::mutex sendMutex_;
  std::deque<QByteArray> outgoing_;  // clear frames waiting to be sealed (network thread drains)
  std::size_t outgoingBytes_ = 0;
  std::vector<QByteArray> deferred_;  // configuration waiting for the session to be live
  QByteArray writing_;                // sealed bytes not yet written; network thread only
  qsizetype writeOffset_ = 0;
  std::atomic<std::size_t> writingBytes_{0};
  std::unique_ptr<wire::FrameSealer> sealer_;  // network thread only
  std::unique_ptr<wire::FrameOpener> opener_;  // made by the handshake, used by OpenNext: network thread only
  std::int64_t backlogFullSinceMs_ = 0;        // network thread only, as are the two below
  std::uint64_t writtenBytes_ = 0;             // bytes the socket took, in all
  std::uint64_t writtenAtFullBytes_ = 0;

  // Network thread only: the socket's bytes go in and frames come out on that thread;
  // the codecs are chosen by the handshake and the host's format messages there. The
  // media thread hears of a codec only through a format item on mediaQueue_.
  wire::FrameReader reader_;
  std::vector<std::string> offeredCodecs_;
  std::optional<std::string> streamCodec_;
  std::int32_t streamKind_ = 0;
  std::int32_t streamWidth_ = 0, streamHeight_ = 0;  // as announced; network thread only
  std::atomic<bool> pictureMismatch_{false};         // the media thread's decoder saw another size

  // The network thread queues, the media thread takes; all three under mediaMutex_
  // (Shutdown sets mediaStop_ after the network thread has been joined).
  std::mutex mediaMutex_;
  std::condition_variable mediaWake_;
  std::deque<MediaItem> mediaQueue_;
  bool mediaStop_ = false;
  bool waitForKey_ = true;
  std::atomic<bool> surfaceChanged_{false};
  // The size the application shows memory pictures at (width << 32 | height; 0:
  // the stream's own); written on the UI thread, read by the media thread.
  std::atomic<std::uint64_t> pictureSize_{0};
  std::atomic<std::int64_t> droppedFrames_{0};

  // Made and fed on the network thread (host audio is decoded where it arrives);
  // released by Shutdown only after the network and media threads are joined, so no
  // lock. The output's own playback thread reads the buffer, which locks itself.
  std::unique_ptr<IAudioDecoder> audioDecoder_;
  std::unique_ptr<IAudioOutput> audioOutput_;
  std::shared_ptr<core::AudioPlaybackBuffer> audioBuffer_;
  int audioPacketsBeforeStart_ = 0;
  bool audioStarted_ = false;
  bool audioFailed_ = false;
  LogThrottle audioErrors_;  // network thread

  // Network-thread bookkeeping.
  std::int64_t nextPingMs_ = 0;
  std::int64_t nextTickMs_ = 0;
  bool bucketsReady_ = false;
  RateBucket videoBucket_, audioBucket_, otherBucket_;
  MediaDelay videoDelay_, audioDelay_;
  bool videoBehind_ = false;
  std::int64_t keyFrameAskedMs_ = 0;
  // Pings the host has not answered yet: stamp sent and the session time it went out.
  // A Pong answers its ping and every earlier one (the stream is ordered).
  struct PingSent {
    std::uint64_t stampUs;
    std::int64_t sentMs;
  };
  std::deque<PingSent> pingsOut_;
  std::int64_t bytesThisTick_ = 0;
  int framesThisTick_ = 0;
  std::int64_t smoothedRttUs_ = -1;
  bool stalled_ = false;
  bool sawVideo_ = false;

  std::mutex endMutex_;
  std::condition_variable endWake_;
  bool threadDone_ = false;
  std::mutex shutdownMutex_;
  bool shutdown_ = false;
  std::mutex startMutex_;  // Start against the calls that stop a session before it started
  bool started_ = false;
};

}  // namespace brennix::client
