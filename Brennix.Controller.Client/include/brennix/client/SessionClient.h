#pragma once
// One remote session with one host. The constructor returns at once and the
// session starts by itself on the client's own threads; the members are read from
// the UI thread while those threads write them; events are raised on the client's
// threads and never after DisposeAsync has completed.
//
// Start rule: a client constructed inside a running event loop (the application's
// connect flow) starts its threads from that loop once the constructing call has
// returned to it, so every configuration call made before yielding
// (SetConnectionOption, SetInitialHostMode, SetDisplayRefreshRate, SetOptionCode,
// EntryValueReceived.Add) applies to the session, however long they take. A client
// constructed on a thread that runs no event loop (benchmarks, tests) starts at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "brennix/client/ClientEvent.h"
#include "brennix/client/SalonChannel.h"
#include "brennix/client/SessionTypes.h"
#include "brennix/core/ConnectionStateText.h"
#include "brennix/core/GamepadReport.h"
#include "brennix/core/HostMode.h"
#include "brennix/protocol/CapabilitySet.h"
#include "brennix/runtime/Async.h"
#include "brennix/runtime/Clock.h"

class QObject;

namespace brennix::client {

class SessionEngine;

class SessionClient {
 public:
  // Connection states (docs/protocol.md, "Connection states and reasons"); the
  // table with their texts is shared with the pages.
  static constexpr std::int32_t StateCreated = core::ConnectionStates::Created;
  static constexpr std::int32_t StateResolving = core::ConnectionStates::Resolving;
  static constexpr std::int32_t StateConnecting = core::ConnectionStates::Connecting;
  static constexpr std::int32_t StateAuthenticating = core::ConnectionStates::Authenticating;
  static constexpr std::int32_t StateWaitingForVideo = core::ConnectionStates::WaitingForVideo;
  static constexpr std::int32_t StateStreaming = core::ConnectionStates::Streaming;
  static constexpr std::int32_t StateDisconnecting = core::ConnectionStates::Disconnecting;
  static constexpr std::int32_t StateStalled = core::ConnectionStates::Stalled;
  static constexpr std::int32_t StateEnded = core::ConnectionStates::Ended;

  // address: the server's base address, or a host's direct address (port 26997, or
  // any port with the fragment "#direct"). The secret is copied; the holder may go.
  // `clock` is the session's time (limits, pings, throttles, stamps) and must outlive
  // the client; tests pass a manual one.
  SessionClient(const QString& address, const QString& code, const SecretHolder& secretHolder,
                const QString& deviceName, const std::optional<QString>& hostValue,
                const Clock& clock = Clock::Steady());
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // ---- members read by the application (UI thread) ----
  QString SessionCode() const;
  core::HostMode HostMode() const;
  QString ActiveOptionCode() const;
  protocol::CapabilitySet HostCapabilities() const;
  std::optional<QString> LinkInfo() const;
  std::optional<HostStateInfo> HostState() const;
  // Zero while no frame is in flight; the UI resets it with an exchange after
  // presenting (or dropping) the frame of VideoFrameReady.
  std::atomic<std::int32_t> FramePending{0};
  bool StateDetailAvailable() const;
  std::int32_t ConnectionState() const;
  std::int32_t HostScreenWidth() const;
  std::int32_t HostScreenHeight() const;
  std::optional<HostDisplayItem> SelectedHostDisplay() const;
  bool NumericOptionAdjustable() const;
  bool ExtendedHostModes() const;
  bool SwitchOptionAdjustable() const;
  bool HostAcceptsGamepad() const;
  bool HostAcceptsMicrophone() const;
  bool HostAcceptsText() const;
  client::LinkStats LinkStats() const;
  bool LinkFlag() const;
  client::LinkExtra LinkExtra() const;
  void SetConnectionOption(bool on);
  void SetDisplayRefreshRate(std::uint8_t hertz);
  std::uint8_t DisplayRefreshRate() const;

  // ---- events (raised on the client's threads) ----
  ClientEvent<std::int32_t> ConnectionStateChanged;
  ClientEvent<const StatusMessageArgs&> StatusMessage;
  ClientEvent<> Closed;
  ClientEvent<double, double> StreamStatisticsUpdated;
  ClientEvent<const client::VideoFrame&> VideoFrameReady;
  ClientEvent<const VideoFormatInfo&> VideoFormatChanged;
  ClientEvent<> LinkQualityChanged;
  ClientEvent<> FeaturesChanged;
  ClientEvent<> MicrophoneStateChanged;
  ClientEvent<> GamepadSupportChanged;
  ClientEvent<const QList<HostDisplayItem>&> HostDisplaysReceived;
  ClientEvent<const HostStateInfo&> HostStateChanged;
  ClientEvent<const QString&> EntryValueReceived;
  ClientEvent<const core::GamepadFeedback&> GamepadFeedbackReceived;

  // ---- configuration and options (UI thread; never block, never fail) ----
  void SetInitialHostMode(const core::HostMode& mode);
  bool SetOptionCode(const QString& code);
  QStringList OptionCodeSet() const;
  void RequestHostMode(const core::HostMode& mode);
  // The host's values in force (0 and false until it reports them). Until a setter
  // is called the set-up leaves the option to the host, so a host keeps its own.
  std::uint16_t NumericOption() const;
  void SetNumericOption(std::uint16_t value);
  bool SwitchOption() const;
  void SetSwitchOption(bool on);
  bool HostHasCapability(const QString& key) const;
  void SelectHostDisplay(const HostDisplayItem& display);
  void SelectHostDisplay(std::int32_t displayId);
  void InvokeHostAction();
  std::int32_t StateDetailNumber() const;
  // The close reason is the host's own (a Close it sent), not what this device,
  // the server or the link decided.
  bool CloseSentByHost() const;
  client::SalonChannel& SalonChannel();

  // ---- input (UI thread, fire and forget; dropped while no session is live) ----
  void SendMouseMove(std::int32_t x, std::int32_t y);
  void SendMouseButton(std::int32_t button, bool pressed);
  void SendMouseWheel(std::int32_t delta);
  void SendKey(std::int32_t keyCode, bool down);
  void SendText(const QString& text);
  void SendGamepadMessage(const core::GamepadMessage& message);
  // Any thread (the uplink's capture thread).
  void SendMicrophonePacket(const QByteArray& packet);

  void NotifyVideoSurfaceChanged();
  // The size memory pictures are shown at (UI thread, any time). The client then
  // hands pictures sampled down to it (nearest sample, each side no larger than
  // the stream's), converted on its own thread, so that the application shows
  // them without scaling; 0 by 0, the default, hands them at the stream's size.
  // A decoder that cannot sample keeps the stream's size.
  void SetVideoPictureSize(std::int32_t width, std::int32_t height);

  // ---- end ----
  // Sends the orderly close; completes when the host has closed or after 1 s.
  Task<void> DisconnectAsync();
  // Releases the connection, decoders, audio and every thread; bounded in time
  // whatever the peer does (a Close that DisconnectAsync queued still goes out first,
  // for at most 300 ms). Afterwards only SessionCode is read.
  Task<void> DisposeAsync();

  // Diagnostics (the session benchmark): called on the media thread right after each
  // packet is fed, with the host's capture time, the time the network thread received
  // the frame and the feed time (microseconds of the session's clock: CLOCK_MONOTONIC
  // unless another was injected). Set it before any
  // session starts.
  static void SetFeedObserver(std::function<void(std::uint32_t frameNumber, std::uint64_t captureUs,
                                                 std::uint64_t receivedUs, std::uint64_t feedUs)>
                                  observer);

  // ---- aliases used by the pages ----
  core::HostMode CurrentHostMode() const { return HostMode(); }
  QString CurrentOptionCode() const { return ActiveOptionCode(); }
  std::optional<HostStateInfo> LatestHostState() const { return HostState(); }
  bool HasCloseReason() const { return StateDetailAvailable(); }
  std::int32_t SelectedDisplayId() const;
  bool SupportsNumericOption() const { return NumericOptionAdjustable(); }
  bool SupportsExtendedHostModes() const { return ExtendedHostModes(); }
  bool SupportsSwitchOption() const { return SwitchOptionAdjustable(); }
  bool GamepadInputAllowed() const { return HostAcceptsGamepad(); }
  bool MicrophoneInputAllowed() const { return HostAcceptsMicrophone(); }
  std::uint8_t TextInputFlag() const { return HostAcceptsText() ? 1 : 0; }
  std::int32_t PointerAreaWidth() const { return HostScreenWidth(); }
  std::int32_t PointerAreaHeight() const { return HostScreenHeight(); }
  std::optional<QString> LinkLabel() const { return LinkInfo(); }

 private:
  friend class SessionEngine;
  std::shared_ptr<SessionEngine> engine_;
  std::unique_ptr<QObject> starter_;  // the context of a start queued on the constructing loop
  const QString code_;
  client::SalonChannel salon_;
  std::atomic<std::uint32_t> micSequence_{0};
};

}  // namespace brennix::client
