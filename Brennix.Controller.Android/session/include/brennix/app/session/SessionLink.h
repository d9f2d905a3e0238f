#pragma once
// What the session page uses of its session: the client's members, events and
// senders behind one interface, so that the page runs on a real SessionClient
// (MakeSessionLink) and tests script every state and event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "brennix/client/ClientEvent.h"
#include "brennix/client/SalonChannel.h"
#include "brennix/client/SessionTypes.h"
#include "brennix/core/HostMode.h"
#include "brennix/protocol/CapabilitySet.h"
#include "brennix/runtime/Async.h"

namespace brennix::client {
class SessionClient;
}

namespace brennix::app::session {

class SessionLink {
 public:
  virtual ~SessionLink() = default;

  // ---- members (UI thread) ----
  virtual QString SessionCode() const = 0;
  virtual std::int32_t ConnectionState() const = 0;
  virtual core::HostMode CurrentHostMode() const = 0;
  virtual QString CurrentOptionCode() const = 0;
  virtual protocol::CapabilitySet HostCapabilities() const = 0;
  virtual std::optional<client::HostStateInfo> LatestHostState() const = 0;
  virtual bool HasCloseReason() const = 0;
  virtual std::int32_t StateDetailNumber() const = 0;
  // The close reason came in a Close the host sent.
  virtual bool CloseSentByHost() const = 0;
  virtual std::int32_t SelectedDisplayId() const = 0;
  virtual bool SupportsNumericOption() const = 0;
  virtual bool SupportsExtendedHostModes() const = 0;
  virtual bool SupportsSwitchOption() const = 0;
  virtual bool GamepadInputAllowed() const = 0;
  virtual bool MicrophoneInputAllowed() const = 0;
  virtual std::uint8_t TextInputFlag() const = 0;
  virtual std::uint8_t DisplayRefreshRate() const = 0;
  virtual std::uint16_t NumericOption() const = 0;
  virtual bool SwitchOption() const = 0;
  virtual QStringList OptionCodeSet() const = 0;
  virtual bool HostHasCapability(const QString& key) const = 0;
  virtual std::optional<QString> LinkLabel() const = 0;
  virtual client::LinkStats LinkStats() const = 0;
  virtual client::LinkExtra LinkExtra() const = 0;
  virtual bool LinkFlag() const = 0;
  // Shared with the client's media thread: set while a frame is with the page.
  virtual std::atomic<std::int32_t>& FramePending() = 0;
  // The client itself for the parts that take it whole (the gamepad bridge); null
  // for a scripted session.
  virtual std::shared_ptr<client::SessionClient> Client() const = 0;
  // The session's salon channel (the same object on every call).
  virtual client::SalonChannel& SalonChannel() = 0;

  // ---- events (raised on the client's threads) ----
  virtual client::ClientEvent<std::int32_t>& ConnectionStateChanged() = 0;
  virtual client::ClientEvent<const client::StatusMessageArgs&>& StatusMessage() = 0;
  virtual client::ClientEvent<>& Closed() = 0;
  virtual client::ClientEvent<double, double>& StreamStatisticsUpdated() = 0;
  virtual client::ClientEvent<const client::VideoFrame&>& VideoFrameReady() = 0;
  virtual client::ClientEvent<const client::VideoFormatInfo&>& VideoFormatChanged() = 0;
  virtual client::ClientEvent<>& LinkQualityChanged() = 0;
  virtual client::ClientEvent<>& FeaturesChanged() = 0;
  virtual client::ClientEvent<>& MicrophoneStateChanged() = 0;
  virtual client::ClientEvent<>& GamepadSupportChanged() = 0;
  virtual client::ClientEvent<const QList<client::HostDisplayItem>&>& HostDisplaysReceived() = 0;
  virtual client::ClientEvent<const client::HostStateInfo&>& HostStateChanged() = 0;

  // ---- operations (UI thread; never block) ----
  virtual void SetOptionCode(const QString& code) = 0;
  virtual void SetNumericOption(std::uint16_t value) = 0;
  virtual void SetSwitchOption(bool on) = 0;
  virtual void RequestHostMode(const core::HostMode& mode) = 0;
  virtual void SelectHostDisplay(std::int32_t displayId) = 0;
  virtual void InvokeHostAction() = 0;
  virtual void NotifyVideoSurfaceChanged() = 0;
  // The size the CPU picture shows memory pictures at (0 by 0: the stream's own).
  virtual void SetVideoPictureSize(std::int32_t width, std::int32_t height) = 0;
  virtual void SendMouseMove(std::int32_t x, std::int32_t y) = 0;
  virtual void SendMouseButton(std::int32_t button, bool pressed) = 0;
  virtual void SendMouseWheel(std::int32_t delta) = 0;
  virtual void SendKey(std::int32_t keyCode, bool down) = 0;
  virtual void SendText(const QString& text) = 0;
  // Any thread (the uplink's capture thread).
  virtual void SendMicrophonePacket(const QByteArray& packet) = 0;
  virtual Task<void> DisconnectAsync() = 0;
  virtual Task<void> DisposeAsync() = 0;
};

// The link of a real client; it shares the client's ownership.
std::shared_ptr<SessionLink> MakeSessionLink(std::shared_ptr<client::SessionClient> client);

}  // namespace brennix::app::session
