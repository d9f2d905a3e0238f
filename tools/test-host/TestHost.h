#pragma once
// One host of the session protocol on a loopback port: runs the key exchange with
// every connection (several may be in the handshake at once, each with its own
// deadline), charges every guess against the code and its source, serves one live session at
// a time (test pattern, tone, answers to requests) and writes every input it
// receives as one JSON line on stdout.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "GuessBudget.h"
#include "VideoSource.h"
#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionKeyExchange.h"
#include "brennix/client/SessionWire.h"

struct OpusEncoder;
struct OpusDecoder;

namespace testhost {

struct Options {
  std::uint16_t port = 26997;
  std::string code = "123456789";
  std::string name = "Test host";
  std::string secret;
  std::string hostValue = "host-value-1";
  int width = 1280;
  int height = 720;
  int fps = 30;
  int displays = 2;
  // The host's own numeric option, kept by a set-up that does not set one.
  std::uint16_t numericOption = 0;
  std::vector<std::string> codecs{"hevc", "h264"};
  bool audio = true;
  bool video = true;
  bool refuseSecret = false;
  bool logFrames = false;
  // One "mic" line per microphone packet; else one "mic_summary" line a second.
  bool micPacketLines = false;
  // Guessing and holding the port.
  int handshakeLimitMs = 10'000;
  int confirmLimitMs = 3'000;  // for the client's tag after ours: one unresolved guess blocks its code
  GuessLimits guesses;
  std::size_t sendBacklogBytes = 8 * 1024 * 1024;
  // A live session whose client sent nothing for this long is ended (reason 5).
  int inactivityLimitMs = 10'000;
  // Faults, each armed this many ms after the session's first picture went out (or
  // after the set-up without video); -1: never.
  int closeAfterMs = -1;
  int stallAfterMs = -1;
  int dropAfterMs = -1;
  int malformedAfterMs = -1;
  std::string malformedKind = "unknown-type";
  int stopReadingAfterMs = -1;
  int readSliceAfterMs = -1;  // reads one slice more after it stopped reading
  int trickleAfterMs = -1;
  // The salon switched on and off at these times (ms into the live session).
  std::vector<std::pair<int, bool>> salonScript;
  std::string serverUrl;
  std::string hostToken;
};

class TestHost : public QObject {
  Q_OBJECT
 public:
  explicit TestHost(Options options);
  ~TestHost() override;
  // Listens; returns the port, 0 on failure.
  std::uint16_t Listen();

 private:
  enum class Phase { Hello, Waiting, Confirm, Setup, Live, Closing };
  // One connection, from accept to close.
  struct Peer {
    QTcpSocket* socket = nullptr;
    brennix::client::wire::FrameReader reader;
    Phase phase = Phase::Hello;
    std::optional<brennix::client::kex::Handshake> exchange;
    std::unique_ptr<brennix::client::wire::FrameSealer> sealer;
    std::unique_ptr<brennix::client::wire::FrameOpener> opener;
    std::string source;                                       // the client's address, which its guesses are charged to
    std::int64_t deadlineMs = 0;                              // the end of its handshake
    std::optional<brennix::client::wire::ClientHello> hello;  // while it waits for its answer
    QByteArray helloBytes;
    bool guessPending = false;  // a host tag went out, no valid client tag yet
    int penaltyMs = 0;          // what its guess cost its source
    bool delayReported = false;
    bool proved = false;      // its client tag was valid
    qint64 ignoredBytes = 0;  // read while nothing may come
    bool reading = true;
    qint64 sliceLeft = 0;  // what it still reads while not reading
  };

  // TestHost.cpp: connections and the handshake.
  void OnNewConnection();
  void OnReadable(Peer& peer);
  void OnDisconnected(QTcpSocket* socket);
  void ReadFrames(Peer& peer);
  void HandleClear(Peer& peer, const brennix::client::wire::FrameReader::Frame& frame);
  void AnswerHello(Peer& peer, const brennix::client::wire::ClientHello& hello, const QByteArray& helloBytes);
  void Dispatch();
  void SendGuess(Peer& peer);
  void ResolveGuess(Peer& peer, bool proved);
  void Throttle(Peer& peer, std::int64_t retryAtMs, std::int64_t nowMs);
  void HandleClientConfirm(Peer& peer, const brennix::client::wire::ClientConfirm& confirm, const QByteArray& bytes);
  void HandleSetup(Peer& peer, const brennix::client::wire::Setup& setup);
  void AnswerProbe(Peer& peer, const QByteArray& request);
  void SendClear(Peer& peer, const brennix::client::wire::Message& message);
  void SendSealed(Peer& peer, const QByteArray& clearFrame);
  void ClosePeer(Peer& peer, brennix::client::wire::CloseReason reason, const std::string& text);

  // TestHostSession.cpp: the live session.
  void Handle(const brennix::client::wire::Message& message);
  void StartStreaming();
  void StopStreaming();
  void SendFeatures();
  void SendHostState();
  void SendDisplays();
  void SendAudio();
  void Send(const brennix::client::wire::Message& message);
  void CloseSession(brennix::client::wire::CloseReason reason, const std::string& text);
  void OnGamepad(const brennix::client::wire::Gamepad& gamepad);
  void OnMicrophonePacket(const brennix::client::wire::MicrophonePacket& packet);
  void EmitMicSummary();
  void OnHostModeRequest(const brennix::client::wire::RequestHostMode& request);
  void OnSelectDisplay(const brennix::client::wire::SelectDisplay& selection);
  void OnClientClose(const brennix::client::wire::Close& close);
  void ArmFaults();
  // Frames that are sealed properly but wrong inside, and a few that are wrong on the wire.
  void SendMalformed(const std::string& kind);
  // One byte at a time of a frame that never completes.
  void StartTrickle();
  void OnEncodedFrame(EncodedFrame frame);
  void ApplySize(int width, int height, int fps);
  // The codec an option code asks for when this host and the client both have it,
  // else the first of the client's that this host encodes; empty: none.
  std::string ChooseCodec(const std::string& optionCode) const;
  // The option code the host state reports: a code that names a codec reports the
  // one encoded, any other ("auto") as asked.
  std::string ReportedOptionCode(const std::string& asked) const;
  // Encodes `codec` from the next key frame on, announced by a fresh VideoFormat.
  void SwitchCodec(const std::string& codec);
  void CheckClientSilence();

  Options options_;
  GuessBudget budget_;
  QTcpServer server_;
  std::map<QTcpSocket*, std::unique_ptr<Peer>> peers_;
  std::deque<QTcpSocket*> waiting_;   // hellos to answer, in the order they came
  QTcpSocket* unresolved_ = nullptr;  // the one guess whose client tag is still due
  QTimer dispatchTimer_;
  Peer* live_ = nullptr;
  bool silent_ = false;
  std::string codec_;
  std::vector<std::string> clientCodecs_;  // what the live client decodes, preferred first
  int width_ = 0, height_ = 0, fps_ = 30;
  bool formatSent_ = false;
  bool faultsArmed_ = false;
  bool videoNeedsKey_ = false;
  std::int64_t videoDropped_ = 0;
  std::uint32_t selectedDisplay_ = 1;
  std::string optionCode_ = "auto";
  std::uint16_t numericOption_ = 0;
  bool switchOn_ = false;
  bool salonActive_ = false;
  brennix::client::wire::HostModeWire hostMode_;
  std::unique_ptr<VideoSource> video_;
  QTimer audioTimer_;
  // Microphone packets since the last summary: count, decoded samples per channel, sum of squares.
  QTimer micSummaryTimer_;
  int micPackets_ = 0;
  std::int64_t micSamples_ = 0;
  double micSquares_ = 0;
  QTimer pingTimer_;
  QTimer silenceTimer_;
  std::int64_t lastHeardMs_ = 0;  // the live client's last frame
  std::vector<QTimer*> faultTimers_;
  OpusEncoder* opusEncoder_ = nullptr;
  OpusDecoder* opusDecoder_ = nullptr;
  std::uint32_t audioSequence_ = 0;
  double tonePhase_ = 0;
};

void Emit(const QJsonObject& object);
QJsonObject Event(const char* name);

}  // namespace testhost
