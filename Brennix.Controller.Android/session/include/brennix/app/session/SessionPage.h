#pragma once
// The page of one connected session, composed of its parts: pointer input,
// keyboard input, the options panel, the status view and the microphone. The
// page itself owns the session from construction to teardown, the video it
// shows (frames, the picture's fit, the surface watchdog), the header and the
// navigation between the panels. Everything here runs on the UI thread; client
// events are posted to it and dropped once the page is closing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionFrameView.h"
#include "brennix/app/session/SessionKeyboardInput.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/app/session/SessionMicrophoneUplink.h"
#include "brennix/app/session/SessionOptionsPanel.h"
#include "brennix/app/session/SessionPointerInput.h"
#include "brennix/app/session/SessionStatusView.h"
#include "brennix/app/session/SessionVideoArea.h"
#include "brennix/app/session/SessionWindowState.h"
#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/shell/ShellPages.h"

class QBoxLayout;
class QVBoxLayout;

namespace brennix::app::shell {
class ShellView;
}
namespace brennix::app::startup {
class LocalPreferences;
}

namespace brennix::app::session {

class SessionPage final : public shell::SessionPageBase {
  Q_OBJECT
 public:
  static constexpr std::int64_t BackRepeatMs = 2500;
  static constexpr int WatchdogLimit = 3;
  static inline const QString EndedFallbackText = QStringLiteral("The session has ended.");
  static inline const QString PreferenceNotSavedText =
      QStringLiteral("Could not save this choice on this device; it applies to this session only.");

  SessionPage(shell::ShellView& shell, std::shared_ptr<SessionLink> link, const QString& displayName,
              QWidget* parent = nullptr);
  ~SessionPage() override;

  // ---- what the shell calls ----
  void HandleBack() override;
  QWidget* GetFocusTarget() override;
  void ShowMessage(const QString& text) override;

  // ---- lifecycle ----
  // Starts the teardown once; a second start does nothing.
  void StartTeardown();
  bool IsClosing() const;
  // Posts `action` to the UI thread unless the page is closing (tested again when it runs).
  void RunOnUiThread(std::function<void()> action);

  // ---- seams for the salon component ----
  void OnSalonVisibilityChanged(bool videoVisible);
  void SetSalonView(QWidget* view);
  QWidget* SalonView() const { return salonView_; }
  // Body of the salon channel's change event, once its channel reports active.
  void RememberLastSession();
  // A preference could not be saved: the user hears it once per session.
  void ReportPreferenceNotSaved();

  // ---- navigation between the panels (also the tests' handles) ----
  void ToggleKeyboardBar();
  void ToggleOptionsPanel();
  void CloseOptionsPanel();
  void SetVideoOnlyMode(bool on);
  void HandleMenuRequest();
  void OnMenuKeyPressed();
  void ApplyStretch(bool stretch);
  // The tests' stand-in for the platform's timers.
  void PollTimers();

  // ---- the parts ----
  SessionPointerInput& Pointer() const { return *pointer_; }
  SessionKeyboardInput& Keyboard() const { return *keyboard_; }
  SessionOptionsPanel& Options() const { return *options_; }
  SessionStatusView& Status() const { return *status_; }
  SessionMicrophoneUplink& Microphone() const { return *microphone_; }

  // ---- the page's own ----
  SessionLink& Link() const { return *link_; }
  SessionVideoArea* VideoArea() const { return videoArea_; }
  SessionFrameView* CpuImage() const { return cpuImage_; }
  QWidget* SurfaceHost() const { return surfaceHost_; }
  shell::KitBorder* TvInfoCard() const { return tvInfoCard_; }
  shell::KitButton* KeyboardButton() const { return keyboardButton_; }
  shell::KitButton* DisconnectButton() const { return disconnectButton_; }
  std::optional<QString> ErrorDetail() const { return errorDetail_; }
  std::optional<QString> InfoDetail() const { return infoDetail_; }
  bool VideoStarted() const { return videoStarted_; }
  bool SurfaceMode() const { return surfaceMode_; }
  int RemoteWidth() const { return remoteWidth_; }
  int RemoteHeight() const { return remoteHeight_; }
  const std::shared_ptr<client::VideoBitmap>& DisplayedBitmap() const { return displayedBitmap_; }
  int BitmapsDisposed() const { return bitmapsDisposed_; }
  int WatchdogCount() const { return watchdogCount_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 public:
  // What the client's threads hold of the page: the closing flag they test before
  // posting, and the page itself, read and cleared only on the UI thread.
  struct Anchor {
    std::atomic<bool> closing{false};
    SessionPage* page = nullptr;
  };

 private:
  // lifecycle (SessionPage.cpp)
  void BuildControls(const startup::LocalPreferences& prefs, const QString& displayName);
  void BuildSurfaceHost();
  void BuildPointerInput(const startup::LocalPreferences& prefs);
  void BuildOptionsPanel();
  // What ReleaseProcessHolds undoes.
  void SwitchOnProcessHolds();
  void SubscribeClient();
  void UnsubscribeFrames();
  // The one undo list of what the page switched on process-wide (window state,
  // menu key, gamepad bridge, salon, microphone, frame handlers, surface flag):
  // the teardown's and the destructor's.
  void ReleaseProcessHolds();
  void FinishTeardown(std::optional<QString> message);
  void EndSessionLater(std::optional<QString> message, std::optional<QString> code);
  void SetUpSalonComponent(const QString& displayName);
  void LogAttachState(bool attaching);
  void TearDownSalonComponent();
  void OnClientStatusMessage(const client::StatusMessageArgs& args);
  void OnHostStateChanged(const client::HostStateInfo& state);
  // Posts to the UI thread from any thread; what the parts are handed.
  std::function<void(std::function<void()>)> Poster() const;
  template <class F>
  std::function<void()> Bound(F fn);

  // video (SessionVideo.cpp)
  void PresentFrame(const client::VideoFrame& frame);
  void ReleaseFrame();
  void OnClientVideoFormatChanged(const client::VideoFormatInfo& format);
  void OnFirstVideo();
  void UpdateVideoLayout();
  void UpdateInputViewport();
  void UpdateSurfaceVisibility();
  void CheckSurfaceWatchdog();
  void DisposeBitmap(std::shared_ptr<client::VideoBitmap>& bitmap);

  // layout and navigation (SessionLayout.cpp)
  void BuildLayout();
  void PlaceVideoChildren();
  QWidget* BuildHeaderBar(const QString& displayName);
  shell::KitBorder* BuildTvInfoCard(const QString& displayName);
  shell::KitButton* MakeHeaderIconButton(const QString& path, const QString& tooltip, std::function<void()> action);
  void LayoutOptionsPanel();
  void FocusVideoHost();
  void UpdateGamepadLocalUi();
  void OnGamepadMenuRequested();

  std::shared_ptr<Anchor> anchor_;
  QObject* frameDispatcher_ = nullptr;
  QPointer<shell::ShellView> shell_;
  std::shared_ptr<SessionLink> link_;
  SessionEnvironment env_;
  const bool tv_;
  // Released by the teardown, or by the destructor when a page goes without one.
  std::unique_ptr<SessionWindowState> windowState_;

  // The parts that are QObjects become children of the page before its content
  // (the video area and the panels) does, so they go first when the children go.
  SessionMicrophoneUplink* microphone_ = nullptr;
  SessionStatusView* status_ = nullptr;
  SessionKeyboardInput* keyboard_ = nullptr;
  SessionOptionsPanel* options_ = nullptr;
  std::unique_ptr<SessionPointerInput> pointer_;

  // controls
  QVBoxLayout* rootLayout_ = nullptr;
  QWidget* content_ = nullptr;
  SessionVideoArea* videoArea_ = nullptr;
  SessionFrameView* cpuImage_ = nullptr;
  QWidget* surfaceHost_ = nullptr;  // the surface host of the media part, when built in
  QWidget* headerBlock_ = nullptr;
  shell::KitBorder* tvInfoCard_ = nullptr;
  QBoxLayout* bodyLayout_ = nullptr;
  shell::KitButton* optionsButton_ = nullptr;
  shell::KitButton* keyboardButton_ = nullptr;
  shell::KitButton* disconnectButton_ = nullptr;
  QPointer<QWidget> salonView_;

  // state
  std::shared_ptr<client::VideoBitmap> displayedBitmap_;
  int bitmapsDisposed_ = 0;
  std::optional<QString> errorDetail_, infoDetail_;
  bool surfaceMode_ = true;
  bool videoStarted_ = false;
  int remoteWidth_ = 0, remoteHeight_ = 0;
  bool closedByClient_ = false;
  bool videoOnlyMode_ = false;
  int watchdogCount_ = 0;
  bool hiddenBySalon_ = false;
  std::optional<std::int64_t> lastBackMs_;  // none: the next back press only warns
  bool teardownFinished_ = false;
  bool teardownStarted_ = false;
  bool lastSessionRemembered_ = false;
  bool preferenceFailureShown_ = false;  // told once per session
  client::EventToken frameToken_ = 0, formatToken_ = 0;
  std::vector<std::function<void()>> unsubscribers_;
  std::function<void()> gamepadUnsubscribe_;
  startup::HookToken menuKeyToken_ = 0;
};

// Registers the session page with the shell's page factories.
void InstallSessionPage(shell::ShellPageFactories& factories);

}  // namespace brennix::app::session
