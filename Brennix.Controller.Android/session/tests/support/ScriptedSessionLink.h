/*
 * Stands in for a live session behind the SessionLink interface, with no network or client
 * underneath. Getters return the current value of a public field, while most commands only append
 * a line to a locked log, so a test sets fields, raises events and then reads the log. Nothing
 * links the two sides: changing a field raises no event, and a command does not alter the field
 * its getter reads. To script a state change, set the field first and then raise the matching
 * event, so that a handler which queries the link sees the new value.
 */
#pragma once
// A session the tests script: every member is a settable field, every event can be
// raised from any thread, and every call the page makes is recorded as one line.
#include <mutex>

#include <QPromise>
#include <QSize>
#include <QStringList>

#include "brennix/app/session/SessionLink.h"

namespace brennix::app::session::testing {

class ScriptedSessionLink final : public SessionLink {
 public:
  ScriptedSessionLink();

  // ---- script ----
  QString code = QStringLiteral("123456789");
  // Read afresh on each ConnectionState() call; a page already running learns of a change only
  // when the test also raises connectionStateChanged.
  std::int32_t state = 0;
  core::HostMode hostMode;
  QString optionCode = QStringLiteral("auto");
  protocol::CapabilitySet capabilities;
  // Empty means that no host state has arrived yet. Filling it does not raise hostStateChanged.
  std::optional<client::HostStateInfo> hostState;
  bool closeReason = false;
  std::int32_t detailNumber = 0;
  bool closeSentByHost = false;
  std::int32_t displayId = 0;
  bool numericSupported = true, extendedModes = false, switchSupported = true, gamepadAllowed = true,
       microphoneAllowed = false;
  std::uint8_t textInput = 1, refreshRate = 60;
  std::uint16_t numeric = 0;
  bool switchOn = true;
  QStringList optionCodes;
  QStringList hostCapabilityKeys;
  // Atomic because FramePending() hands out a reference to it, so the test and the code under test
  // work on the same counter, possibly from different threads.
  std::atomic<std::int32_t> pending{0};
  QSize pictureSize;  // the last size the page asked memory pictures at
  // Run inside SetOptionCode (an event the client raises while the page is built).
  std::function<void()> onSetOptionCode;
  // Set: DisposeAsync fails with this text; completes at once otherwise.
  QString disposeFailure;
  // Leaves the future of DisposeAsync unfinished, for tests of a disposal that hangs. A non-empty
  // disposeFailure takes precedence.
  bool disposeNever = false;

  // Every call as one line ("move 10 20", "button 0 1", "key 162 1", "text ab" ...).
  QStringList Calls() const;
  // Filters by the start of the line and keeps the order of the calls. The prefix "key 16" also
  // matches "key 162 1", so end it with a space to match a whole number.
  QStringList Calls(const QString& prefix) const;
  // Empties only the log; disposeCount and pictureSize keep their values.
  void ClearCalls();
  int disposeCount = 0;

  QString SessionCode() const override { return code; }
  std::int32_t ConnectionState() const override { return state; }
  core::HostMode CurrentHostMode() const override { return hostMode; }
  QString CurrentOptionCode() const override { return optionCode; }
  protocol::CapabilitySet HostCapabilities() const override { return capabilities; }
  std::optional<client::HostStateInfo> LatestHostState() const override { return hostState; }
  bool HasCloseReason() const override { return closeReason; }
  std::int32_t StateDetailNumber() const override { return detailNumber; }
  bool CloseSentByHost() const override { return closeSentByHost; }
  std::int32_t SelectedDisplayId() const override { return displayId; }
  bool SupportsNumericOption() const override { return numericSupported; }
  bool SupportsExtendedHostModes() const override { return extendedModes; }
  bool SupportsSwitchOption() const override { return switchSupported; }
  bool GamepadInputAllowed() const override { return gamepadAllowed; }
  bool MicrophoneInputAllowed() const override { return microphoneAllowed; }
  std::uint8_t TextInputFlag() const override { return textInput; }
  std::uint8_t DisplayRefreshRate() const override { return refreshRate; }
  std::uint16_t NumericOption() const override { return numeric; }
  bool SwitchOption() const override { return switchOn; }
  QStringList OptionCodeSet() const override { return optionCodes; }
  // An exact, case-sensitive match against the scripted keys; with the default empty list the
  // answer is false for any key.
  bool HostHasCapability(const QString& key) const override { return hostCapabilityKeys.contains(key); }
  // This label and the three link values below are fixed, so a test that needs others has to add
  // fields for them.
  std::optional<QString> LinkLabel() const override { return QStringLiteral("direct"); }
  client::LinkStats LinkStats() const override { return {}; }
  client::LinkExtra LinkExtra() const override { return {}; }
  bool LinkFlag() const override { return false; }
  // Returned by reference, so a store made through the interface is visible to the test in
  // pending.
  std::atomic<std::int32_t>& FramePending() override { return pending; }
  // There is no SessionClient behind this link, so code that takes this path has to accept null.
  std::shared_ptr<client::SessionClient> Client() const override { return nullptr; }

  // The events are public so that a test can raise them directly; the accessors below return these
  // same objects for the page to subscribe to.
  client::ClientEvent<std::int32_t> connectionStateChanged;
  client::ClientEvent<const client::StatusMessageArgs&> statusMessage;
  client::ClientEvent<> closed;
  client::ClientEvent<double, double> streamStatistics;
  client::ClientEvent<const client::VideoFrame&> videoFrameReady;
  client::ClientEvent<const client::VideoFormatInfo&> videoFormatChanged;
  client::ClientEvent<> linkQualityChanged, featuresChanged, microphoneStateChanged, gamepadSupportChanged;
  client::ClientEvent<const QList<client::HostDisplayItem>&> hostDisplaysReceived;
  client::ClientEvent<const client::HostStateInfo&> hostStateChanged;

  client::ClientEvent<std::int32_t>& ConnectionStateChanged() override { return connectionStateChanged; }
  client::ClientEvent<const client::StatusMessageArgs&>& StatusMessage() override { return statusMessage; }
  client::ClientEvent<>& Closed() override { return closed; }
  client::SalonChannel salon;
  client::SalonChannel& SalonChannel() override { return salon; }
  client::ClientEvent<double, double>& StreamStatisticsUpdated() override { return streamStatistics; }
  client::ClientEvent<const client::VideoFrame&>& VideoFrameReady() override { return videoFrameReady; }
  client::ClientEvent<const client::VideoFormatInfo&>& VideoFormatChanged() override { return videoFormatChanged; }
  client::ClientEvent<>& LinkQualityChanged() override { return linkQualityChanged; }
  client::ClientEvent<>& FeaturesChanged() override { return featuresChanged; }
  client::ClientEvent<>& MicrophoneStateChanged() override { return microphoneStateChanged; }
  client::ClientEvent<>& GamepadSupportChanged() override { return gamepadSupportChanged; }
  client::ClientEvent<const QList<client::HostDisplayItem>&>& HostDisplaysReceived() override {
    return hostDisplaysReceived;
  }
  client::ClientEvent<const client::HostStateInfo&>& HostStateChanged() override { return hostStateChanged; }

  void SetOptionCode(const QString& value) override;
  // Logged only: after SetNumericOption(5) the log holds "numeric 5", but NumericOption() still
  // returns the scripted value, 0 by default.
  void SetNumericOption(std::uint16_t value) override { Record(QStringLiteral("numeric %1").arg(value)); }
  // The bool is formatted as a number, giving "switch 1" or "switch 0".
  void SetSwitchOption(bool on) override { Record(QStringLiteral("switch %1").arg(on)); }
  void RequestHostMode(const core::HostMode& mode) override {
    Record(QStringLiteral("mode %1 %2").arg(mode.Name()).arg(mode.FrameRate()));
  }
  void SelectHostDisplay(std::int32_t id) override { Record(QStringLiteral("display %1").arg(id)); }
  void InvokeHostAction() override { Record(QStringLiteral("action")); }
  void NotifyVideoSurfaceChanged() override { Record(QStringLiteral("surface")); }
  // Not logged, unlike the calls around it. Only the latest size is kept, so a test reads
  // pictureSize instead of searching the log.
  void SetVideoPictureSize(std::int32_t width, std::int32_t height) override { pictureSize = QSize(width, height); }
  void SendMouseMove(std::int32_t x, std::int32_t y) override { Record(QStringLiteral("move %1 %2").arg(x).arg(y)); }
  void SendMouseButton(std::int32_t button, bool pressed) override {
    Record(QStringLiteral("button %1 %2").arg(button).arg(pressed ? 1 : 0));
  }
  void SendMouseWheel(std::int32_t delta) override { Record(QStringLiteral("wheel %1").arg(delta)); }
  void SendKey(std::int32_t key, bool down) override { Record(QStringLiteral("key %1 %2").arg(key).arg(down ? 1 : 0)); }
  void SendText(const QString& text) override { Record(QStringLiteral("text ") + text); }
  // Logs the packet's size, not its content: a 20-byte packet becomes "mic 20".
  void SendMicrophonePacket(const QByteArray& packet) override { Record(QStringLiteral("mic %1").arg(packet.size())); }
  Task<void> DisconnectAsync() override;
  Task<void> DisposeAsync() override;

 private:
  void Record(const QString& line);
  // Guards calls_ alone, and is mutable because the const Calls() has to lock it too.
  mutable std::mutex mutex_;
  QStringList calls_;
  // Keeps the promise of a disposal that never completes alive for as long as the link lives.
  std::shared_ptr<QPromise<void>> held_;
};

}  // namespace brennix::app::session::testing
