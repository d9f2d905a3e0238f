#pragma once
// The session's microphone: the user's wish, the record permission asked for it,
// the uplink that captures, encodes and sends while the host accepts, and the
// option section's toggle and status line that show all of it.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "brennix/app/session/SessionChoices.h"
#include "brennix/client/AudioUplink.h"

namespace brennix::app::shell {
class KitLabel;
}

namespace brennix::app::session {

class SessionLink;
struct SessionEnvironment;

class SessionMicrophoneUplink final : public QObject {
  Q_OBJECT
 public:
  static constexpr int BitRate = 64000;
  static inline const QString CapabilityKey = QStringLiteral("micro");

  // What the microphone reads of its page.
  struct Context {
    std::shared_ptr<SessionLink> link;
    const SessionEnvironment& env;
    std::function<bool()> isClosing;
    std::function<void(const QString&)> showMessage;
    // Posts work to the UI thread, from any thread; dropped once the page closes.
    std::function<void(std::function<void()>)> post;
  };

  SessionMicrophoneUplink(Context context, QObject* parent);
  ~SessionMicrophoneUplink() override;

  // The section's controls, made anew with each build of the sections.
  void SetControls(std::shared_ptr<IToggleHandle> handle, shell::KitLabel* statusLine);
  // Follows the host's acceptance, the wish and the permission.
  void Update();
  // The user's toggle: asks for the permission first when it is missing.
  void StartPermission(bool wanted);
  void Stop();

  bool MicrophoneWish() const { return microphoneWish_; }
  client::AudioUplink* Uplink() const { return uplink_.get(); }
  int UplinkFailuresShown() const { return uplinkFailuresShown_; }
  IToggleHandle* MicrophoneHandle() const { return microphoneHandle_.get(); }
  shell::KitLabel* MicrophoneStatusLine() const { return microphoneStatusLine_; }

 private:
  void ApplyUplinkFailure(const QString& text);

  Context context_;
  std::optional<QString> microphoneUnavailableReason_;
  std::shared_ptr<IToggleHandle> microphoneHandle_;
  shell::KitLabel* microphoneStatusLine_ = nullptr;
  std::unique_ptr<client::AudioUplink> uplink_;
  std::shared_ptr<std::atomic<bool>> uplinkFailureRaised_ = std::make_shared<std::atomic<bool>>(false);
  int uplinkFailuresShown_ = 0;
  bool uplinkWasActive_ = false, uplinkEverActive_ = false, justAskedByUser_ = false;
  bool microphoneWish_ = false;
  bool permissionGuard_ = false;
};

}  // namespace brennix::app::session
