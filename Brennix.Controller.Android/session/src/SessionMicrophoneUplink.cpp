/*
 * Sends the microphone's sound to the host while the user wants it, the permission is granted and
 * the host accepts it. StartPermission records the wish and asks for the permission if needed;
 * Update then compares wish, permission and host state, sets the toggle and its status line, and
 * starts or pauses the uplink. A failure raised by the uplink is posted to the page's side, where
 * it clears the wish and runs Update again. SetControls must have supplied a toggle and a line
 * before Update does anything.
 */
#include "brennix/app/session/SessionMicrophoneUplink.h"

#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::session {
namespace {
const QString kRecordAudio = android::Permission::RecordAudio;

void SetStatus(shell::KitLabel* line, const QString& text) {
  if (line) shell::UiKit::SetStatus(line, text, false);
}
}  // namespace

// The reason for a missing microphone is asked for once, here; a later change on the device is not
// noticed by this object.
SessionMicrophoneUplink::SessionMicrophoneUplink(Context context, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      microphoneUnavailableReason_(context_.env.microphoneUnavailableReason()) {}

SessionMicrophoneUplink::~SessionMicrophoneUplink() { Stop(); }

// Called anew each time the options sections are rebuilt. The new controls show the right state
// only after the next Update. The line is a plain pointer owned by the widget tree.
void SessionMicrophoneUplink::SetControls(std::shared_ptr<IToggleHandle> handle, shell::KitLabel* statusLine) {
  microphoneHandle_ = std::move(handle);
  microphoneStatusLine_ = statusLine;
}

void SessionMicrophoneUplink::Update() {
  if (!microphoneHandle_ || !microphoneStatusLine_) return;
  SessionLink& link = *context_.link;
  const bool accepted = link.MicrophoneInputAllowed();
  const bool available = accepted && !microphoneUnavailableReason_;
  // All conditions are tested afresh on each call, so a permission withdrawn or a page closing
  // pauses the uplink at the next update.
  const bool active = available && microphoneWish_ && !context_.isClosing() && context_.env.hasRecordPermission();
  microphoneHandle_->Control()->setEnabled(available);
  // Shown as off while unavailable, although the wish stays stored for when the host accepts
  // again.
  microphoneHandle_->SetState(microphoneWish_ && available);
  QString text;
  // The order matters: a missing device outranks what the host says, and a missing capability
  // outranks a refusal for now.
  if (microphoneUnavailableReason_)
    text = QStringLiteral("No microphone: ") + *microphoneUnavailableReason_ + QStringLiteral(".");
  else if (!link.HostHasCapability(CapabilityKey)) text = QStringLiteral("This host cannot take microphone input.");
  else if (accepted) text = active ? QStringLiteral("The host hears your microphone.") : QString();
  else if (link.LatestHostState()) text = QStringLiteral("The host does not take the microphone now.");
  SetStatus(microphoneStatusLine_, text);
  if (!active) {
    // Paused, not destroyed; Stop is what disposes of it.
    if (uplink_) uplink_->SetEnabled(false);
    uplinkWasActive_ = false;
    return;
  }
  if (!uplink_) {
    // Weak, so a packet callback cannot prolong the link's life.
    std::weak_ptr<SessionLink> weakLink = context_.link;
    uplink_ = std::make_unique<client::AudioUplink>(
        context_.env.captureFactory,
        [weakLink](const QByteArray& packet) {
          if (auto link = weakLink.lock()) link->SendMicrophonePacket(packet);
        },
        context_.env.encoderFactory, nullptr);
    // Shared with the handler, so the flag can be tested where the failure is raised and cleared
    // by Update.
    auto raised = uplinkFailureRaised_;
    // Runs only while the page, and so this child of it, is alive.
    uplink_->Failed.Add([post = context_.post, raised, self = this](const QString& failure) {
      // The first failure stops the uplink; the ones its blocks raise meanwhile
      // are the same failure.
      if (raised->exchange(true)) return;
      // The failure is not handled on the spot: that would change the uplink and the controls from
      // inside the uplink's own callback.
      post([self, failure] { self->ApplyUplinkFailure(failure); });
    });
  }
  // True only when sending had stopped after an earlier start, so the first start gives no
  // message.
  const bool resumed = !uplinkWasActive_ && uplinkEverActive_;
  // Must precede SetEnabled: a failure raised while starting would otherwise be swallowed as a
  // repeat.
  uplinkFailureRaised_->store(false);
  uplink_->SetEnabled(true);
  uplinkWasActive_ = uplinkEverActive_ = true;
  // The host accepting again turns the microphone back on without the user: say so.
  if (resumed && !justAskedByUser_) context_.showMessage(QStringLiteral("Your microphone is on again"));
}

void SessionMicrophoneUplink::ApplyUplinkFailure(const QString& text) {
  ++uplinkFailuresShown_;
  // Without this the update below would start the failed uplink again.
  microphoneWish_ = false;
  LogSession(QStringLiteral("microphone failed: ") + text);
  Update();
  // Written after Update, which would otherwise overwrite it.
  SetStatus(microphoneStatusLine_, QStringLiteral("The microphone stopped: ") + text + QStringLiteral("."));
}

void SessionMicrophoneUplink::Stop() {
  if (!uplink_) return;
  // The member is emptied first, so a repeated Stop, such as the destructor's, returns at once.
  auto uplink = std::move(uplink_);
  uplink->Dispose();
}

void SessionMicrophoneUplink::StartPermission(bool wanted) {
  microphoneWish_ = wanted;
  const bool granted = context_.env.hasRecordPermission();
  if (wanted && !granted) {
    // A second tap during the prompt changes the wish but opens no second prompt; the answer acts
    // on the latest wish.
    if (permissionGuard_) return;
    permissionGuard_ = true;
    Observe(
        context_.env.requestPermission(kRecordAudio), this,
        [this](bool allowed) {
          permissionGuard_ = false;
          if (context_.isClosing()) return;
          if (!allowed) {
            microphoneWish_ = false;
            LogSession(QStringLiteral("microphone permission refused"));
            Update();
            SetStatus(microphoneStatusLine_, QStringLiteral("The microphone permission was refused."));
            return;
          }
          LogSession(QStringLiteral("microphone ") +
                     (microphoneWish_ ? QStringLiteral("wanted") : QStringLiteral("muted")) +
                     QStringLiteral(" after the permission"));
          justAskedByUser_ = true;
          Update();
          justAskedByUser_ = false;
        },
        [this](std::exception_ptr error) {
          // Released on an error too, or no later tap could ask again.
          permissionGuard_ = false;
          startup::AppLog::Failure("microphone permission failed", error);
        });
    return;
  }
  LogSession(QStringLiteral("microphone ") + (wanted ? QStringLiteral("wanted") : QStringLiteral("muted")) +
             QStringLiteral(" by the user"));
  // Covers this one update: the user needs no message about a microphone just switched on by hand.
  justAskedByUser_ = true;
  Update();
  justAskedByUser_ = false;
}

}  // namespace brennix::app::session
