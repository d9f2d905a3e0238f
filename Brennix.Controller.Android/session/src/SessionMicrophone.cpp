// The microphone section's state, its permission and the uplink.
#include <QCoreApplication>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/session/SessionPage.h"

namespace brennix::app::session {
namespace {
const QString kRecordAudio = android::Permission::RecordAudio;
}

// Works out the whole microphone state anew from the link, the wish and the permission, so it can
// be called after any change. "Available" decides whether the toggle can be used, "active" whether
// sound is sent.
void SessionPage::UpdateMicrophoneUplink() {
  if (!microphoneHandle_ || !microphoneStatusLine_) return;
  const bool accepted = link_->MicrophoneInputAllowed();
  const bool available = accepted && !microphoneUnavailableReason_;
  const bool active = available && microphoneWish_ && !IsClosing() && env_.hasRecordPermission();
  microphoneHandle_->Control()->setEnabled(available);
  // The toggle shows off while the microphone is unavailable, but the wish itself is kept, so
  // sending resumes when the host accepts again.
  microphoneHandle_->SetState(microphoneWish_ && available);
  QString text;
  // The first matching reason wins, from a lack on this device to the host's present refusal.
  // Before any host state the line may stay empty.
  if (microphoneUnavailableReason_) text = QStringLiteral("No microphone: ") + *microphoneUnavailableReason_ + QStringLiteral(".");
  else if (!link_->HostHasCapability(MicrophoneCapabilityKey)) text = QStringLiteral("This host cannot take microphone input.");
  else if (accepted) text = active ? QStringLiteral("The host hears your microphone.") : QString();
  else if (link_->LatestHostState()) text = QStringLiteral("The host does not take the microphone now.");
  SetSectionStatus(microphoneStatusLine_, text);
  if (!active) {
    // The uplink is paused and kept, so the next activation reuses it and its failure handler.
    if (uplink_) uplink_->SetEnabled(false);
    uplinkWasActive_ = false;
    return;
  }
  if (!uplink_) {
    // A weak pointer, so the uplink does not keep the link alive; packets that come after the link
    // is gone are dropped.
    std::weak_ptr<SessionLink> weakLink = link_;
    uplink_ = std::make_unique<client::AudioUplink>(
        env_.captureFactory,
        [weakLink](const QByteArray& packet) {
          if (auto link = weakLink.lock()) link->SendMicrophonePacket(packet);
        },
        env_.encoderFactory, nullptr);
    // The handler holds the shared anchor and not the page, which may be gone when a failure
    // arrives.
    auto anchor = anchor_;
    auto raised = uplinkFailureRaised_;
    uplink_->Failed.Add([anchor, raised](const QString& failure) {
      // The first failure stops the uplink; the ones its blocks raise meanwhile
      // are the same failure.
      if (raised->exchange(true)) return;
      if (anchor->closing.load()) return;
      // Moves the work to the application object's thread. Closing may begin while the call is
      // queued, so page and flag are checked again there.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [anchor, failure] {
            if (anchor->page && !anchor->closing.load()) anchor->page->ApplyUplinkFailure(failure);
          },
          Qt::QueuedConnection);
    });
  }
  // Has to be read before the flags below are set, or a resumption could not be told from the
  // first start.
  const bool resumed = !uplinkWasActive_ && uplinkEverActive_;
  // Cleared before enabling, so that a failure during the start is reported and not taken for an
  // old one.
  uplinkFailureRaised_->store(false);
  uplink_->SetEnabled(true);
  uplinkWasActive_ = uplinkEverActive_ = true;
  // The host accepting again turns the microphone back on without the user: say so.
  if (resumed && !justAskedByUser_) ShowTransientMessage(QStringLiteral("Your microphone is on again"));
}

// Dropping the wish first makes the update switch the uplink off. The failure text comes last
// because the update writes its own text to the same line.
void SessionPage::ApplyUplinkFailure(const QString& text) {
  ++uplinkFailuresShown_;
  microphoneWish_ = false;
  LogDebug(QStringLiteral("microphone failed: ") + text);
  UpdateMicrophoneUplink();
  SetSectionStatus(microphoneStatusLine_, QStringLiteral("The microphone stopped: ") + text + QStringLiteral("."));
}

void SessionPage::StopMicrophoneUplink() {
  if (!uplink_) return;
  // Emptied before Dispose, so a call arriving meanwhile finds no uplink.
  auto uplink = std::move(uplink_);
  uplink->Dispose();
}

void SessionPage::StartMicrophonePermission(bool wanted) {
  microphoneWish_ = wanted;
  const bool granted = env_.hasRecordPermission();
  if (wanted && !granted) {
    // One request at a time. The wish is already stored, and the answer reads it then: muting
    // during the prompt ends muted.
    if (permissionGuard_) return;
    permissionGuard_ = true;
    Observe(
        env_.requestPermission(kRecordAudio), this,
        [this](bool allowed) {
          permissionGuard_ = false;
          if (IsClosing()) return;
          if (!allowed) {
            microphoneWish_ = false;
            LogDebug(QStringLiteral("microphone permission refused"));
            UpdateMicrophoneUplink();
            SetSectionStatus(microphoneStatusLine_, QStringLiteral("The microphone permission was refused."));
            return;
          }
          LogDebug(QStringLiteral("microphone ") + (microphoneWish_ ? QStringLiteral("wanted") : QStringLiteral("muted")) +
                   QStringLiteral(" after the permission"));
          // Set just around the update, to suppress the "on again" message for a change the user
          // has just made.
          justAskedByUser_ = true;
          UpdateMicrophoneUplink();
          justAskedByUser_ = false;
        },
        [this](std::exception_ptr error) {
          permissionGuard_ = false;
          startup::AppLog::Failure("microphone permission failed", error);
        });
    return;
  }
  LogDebug(QStringLiteral("microphone ") + (wanted ? QStringLiteral("wanted") : QStringLiteral("muted")) + QStringLiteral(" by the user"));
  justAskedByUser_ = true;
  UpdateMicrophoneUplink();
  justAskedByUser_ = false;
}

}  // namespace brennix::app::session
