/*
 * Adapts a live SessionClient to the SessionLink interface through which the session's parts reach
 * the connection. Each call goes straight to the client: state is read anew, events are the
 * client's own objects, and commands and input pass on unchanged. The adapter keeps no state
 * besides its shared hold on the client, which MakeSessionLink guarantees is not null.
 */
#include "brennix/app/session/SessionLink.h"

#include "brennix/client/SessionClient.h"

namespace brennix::app::session {
namespace {

class SessionClientLink final : public SessionLink {
 public:
  explicit SessionClientLink(std::shared_ptr<client::SessionClient> client) : c_(std::move(client)) {}

  // The getters from here on cache nothing, so two reads in a row can differ if the client changes
  // in between. A caller that needs a consistent value should read it once and keep it.
  QString SessionCode() const override { return c_->SessionCode(); }
  std::int32_t ConnectionState() const override { return c_->ConnectionState(); }
  core::HostMode CurrentHostMode() const override { return c_->CurrentHostMode(); }
  QString CurrentOptionCode() const override { return c_->CurrentOptionCode(); }
  protocol::CapabilitySet HostCapabilities() const override { return c_->HostCapabilities(); }
  // An empty optional is passed on as it is, so the caller must handle the case of no host state.
  std::optional<client::HostStateInfo> LatestHostState() const override { return c_->LatestHostState(); }
  bool HasCloseReason() const override { return c_->HasCloseReason(); }
  std::int32_t StateDetailNumber() const override { return c_->StateDetailNumber(); }
  bool CloseSentByHost() const override { return c_->CloseSentByHost(); }
  std::int32_t SelectedDisplayId() const override { return c_->SelectedDisplayId(); }
  bool SupportsNumericOption() const override { return c_->SupportsNumericOption(); }
  bool SupportsExtendedHostModes() const override { return c_->SupportsExtendedHostModes(); }
  bool SupportsSwitchOption() const override { return c_->SupportsSwitchOption(); }
  bool GamepadInputAllowed() const override { return c_->GamepadInputAllowed(); }
  bool MicrophoneInputAllowed() const override { return c_->MicrophoneInputAllowed(); }
  std::uint8_t TextInputFlag() const override { return c_->TextInputFlag(); }
  std::uint8_t DisplayRefreshRate() const override { return c_->DisplayRefreshRate(); }
  std::uint16_t NumericOption() const override { return c_->NumericOption(); }
  bool SwitchOption() const override { return c_->SwitchOption(); }
  QStringList OptionCodeSet() const override { return c_->OptionCodeSet(); }
  bool HostHasCapability(const QString& key) const override { return c_->HostHasCapability(key); }
  std::optional<QString> LinkLabel() const override { return c_->LinkLabel(); }
  client::LinkStats LinkStats() const override { return c_->LinkStats(); }
  client::LinkExtra LinkExtra() const override { return c_->LinkExtra(); }
  bool LinkFlag() const override { return c_->LinkFlag(); }
  // Hands out the client's own counter, not a snapshot: a change made through this reference is
  // seen by the client at once. The reference must not be kept beyond the client's life.
  std::atomic<std::int32_t>& FramePending() override { return c_->FramePending; }
  // Returns a further shared owner, so whoever keeps the result keeps the client alive even after
  // this link is gone.
  std::shared_ptr<client::SessionClient> Client() const override { return c_; }

  // The events are returned by reference, so handlers are added to the client itself. A token must
  // be removed from the same event it came from, and dropping the link does not unsubscribe
  // anything. No thread switch is added here: a handler runs wherever the client raises the event,
  // and UI work has to be posted by the subscriber.
  client::ClientEvent<std::int32_t>& ConnectionStateChanged() override { return c_->ConnectionStateChanged; }
  client::ClientEvent<const client::StatusMessageArgs&>& StatusMessage() override { return c_->StatusMessage; }
  client::ClientEvent<>& Closed() override { return c_->Closed; }
  client::SalonChannel& SalonChannel() override { return c_->SalonChannel(); }
  client::ClientEvent<double, double>& StreamStatisticsUpdated() override { return c_->StreamStatisticsUpdated; }
  client::ClientEvent<const client::VideoFrame&>& VideoFrameReady() override { return c_->VideoFrameReady; }
  client::ClientEvent<const client::VideoFormatInfo&>& VideoFormatChanged() override { return c_->VideoFormatChanged; }
  client::ClientEvent<>& LinkQualityChanged() override { return c_->LinkQualityChanged; }
  client::ClientEvent<>& FeaturesChanged() override { return c_->FeaturesChanged; }
  client::ClientEvent<>& MicrophoneStateChanged() override { return c_->MicrophoneStateChanged; }
  client::ClientEvent<>& GamepadSupportChanged() override { return c_->GamepadSupportChanged; }
  client::ClientEvent<const QList<client::HostDisplayItem>&>& HostDisplaysReceived() override {
    return c_->HostDisplaysReceived;
  }
  client::ClientEvent<const client::HostStateInfo&>& HostStateChanged() override { return c_->HostStateChanged; }

  // The setters return nothing and the link keeps no copy of the value, so what took effect has to
  // be read back through the getters or learned from the events.
  void SetOptionCode(const QString& code) override { c_->SetOptionCode(code); }
  void SetNumericOption(std::uint16_t value) override { c_->SetNumericOption(value); }
  void SetSwitchOption(bool on) override { c_->SetSwitchOption(on); }
  void RequestHostMode(const core::HostMode& mode) override { c_->RequestHostMode(mode); }
  void SelectHostDisplay(std::int32_t displayId) override { c_->SelectHostDisplay(displayId); }
  void InvokeHostAction() override { c_->InvokeHostAction(); }
  void NotifyVideoSurfaceChanged() override { c_->NotifyVideoSurfaceChanged(); }
  void SetVideoPictureSize(std::int32_t width, std::int32_t height) override { c_->SetVideoPictureSize(width, height); }
  // Coordinates are not scaled or clamped here; the caller must already have mapped them onto the
  // remote picture.
  void SendMouseMove(std::int32_t x, std::int32_t y) override { c_->SendMouseMove(x, y); }
  // The link does not remember which buttons are down. The caller has to pair each press with a
  // release, which is why the pointer input keeps its own set of held buttons.
  void SendMouseButton(std::int32_t button, bool pressed) override { c_->SendMouseButton(button, pressed); }
  void SendMouseWheel(std::int32_t delta) override { c_->SendMouseWheel(delta); }
  void SendKey(std::int32_t keyCode, bool down) override { c_->SendKey(keyCode, down); }
  void SendText(const QString& text) override { c_->SendText(text); }
  void SendMicrophonePacket(const QByteArray& packet) override { c_->SendMicrophonePacket(packet); }
  // The client's task is handed back without being awaited, and the link imposes no order between
  // disconnecting and disposing; both are up to the caller.
  Task<void> DisconnectAsync() override { return c_->DisconnectAsync(); }
  Task<void> DisposeAsync() override { return c_->DisposeAsync(); }

 private:
  // Never null, because MakeSessionLink is the one place that creates this class and it turns a
  // null client away. The methods above rely on this and dereference it unchecked.
  std::shared_ptr<client::SessionClient> c_;
};

}  // namespace

std::shared_ptr<SessionLink> MakeSessionLink(std::shared_ptr<client::SessionClient> client) {
  // No client gives no link, so callers test the returned pointer once instead of guarding each
  // later call.
  if (!client) return nullptr;
  return std::make_shared<SessionClientLink>(std::move(client));
}

}  // namespace brennix::app::session
