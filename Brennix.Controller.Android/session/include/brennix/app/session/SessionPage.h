#pragma once
// The page of one connected session: shows the host's video, sends pointer and
// keyboard input, offers the options panel, shows the connection state and the
// statistics, carries the microphone, and tears the session down back to the
// home screen. It owns the session from construction to teardown. Everything
// here runs on the UI thread; client events are posted to it and dropped once
// the page is closing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QPointer>
#include <QString>

#include "brennix/android/MotionEvent.h"
#include "brennix/app/shell/DeadlineTimer.h"
#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/session/SessionChoices.h"
#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionKeyboardInput.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/app/session/SessionMicrophoneUplink.h"
#include "brennix/app/session/SessionPointerInput.h"
#include "brennix/app/session/SessionStatusView.h"
#include "brennix/app/session/SessionVideoArea.h"
#include "brennix/app/session/SessionWindowState.h"
#include "brennix/app/shell/ShellPages.h"
#include "brennix/client/AudioUplink.h"
#include "brennix/core/HostMode.h"
#include "brennix/core/InputAction.h"
#include "brennix/core/TouchInputTranslator.h"

class QAbstractButton;
class QBoxLayout;
class QGridLayout;
class QKeyEvent;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace brennix::app {

class LocalPreferences;
class ShellView;

class SessionPage final : public SessionPageBase {
  Q_OBJECT
 public:
  static constexpr std::int64_t BackRepeatMs = 2500;
  static constexpr int WatchdogLimit = 3;
  static inline const QString SwitchCapabilityKey = QStringLiteral("sw1");
  static inline const QString GamepadCapabilityKey = QStringLiteral("gamepad");
  static inline const QString NumericBlockingCodec = QStringLiteral("h264");
  static inline const QString EndedFallbackText = QStringLiteral("The session has ended.");

  SessionPage(ShellView& shell, std::shared_ptr<SessionLink> link, const QString& displayName, QWidget* parent = nullptr);
  ~SessionPage() override;

  // ---- what the shell calls ----
  void HandleBack() override;
  QWidget* GetFocusTarget() override;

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

  // ---- input and layout operations (also the tests' handles) ----
  void ToggleKeyboardBar();
  void ToggleOptionsPanel();
  void CloseOptionsPanel();
  void SetVideoOnlyMode(bool on);
  void HandleMenuRequest();
  void OnMenuKeyPressed();
  void RequestHostMode(const core::HostMode& mode);
  void ApplyStretch(bool stretch);
  static int ParseGamepadMode(const QString& mode);
  static QString NormalizeGamepadMode(const QString& mode);
  static void LogDebug(const QString& message) { LogSession(message); }

  // ---- the parts ----
  SessionPointerInput& Pointer() const { return *pointer_; }
  SessionKeyboardInput& Keyboard() const { return *keyboard_; }
  SessionMicrophoneUplink& Microphone() const { return *microphone_; }
  SessionStatusView& Status() const { return *status_; }

  // ---- read-outs ----
  SessionLink& Link() const { return *link_; }
  SessionVideoArea* VideoArea() const { return videoArea_; }
  SessionFrameView* CpuImage() const { return cpuImage_; }
  QWidget* SurfaceHost() const { return surfaceHost_; }
  QWidget* HeaderBlock() const { return headerBlock_; }
  KitBorder* TvInfoCard() const { return tvInfoCard_; }
  KitBorder* OptionsPanel() const { return optionsPanel_; }
  QVBoxLayout* OptionsStack() const { return optionsStack_; }
  QWidget* OptionsStackWidget() const { return optionsStackWidget_; }
  KitButton* OptionsButton() const { return optionsButton_; }
  KitButton* KeyboardButton() const { return keyboardButton_; }
  KitButton* DisconnectButton() const { return disconnectButton_; }
  core::HostMode RequestedHostMode() const { return requestedHostMode_; }
  core::HostMode EffectiveHostMode() const { return effectiveHostMode_; }
  int FrameRateChoice() const { return frameRateChoice_; }
  QString GamepadModeKey() const { return gamepadModeKey_; }
  std::optional<QString> ErrorDetail() const { return errorDetail_; }
  std::optional<QString> InfoDetail() const { return infoDetail_; }
  bool VideoStarted() const { return videoStarted_; }
  bool VideoOnlyMode() const { return videoOnlyMode_; }
  bool SurfaceMode() const { return surfaceMode_; }
  int RemoteWidth() const { return remoteWidth_; }
  int RemoteHeight() const { return remoteHeight_; }
  const std::shared_ptr<client::VideoBitmap>& DisplayedBitmap() const { return displayedBitmap_; }
  int BitmapsDisposed() const { return bitmapsDisposed_; }
  int WatchdogCount() const { return watchdogCount_; }
  const QList<client::HostDisplayItem>& HostDisplays() const { return hostDisplays_; }
  IToggleHandle* SwitchOptionHandle() const { return switchHandle_.get(); }
  KitLabel* SwitchStatusLine() const { return switchStatusLine_; }
  IChoiceHandle<core::HostMode>* HostModeChoice() const { return hostModeChoice_.get(); }
  IChoiceHandle<int>* FrameRateChoiceHandle() const { return frameRateChoiceHandle_.get(); }
  KitLabel* FrameRateStatusLine() const { return frameRateStatusLine_; }
  IChoiceHandle<std::uint16_t>* NumericChoice() const { return numericChoice_.get(); }
  KitLabel* NumericStatusLine() const { return numericStatusLine_; }
  IChoiceHandle<QString>* CodecChoice() const { return codecChoice_.get(); }
  KitLabel* HostStreamLine() const { return hostStreamLine_; }
  IChoiceHandle<QString>* GamepadModeChoice() const { return gamepadModeChoice_.get(); }
  KitLabel* GamepadStatusText() const { return gamepadStatusText_; }
  KitLabel* GamepadStatusLine() const { return gamepadStatusLine_; }
  int SectionBuilds() const { return sectionBuilds_; }
  QStringList SectionOrder() const { return sectionOrder_; }
  std::vector<std::pair<QString, QString>> GetVideoCodecChoices() const;
  // The tests' stand-ins for the platform's timers.
  void PollTimers();
  // Ends the teardown's wait (tests of the synchronous dispose path).
  bool TeardownFinished() const { return teardownFinished_; }


 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 public:
  // What the client's threads hold of the page: the closing flag they test before
  // posting, and the page itself, read and cleared only on the UI thread.
  struct Anchor {
    std::atomic<bool> closing{false};
    std::atomic<int> framesSeen{0};
    SessionPage* page = nullptr;
  };

 private:

  // lifecycle (SessionPage.cpp)
  void BuildControls(const LocalPreferences& prefs, const QString& displayName);
  void BuildSurfaceHost();
  void BuildPointerInput(const LocalPreferences& prefs);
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
  template <class F>
  std::function<void()> Bound(F fn);

  // video (SessionVideo.cpp)
  void OnClientVideoFrame(const client::VideoFrame& frame);
  void PresentFrame(const client::VideoFrame& frame);
  void ReleaseFrame();
  void OnClientVideoFormatChanged(const client::VideoFormatInfo& format);
  void OnFirstVideo();
  void UpdateVideoLayout();
  void UpdateInputViewport();
  void UpdateSurfaceVisibility();
  void CheckSurfaceWatchdog();
  void DisposeBitmap(std::shared_ptr<client::VideoBitmap>& bitmap);

  // layout (SessionLayout.cpp)
  void BuildLayout();
  void PlaceVideoChildren();
  QWidget* BuildHeaderBar(const QString& displayName);
  KitBorder* BuildTvInfoCard(const QString& displayName);
  KitButton* MakeHeaderIconButton(const QString& path, const QString& tooltip, std::function<void()> action);
  KitBorder* BuildOptionsPanel();
  void LayoutOptionsPanel();
  void FocusOptionsPanelSoon();
  void FocusVideoHost();

  // sections (SessionSections.cpp)
  void BuildOptionSections();
  void AddSection(const std::vector<QWidget*>& section);
  std::vector<QWidget*> BuildPointerModeSection();
  std::vector<QWidget*> BuildStretchSection();
  std::vector<QWidget*> BuildHostModeSection();
  std::vector<QWidget*> BuildFrameRateSection();
  std::vector<QWidget*> BuildNumericOptionSection();
  std::vector<QWidget*> BuildVideoCodecSection();
  std::vector<QWidget*> BuildDisplaySection();
  std::vector<QWidget*> BuildSwitchOptionSection();
  std::vector<QWidget*> BuildMicrophoneSection();
  std::vector<QWidget*> BuildGamepadModeSection();
  std::vector<QWidget*> BuildActionsSection();
  std::vector<QWidget*> BuildTvSessionSection();
  template <class T>
  std::shared_ptr<IChoiceHandle<T>> BuildChoice(const std::vector<std::pair<T, QString>>& items, const T& selected,
                                                std::function<void(T)> onChanged, std::function<bool(const T&)> isEnabled);
  std::shared_ptr<IToggleHandle> BuildToggle(const QString& label, const QString& onLabel, const QString& offLabel, bool state,
                                             std::function<void(bool)> onChanged);
  KitLabel* MakeSectionLabel(const QString& text);
  KitLabel* MakeSectionNote(const QString& text);
  KitLabel* MakeSectionStatus();
  static void SetSectionStatus(KitLabel* line, const QString& text);

  // preferences and host state (SessionHostState.cpp)
  void ApplyPreferencesToClient();
  void OnHostStateChanged(const client::HostStateInfo& state);
  void RefreshSessionControls();
  void UpdateFrameRateHint();
  void RefreshNumericOption();
  void UpdateHostStreamInfo();
  static void SaveHostModePreset(const QString& name);

  // section status lines and the gamepad bridge (SessionSections.cpp)
  void UpdateFeatureStatus();
  void UpdateGamepadStatus();
  void UpdateGamepadModeButtons();
  void UpdateGamepadBridgeEnabled();
  void UpdateGamepadLocalUi();
  void OnGamepadMenuRequested();

  std::shared_ptr<Anchor> anchor_;
  QObject* frameDispatcher_ = nullptr;
  QPointer<ShellView> shell_;
  std::shared_ptr<SessionLink> link_;
  SessionEnvironment env_;
  const bool tv_;
  QString displayName_;
  // Released by the teardown, or by the destructor when a page goes without one.
  std::unique_ptr<SessionWindowState> windowState_;

  // controls
  QVBoxLayout* rootLayout_ = nullptr;
  QWidget* content_ = nullptr;
  SessionVideoArea* videoArea_ = nullptr;
  std::unique_ptr<SessionPointerInput> pointer_;
  SessionFrameView* cpuImage_ = nullptr;
  QWidget* surfaceHost_ = nullptr;  // the surface host of the media part, when built in
  SessionMicrophoneUplink* microphone_ = nullptr;
  SessionStatusView* status_ = nullptr;  // a child, like the keyboard input
  SessionKeyboardInput* keyboard_ = nullptr;  // a child, made before the video area is
  QWidget* headerBlock_ = nullptr;
  KitBorder* tvInfoCard_ = nullptr;
  KitBorder* optionsPanel_ = nullptr;
  QWidget* optionsStackWidget_ = nullptr;
  QVBoxLayout* optionsStack_ = nullptr;
  QBoxLayout* bodyLayout_ = nullptr;
  KitButton* optionsButton_ = nullptr;
  KitButton* keyboardButton_ = nullptr;
  KitButton* disconnectButton_ = nullptr;
  QPointer<QWidget> salonView_;

  // state
  QList<client::HostDisplayItem> hostDisplays_;
  std::shared_ptr<client::VideoBitmap> displayedBitmap_;
  int bitmapsDisposed_ = 0;
  std::optional<QString> errorDetail_, infoDetail_;
  core::HostMode requestedHostMode_, effectiveHostMode_;
  // A request the host has not confirmed yet, and the mode the host reported then.
  bool modeRequestPending_ = false;
  core::HostMode modeBeforeRequest_;
  QString gamepadModeKey_;
  bool surfaceMode_ = true;
  bool videoStarted_ = false;
  int remoteWidth_ = 0, remoteHeight_ = 0;
  bool closedByClient_ = false;
  int frameRateChoice_ = 0;
  bool videoOnlyMode_ = false;
  int watchdogCount_ = 0;
  bool hiddenBySalon_ = false;
  std::optional<std::int64_t> lastBackMs_;  // none: the next back press only warns
  bool teardownFinished_ = false;
  bool teardownStarted_ = false;
  client::EventToken frameToken_ = 0, formatToken_ = 0;
  std::vector<std::function<void()>> unsubscribers_;
  std::function<void()> gamepadUnsubscribe_;
  HookToken menuKeyToken_ = 0;

  // sections
  std::shared_ptr<IChoiceHandle<core::HostMode>> hostModeChoice_;
  std::shared_ptr<IChoiceHandle<int>> frameRateChoiceHandle_;
  KitLabel* frameRateStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<std::uint16_t>> numericChoice_;
  KitLabel* numericStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<QString>> codecChoice_;
  KitLabel* hostStreamLine_ = nullptr;
  QString codecChoiceSignature_;
  std::shared_ptr<IToggleHandle> switchHandle_;
  KitLabel* switchStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<QString>> gamepadModeChoice_;
  KitLabel* gamepadStatusText_ = nullptr;
  KitLabel* gamepadStatusLine_ = nullptr;
  bool extendedModesCache_ = false;
  std::optional<QString> hostStateKey_;
  bool lastSessionRemembered_ = false;
  int sectionBuilds_ = 0;
  QStringList sectionOrder_;
  std::vector<std::shared_ptr<void>> keptHandles_;
};

// Registers the session page with the shell's page factories.
void InstallSessionPage(ShellPageFactories& factories);

}  // namespace brennix::app
