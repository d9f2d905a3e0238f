/*
 * Carries a host-mode change from the request to the host's answer. Request notes the mode the
 * link had, sends the new one and marks it pending; Follow holds each reported mode against the
 * one sent, and Expire ends a wait that brought no confirmation. requested_ is the mode as asked
 * for and effective_ the one sent, with the chosen frame rate applied; a mode adopted from the
 * host overwrites both, along with the rate choice.
 */
#include "brennix/app/session/SessionHostModeRequest.h"

#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/app/startup/LocalPreferences.h"

namespace brennix::app::session {

SessionHostModeRequest::SessionHostModeRequest(SessionLink& link) : link_(link) {}

void SessionHostModeRequest::Start(int frameRateChoice) {
  frameRateChoice_ = frameRateChoice;
  requested_ = link_.CurrentHostMode();
}

bool SessionHostModeRequest::NeedsRateRequest() const {
  return frameRateChoice_ != 0 && requested_.Kind() != core::HostMode::FixedRateKind;
}

void SessionHostModeRequest::SettleEffective() {
  if (!pending_) effective_ = link_.CurrentHostMode();
}

void SessionHostModeRequest::Request(const core::HostMode& mode) {
  // A second request during the wait keeps the first snapshot, so a late report of the mode before
  // both still counts as old.
  if (!pending_) beforeRequest_ = link_.CurrentHostMode();
  pending_ = true;
  requested_ = mode;
  core::HostMode effective = mode;
  if (mode.Kind() != core::HostMode::FixedRateKind && frameRateChoice_ != 0) {
    effective = mode.WithFrameRate(static_cast<std::uint8_t>(frameRateChoice_ & 0xFF));
  }
  effective_ = effective;
  link_.RequestHostMode(effective);
  LogSession(QStringLiteral("mode request ") + effective.Name() + QStringLiteral(" at ") +
             (effective.HasAutomaticFrameRate() ? QStringLiteral("auto")
                                                : QString::number(effective.FrameRate()) + QStringLiteral(" fps")) +
             (mode.Kind() == core::HostMode::FixedRateKind ? QStringLiteral(" (fixed rate)") : QString()));
}

bool SessionHostModeRequest::Follow(const core::HostMode& reported) {
  bool adopt = reported != effective_;
  // With A before and B sent, A keeps the wait going, B confirms it, and C ends it and is adopted.
  if (pending_) {
    if (reported == effective_) pending_ = false;
    else if (reported == beforeRequest_) adopt = false;
    else pending_ = false;
  }
  if (!adopt) return false;
  Adopt(reported);
  return true;
}

bool SessionHostModeRequest::Expire(const core::HostMode& reported) {
  if (!pending_) return false;
  pending_ = false;
  // Unlike in Follow, the old mode now counts as the host's answer.
  if (reported == effective_) return false;
  LogSession(QStringLiteral("the host kept its mode ") + reported.Name() + QStringLiteral(" instead of ") +
             effective_.Name());
  Adopt(reported);
  return true;
}

void SessionHostModeRequest::Adopt(const core::HostMode& reported) {
  requested_ = reported;
  effective_ = reported;
  frameRateChoice_ = startup::LocalPreferences::ValidateFrameRate(reported.FrameRate());
}

}  // namespace brennix::app::session
