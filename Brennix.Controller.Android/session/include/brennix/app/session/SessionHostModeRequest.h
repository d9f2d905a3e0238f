#pragma once
// The host mode the session asks for against the one the host reports. A request
// stands until the host confirms it or reports a third mode: a report the host
// sent before it saw the request still carries the old mode and must not undo it.
// A host that keeps its old mode declined: its owner ends the request after a
// time limit (Expire), and the session shows the host's mode again.
#include "brennix/core/HostMode.h"

namespace brennix::app::session {

class SessionLink;

class SessionHostModeRequest {
 public:
  explicit SessionHostModeRequest(SessionLink& link);

  // Takes the client's mode as the requested one, with the stored frame rate.
  void Start(int frameRateChoice);
  // A frame rate of the user's own is sent with every mode that does not fix its own.
  bool NeedsRateRequest() const;
  // Takes the client's mode as the effective one, unless a request is on its way.
  void SettleEffective();
  // Asks the host for `mode` at the chosen frame rate.
  void Request(const core::HostMode& mode);
  // Follows the host's report; true when the session takes the reported mode (and
  // its frame rate) as its own.
  bool Follow(const core::HostMode& reported);
  // The host's answer is overdue: the request ends. True when the session takes
  // the reported mode as its own.
  bool Expire(const core::HostMode& reported);
  bool Pending() const { return pending_; }

  // 0: automatic.
  void SetFrameRateChoice(int rate) { frameRateChoice_ = rate; }
  int FrameRateChoice() const { return frameRateChoice_; }
  core::HostMode Requested() const { return requested_; }
  core::HostMode Effective() const { return effective_; }

 private:
  void Adopt(const core::HostMode& reported);
  SessionLink& link_;
  core::HostMode requested_ = core::HostModes::Default(), effective_ = core::HostModes::Default();
  bool pending_ = false;
  // The mode the host reported when the pending request was made.
  core::HostMode beforeRequest_;
  int frameRateChoice_ = 0;
};

}  // namespace brennix::app::session
