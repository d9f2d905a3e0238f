/*
 * Puts a thin front on one SessionEngine, which runs the session's threads and holds its
 * SessionState. Getters return copies of state fields through Read. Option setters go through
 * Configure, which changes the state first and then, if given a message, queues it, holds it back
 * or leaves it to the set-up, depending on how far the session has come. Input goes through
 * SendInput, which drops it unless the session is live. The engine is shared, so a queued start or
 * an asynchronous wait can keep it alive after this client is gone.
 */
#include "brennix/client/SessionClient.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "SessionEngine.h"
#include "SessionEngineSupport.h"

namespace brennix::client {

SessionClient::SessionClient(const QString& address, const QString& code, const SecretHolder& secretHolder,
                             const QString& deviceName, const std::optional<QString>& hostValue, const Clock& clock)
    : code_(code) {
  // The engine gets a reference to this client and raises the client's events from its own
  // threads. The destructor must therefore call Shutdown, which joins those threads before the
  // members go.
  engine_ =
      std::make_shared<SessionEngine>(*this, address, code, secretHolder.Secret.toUtf8(), deviceName, hostValue, clock);
  // Built inside a running event loop (the application's connect flow), the session
  // starts when the constructing call has returned to that loop: the configuration
  // calls that follow the constructor then always reach the set-up. A thread that
  // runs no loop (benchmarks, tests, the fuzzer) has nothing to wait for: it starts
  // at once, and configures before it yields to the session's threads at its own risk.
  if (QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0) {
    // A queued call runs on the thread its context object lives on, so the starter is created
    // here, on the constructing thread.
    starter_ = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        starter_.get(), [engine = engine_] { engine->Start(); }, Qt::QueuedConnection);
  } else {
    engine_->Start();
  }
}

// The starter goes with the client: a start still queued then never runs.
SessionClient::~SessionClient() { engine_->Shutdown(); }

QString SessionClient::SessionCode() const { return code_; }
core::HostMode SessionClient::HostMode() const {
  return engine_->Read([](const SessionState& s) { return s.hostMode; });
}
// SetOptionCode writes this field itself, so a code can show here before the host has taken it.
QString SessionClient::ActiveOptionCode() const {
  return engine_->Read([](const SessionState& s) { return s.optionCode; });
}
protocol::CapabilitySet SessionClient::HostCapabilities() const {
  return engine_->Read([](const SessionState& s) { return s.capabilities; });
}
std::optional<QString> SessionClient::LinkInfo() const {
  return engine_->Read([](const SessionState& s) { return s.linkInfo; });
}
std::optional<HostStateInfo> SessionClient::HostState() const {
  return engine_->Read([](const SessionState& s) { return s.hostState; });
}
// End fills in the close details before it sets StateEnded, so whoever sees that state can read
// them. After a normal close this is false, although the number is set.
bool SessionClient::StateDetailAvailable() const {
  return engine_->Read([](const SessionState& s) { return s.detailAvailable; });
}
std::int32_t SessionClient::StateDetailNumber() const {
  return engine_->Read([](const SessionState& s) { return s.detailNumber; });
}
bool SessionClient::CloseSentByHost() const {
  return engine_->Read([](const SessionState& s) { return s.closeSentByHost; });
}
// StateEnded is final: SetState refuses to replace it.
std::int32_t SessionClient::ConnectionState() const {
  return engine_->Read([](const SessionState& s) { return s.connectionState; });
}
std::int32_t SessionClient::HostScreenWidth() const {
  return engine_->Read([](const SessionState& s) { return s.screenWidth; });
}
std::int32_t SessionClient::HostScreenHeight() const {
  return engine_->Read([](const SessionState& s) { return s.screenHeight; });
}
std::optional<HostDisplayItem> SessionClient::SelectedHostDisplay() const {
  return engine_->Read([](const SessionState& s) { return s.selectedDisplay; });
}
std::int32_t SessionClient::SelectedDisplayId() const {
  // 0 stands for no selection, and a display whose Id is 0 reads the same; SelectedHostDisplay
  // tells the two apart.
  return engine_->Read([](const SessionState& s) { return s.selectedDisplay ? s.selectedDisplay->Id : 0; });
}
namespace {
// Flags 6 (binary 110) with bit 2 give true, with bit 1 false.
bool Flag(const SessionState& s, std::uint16_t bit) { return (s.featureFlags & bit) != 0; }
}  // namespace
bool SessionClient::NumericOptionAdjustable() const {
  return engine_->Read([](const SessionState& s) { return Flag(s, wire::feature::NumericAdjustable); });
}
bool SessionClient::ExtendedHostModes() const {
  return engine_->Read([](const SessionState& s) { return Flag(s, wire::feature::ExtendedHostModes); });
}
bool SessionClient::SwitchOptionAdjustable() const {
  return engine_->Read([](const SessionState& s) { return Flag(s, wire::feature::SwitchAdjustable); });
}
bool SessionClient::HostAcceptsGamepad() const {
  return engine_->Read([](const SessionState& s) { return Flag(s, wire::feature::AcceptsGamepad); });
}
bool SessionClient::HostAcceptsMicrophone() const {
  return engine_->Read([](const SessionState& s) { return Flag(s, wire::feature::AcceptsMicrophone); });
}
bool SessionClient::HostAcceptsText() const {
  return engine_->Read([](const SessionState& s) { return Flag(s, wire::feature::AcceptsText); });
}
// The engine's Tick renews these figures about once a second, not on every call.
LinkStats SessionClient::LinkStats() const {
  return engine_->Read([](const SessionState& s) { return s.linkStats; });
}
bool SessionClient::LinkFlag() const {
  return engine_->Read([](const SessionState& s) { return s.linkFlag; });
}
LinkExtra SessionClient::LinkExtra() const {
  return engine_->Read([](const SessionState& s) { return s.linkExtra; });
}
std::uint8_t SessionClient::DisplayRefreshRate() const {
  return engine_->Read([](const SessionState& s) { return s.refreshRate; });
}
QStringList SessionClient::OptionCodeSet() const {
  return engine_->Read([](const SessionState& s) { return s.hostOptionCodes; });
}
std::uint16_t SessionClient::NumericOption() const {
  return engine_->Read([](const SessionState& s) { return s.numericOption; });
}
bool SessionClient::SwitchOption() const {
  return engine_->Read([](const SessionState& s) { return s.switchOption; });
}
bool SessionClient::HostHasCapability(const QString& key) const {
  return engine_->Read([&](const SessionState& s) { return s.capabilityKeys.contains(key); });
}
client::SalonChannel& SessionClient::SalonChannel() { return salon_; }

void SessionClient::SetConnectionOption(bool on) {
  // Without a message Configure changes only the local state; this call sends the host nothing.
  engine_->Configure([on](SessionState& s) { s.connectionOption = on; }, std::nullopt);
}
void SessionClient::SetDisplayRefreshRate(std::uint8_t hertz) {
  engine_->Configure([hertz](SessionState& s) { s.refreshRate = hertz; }, std::nullopt);
}
void SessionClient::SetInitialHostMode(const core::HostMode& mode) {
  engine_->Configure(
      [mode](SessionState& s) {
        s.initialMode = mode;
        // Set in the same locked change as the mode, so a reader holding the lock never sees the
        // mark without its value.
        s.initialModeSet = true;
      },
      std::nullopt);
}
// Before the set-up is sent, the stored code travels in it. Between the set-up and the live
// session the message is deferred, and after that it is queued at once.
bool SessionClient::SetOptionCode(const QString& code) {
  engine_->Configure(
      [code](SessionState& s) {
        s.optionCode = code;
        s.optionCodeSet = true;
      },
      wire::SetOptionCode{wire::TruncateUtf8(code.toStdString(), wire::ShortCodeBytes)});
  // Says that the request was accepted here, not that the host received or applied it.
  return true;
}
void SessionClient::RequestHostMode(const core::HostMode& mode) {
  // Asked before the set-up went out, it becomes the mode the set-up asks for.
  engine_->Configure(
      [mode](SessionState& s) {
        s.initialMode = mode;
        s.initialModeSet = true;
      },
      wire::RequestHostMode{ToWire(mode)});
}
void SessionClient::SetNumericOption(std::uint16_t value) {
  engine_->Configure(
      [value](SessionState& s) {
        s.numericOption = value;
        s.numericOptionSet = true;
      },
      wire::SetNumericOption{value});
}
void SessionClient::SetSwitchOption(bool on) {
  engine_->Configure(
      [on](SessionState& s) {
        s.switchOption = on;
        s.switchOptionSet = true;
      },
      wire::SetSwitchOption{on});
}
void SessionClient::SelectHostDisplay(const HostDisplayItem& display) { SelectHostDisplay(display.Id); }
void SessionClient::SelectHostDisplay(std::int32_t displayId) {
  // The cast below would turn -1 into 4294967295.
  if (displayId < 0) return;
  // The state is left alone, so the selection getters do not reflect this request by themselves.
  engine_->Configure([](SessionState&) {}, wire::SelectDisplay{static_cast<std::uint32_t>(displayId)});
}
void SessionClient::InvokeHostAction() { engine_->SendInput(wire::HostAction{}); }

void SessionClient::SendMouseMove(std::int32_t x, std::int32_t y) { engine_->SendInput(wire::MouseMove{x, y}); }
void SessionClient::SendMouseButton(std::int32_t button, bool pressed) {
  // Checked before the narrowing cast, which would turn 256 into button 0.
  if (button < 0 || button > 4) return;
  engine_->SendInput(wire::MouseButton{static_cast<std::uint8_t>(button), pressed});
}
void SessionClient::SendMouseWheel(std::int32_t delta) { engine_->SendInput(wire::MouseWheel{delta}); }
void SessionClient::SendKey(std::int32_t keyCode, bool down) {
  if (keyCode < 1 || keyCode > 254) return;
  engine_->SendInput(wire::Key{static_cast<std::uint32_t>(keyCode), down});
}
void SessionClient::SendText(const QString& text) {
  // Long text goes as several messages, each cut on a character boundary.
  const std::string utf8 = text.toStdString();
  // A view into utf8, which must stay unchanged until the loop ends.
  std::string_view rest = utf8;
  while (!rest.empty()) {
    std::string piece = wire::TruncateUtf8(rest, wire::TextBytes);
    // An empty piece would leave the rest as long as it was and the loop would never finish, so
    // what remains is dropped.
    if (piece.empty()) return;
    // Must come before the move below, after which the size of the piece can no longer be relied
    // on.
    rest.remove_prefix(piece.size());
    engine_->SendInput(wire::Text{std::move(piece)});
  }
}
void SessionClient::SendGamepadMessage(const core::GamepadMessage& message) {
  if (message.PadIndex < 0 || message.PadIndex > 3) return;
  const auto& r = message.Report;
  wire::Gamepad g;
  // A neutral report is marked with kind 1, yet its buttons and axes are still copied.
  g.kind = r.IsNeutral() ? 1 : 0;
  g.index = static_cast<std::uint8_t>(message.PadIndex);
  g.buttons = r.Buttons;
  g.leftTrigger = r.LeftTrigger;
  g.rightTrigger = r.RightTrigger;
  g.leftX = r.LeftX;
  g.leftY = r.LeftY;
  g.rightX = r.RightX;
  g.rightY = r.RightY;
  engine_->SendInput(g);
}
void SessionClient::SendMicrophonePacket(const QByteArray& packet) {
  // Refused packets return before a sequence number is taken, so they leave no gap in the
  // numbering.
  if (packet.isEmpty() || packet.size() > 1500) return;
  // The atomic step gives concurrent callers different numbers. A packet that SendInput drops has
  // still used one up.
  engine_->SendInput(wire::MicrophonePacket{micSequence_.fetch_add(1), packet});
}

void SessionClient::SetFeedObserver(
    std::function<void(std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t)> observer) {
  // One observer serves all sessions in the process, and a new one replaces the old. The
  // assignment takes no lock, so make it while no session thread can be using the observer.
  SessionEngine::FeedObserver() = std::move(observer);
}

void SessionClient::NotifyVideoSurfaceChanged() { engine_->NotifySurfaceChanged(); }

void SessionClient::SetVideoPictureSize(std::int32_t width, std::int32_t height) {
  engine_->SetPictureSize(width, height);
}

Task<void> SessionClient::DisconnectAsync() {
  // On a live session this queues a Close; otherwise it tells the engine to stop, and a start
  // still queued then does nothing.
  engine_->BeginDisconnect();
  // The wait holds the engine, not this client: the client may be disposed and gone
  // before the wait ends.
  auto engine = engine_;
  // Waits at most one second, and the result does not tell whether the session ended in that time.
  return RunAsync([engine] { engine->WaitEnded(1000); });
}

Task<void> SessionClient::DisposeAsync() {
  auto engine = engine_;
  // Shutdown does its work once. If the destructor calls it meanwhile, that call blocks until this
  // one is done and then returns.
  return RunAsync([engine] { engine->Shutdown(); });
}

}  // namespace brennix::client
