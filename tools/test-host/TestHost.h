#pragma once
// One host of the session protocol on a loopback port: checks the secret, streams
// the test pattern and a tone, answers requests, and writes every input it receives
// as one JSON line on stdout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "VideoSource.h"
#include "brennix/client/SessionAuth.h"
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
  std::vector<std::string> codecs{"hevc", "h264"};
  bool audio = true;
  bool video = true;
  bool refuseSecret = false;
  bool logFrames = false;
  int closeAfterMs = -1;
  int stallAfterMs = -1;
  int dropAfterMs = -1;
  int malformedAfterMs = -1;
  std::string malformedKind = "unknown-type";
  // The salon switched on and off at these times (ms after the session went live).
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
  enum class Phase { Hello, Auth, Live, Closing };
  void OnNewConnection();
  void OnReadable();
  void OnDisconnected();
  void Handle(const brennix::client::wire::Message& message);
  void AnswerProbe(const QByteArray& request);
  void HandleHello(const brennix::client::wire::ClientHello& hello);
  void HandleAuth(const brennix::client::wire::ClientAuth& auth);
  void StartStreaming();
  void StopStreaming();
  void SendFeatures();
  void SendHostState();
  void SendDisplays();
  void SendAudio();
  void Send(const brennix::client::wire::Message& message);
  void SendRaw(const QByteArray& bytes);
  void CloseSession(brennix::client::wire::CloseReason reason, const std::string& text);
  void ArmFaults();
  void OnEncodedFrame(EncodedFrame frame);
  void ApplySize(int width, int height, int fps);

  Options options_;
  brennix::client::auth::Key key_{};
  QTcpServer server_;
  QTcpSocket* socket_ = nullptr;
  brennix::client::wire::FrameReader reader_;
  Phase phase_ = Phase::Hello;
  brennix::client::wire::Nonce clientNonce_{};
  brennix::client::wire::Nonce hostNonce_{};
  bool silent_ = false;
  std::string codec_;
  int width_ = 0, height_ = 0, fps_ = 30;
  bool formatSent_ = false;
  std::uint32_t selectedDisplay_ = 1;
  std::string optionCode_ = "auto";
  std::uint16_t numericOption_ = 0;
  bool switchOn_ = false;
  bool salonActive_ = false;
  brennix::client::wire::HostModeWire hostMode_;
  std::unique_ptr<VideoSource> video_;
  QTimer audioTimer_;
  QTimer pingTimer_;
  std::vector<QTimer*> faultTimers_;
  OpusEncoder* opusEncoder_ = nullptr;
  OpusDecoder* opusDecoder_ = nullptr;
  std::uint32_t audioSequence_ = 0;
  double tonePhase_ = 0;
};

}  // namespace testhost
