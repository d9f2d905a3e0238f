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
#include "brennix/app/session/SessionLink.h"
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

namespace brennix::app::shell {
class ShellView;
}

namespace brennix::app::session {

class SessionPage final : public shell::SessionPageBase {
  Q_OBJECT
 public:
  static constexpr std::int64_t BackRepeatMs = 2500;
  static constexpr std::int64_t MessageBannerMs = 5000;
  static constexpr int WatchdogLimit = 3;
  static constexpr int MicrophoneBitRate = 64000;
  static inline const QString Sentinel = QStringLiteral("\u200B\u200B");  // two deletable, invisible characters
  static inline const QString MicrophoneCapabilityKey = QStringLiteral("micro");  // 5 characters
  static inline const QString SwitchCapabilityKey = QStringLiteral("sw1");        // 3 characters
  static inline const QString GamepadCapabilityKey = QStringLiteral("gamepad");   // 7 characters
  static inline const QString NumericBlockingCodec = QStringLiteral("h264");      // 4 characters
  static inline const QString EndedFallbackText = QStringLiteral("The session has ended.");  // 22 characters

  SessionPage(shell::ShellView& shell, std::shared_ptr<SessionLink> link, const QString& displayName, QWidget* parent = nullptr);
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

  // ---- microphone ----
  void UpdateMicrophoneUplink();
  void StartMicrophonePermission(bool wanted);

  // ---- input and layout operations (also the tests' handles) ----
  void DispatchInputActions(const core::InputActionList& actions);
  void SendKeyChord(int virtualKey, bool shift, const std::vector<int>* extra);
  void SendTypedText(const QString& text);
  void ToggleKeyboardBar();
  void ToggleOptionsPanel();
  void CloseOptionsPanel();
  void SetVideoOnlyMode(bool on);
  void HandleMenuRequest();
  void OnMenuKeyPressed();
  void RequestHostMode(const core::HostMode& mode);
  void ShowTransientMessage(const QString& text);
  void ApplyStretch(bool stretch);
  void SetPointerMode(int mode);
  static int ParseGamepadMode(const QString& mode);
  static QString NormalizeGamepadMode(const QString& mode);
  static std::vector<std::pair<QString, int>> EnumerateSpecialKeys();
  static void LogDebug(const QString& message);

  // ---- read-outs ----
  SessionLink& Link() const { return *link_; }
  SessionVideoArea* VideoArea() const { return videoArea_; }
  SessionFrameView* CpuImage() const { return cpuImage_; }
  QWidget* SurfaceHost() const { return surfaceHost_; }
  QWidget* WaitingPanel() const { return waitingPanel_; }
  shell::KitBorder* StateBanner() const { return stateBanner_; }
  shell::KitLabel* StateBannerText() const { return stateBannerText_; }
  shell::KitButton* StateBannerButton() const { return stateBannerButton_; }
  shell::KitLabel* StateTitleText() const { return stateTitleText_; }
  shell::KitLabel* StateDetailText() const { return stateDetailText_; }
  QWidget* BusyIndicator() const { return busyIndicator_; }
  shell::KitBorder* StatusDot() const { return statusDot_; }
  shell::KitLabel* StatisticsText() const { return statisticsText_; }
  shell::KitLabel* LinkQualityText() const { return linkQualityText_; }
  shell::KitLabel* MessageBanner() const { return messageBanner_; }
  QLineEdit* HiddenTextBox() const { return hiddenTextBox_; }
  QWidget* KeyboardBar() const { return keyboardBar_; }
  QAbstractButton* CtrlToggle() const { return ctrlToggle_; }
  QAbstractButton* AltToggle() const { return altToggle_; }
  QWidget* HeaderBlock() const { return headerBlock_; }
  shell::KitBorder* TvInfoCard() const { return tvInfoCard_; }
  shell::KitBorder* OptionsPanel() const { return optionsPanel_; }
  QVBoxLayout* OptionsStack() const { return optionsStack_; }
  QWidget* OptionsStackWidget() const { return optionsStackWidget_; }
  shell::KitButton* OptionsButton() const { return optionsButton_; }
  shell::KitButton* KeyboardButton() const { return keyboardButton_; }
  shell::KitButton* DisconnectButton() const { return disconnectButton_; }
  const core::TouchInputTranslator& Translator() const { return translator_; }
  core::HostMode RequestedHostMode() const { return requestedHostMode_; }
  core::HostMode EffectiveHostMode() const { return effectiveHostMode_; }
  int FrameRateChoice() const { return frameRateChoice_; }
  QString GamepadModeKey() const { return gamepadModeKey_; }
  std::optional<QString> ErrorDetail() const { return errorDetail_; }
  std::optional<QString> InfoDetail() const { return infoDetail_; }
  bool VideoStarted() const { return videoStarted_; }
  bool VideoOnlyMode() const { return videoOnlyMode_; }
  bool StateOverVideo() const { return stateOverVideo_; }
  bool SurfaceMode() const { return surfaceMode_; }
  int RemoteWidth() const { return remoteWidth_; }
  int RemoteHeight() const { return remoteHeight_; }
  const std::shared_ptr<client::VideoBitmap>& DisplayedBitmap() const { return displayedBitmap_; }
  int BitmapsDisposed() const { return bitmapsDisposed_; }
  int WatchdogCount() const { return watchdogCount_; }
  const QList<client::HostDisplayItem>& HostDisplays() const { return hostDisplays_; }
  bool MicrophoneWish() const { return microphoneWish_; }
  client::AudioUplink* Uplink() const { return uplink_.get(); }
  int UplinkFailuresShown() const { return uplinkFailuresShown_; }
  shell::KitLabel* MicrophoneStatusLine() const { return microphoneStatusLine_; }
  IToggleHandle* MicrophoneHandle() const { return microphoneHandle_.get(); }
  IToggleHandle* SwitchOptionHandle() const { return switchHandle_.get(); }
  shell::KitLabel* SwitchStatusLine() const { return switchStatusLine_; }
  IChoiceHandle<core::HostMode>* HostModeChoice() const { return hostModeChoice_.get(); }
  IChoiceHandle<int>* FrameRateChoiceHandle() const { return frameRateChoiceHandle_.get(); }
  shell::KitLabel* FrameRateStatusLine() const { return frameRateStatusLine_; }
  IChoiceHandle<std::uint16_t>* NumericChoice() const { return numericChoice_.get(); }
  shell::KitLabel* NumericStatusLine() const { return numericStatusLine_; }
  IChoiceHandle<QString>* CodecChoice() const { return codecChoice_.get(); }
  shell::KitLabel* HostStreamLine() const { return hostStreamLine_; }
  IChoiceHandle<QString>* GamepadModeChoice() const { return gamepadModeChoice_.get(); }
  shell::KitLabel* GamepadStatusText() const { return gamepadStatusText_; }
  shell::KitLabel* GamepadStatusLine() const { return gamepadStatusLine_; }
  int SectionBuilds() const { return sectionBuilds_; }
  QStringList SectionOrder() const { return sectionOrder_; }
  std::vector<std::pair<QString, QString>> GetVideoCodecChoices() const;
  // The tests' stand-ins for the platform's timers.
  void PollTimers();
  // Ends the teardown's wait (tests of the synchronous dispose path).
  bool TeardownFinished() const { return teardownFinished_; }

  static QString ShortStateText(int state);
  static bool IsControlCharacter(QChar c);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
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
  void SubscribeClient();
  void UnsubscribeFrames();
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

  // pointer (SessionPointer.cpp)
  void OnPointerPressed(const PointerInput& input);
  void OnPointerMoved(const PointerInput& input);
  void OnPointerReleased(const PointerInput& input);
  void OnPointerCaptureLost(std::int64_t id);
  void OnPointerWheel(double verticalDelta);
  void OnVideoSurfaceTouch(const android::MotionEvent& event);
  void SendMouseButton(const PointerInput& input, bool pressed);
  void ReleaseHeldInput();
  void LogBoundsOnce(const QString& key);

  // keyboard (SessionKeyboard.cpp)
  void BuildHiddenTextBox();
  void BuildKeyboardBar();
  void OnHiddenTextChanged();
  bool OnHiddenTextKeyDown(QKeyEvent* event);
  void SendCharacterAsKey(QChar c);
  shell::KitButton* MakeActionButton(const QString& label, std::function<void()> action);
  shell::KitButton* BuildModifierToggle(const QString& label);
  void UpdateModifierToggleLook(QAbstractButton* toggle);
  void KeepTextBoxFocus(QWidget* button);
  void ResetHiddenText();

  // layout (SessionLayout.cpp)
  void BuildLayout();
  void PlaceVideoChildren();
  QWidget* BuildHeaderBar(const QString& displayName);
  shell::KitBorder* BuildTvInfoCard(const QString& displayName);
  shell::KitButton* MakeHeaderIconButton(const QString& path, const QString& tooltip, std::function<void()> action);
  shell::KitBorder* BuildOptionsPanel();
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
  shell::KitLabel* MakeSectionLabel(const QString& text);
  shell::KitLabel* MakeSectionNote(const QString& text);
  shell::KitLabel* MakeSectionStatus();
  static void SetSectionStatus(shell::KitLabel* line, const QString& text);

  // preferences and host state (SessionHostState.cpp)
  void ApplyPreferencesToClient();
  void OnHostStateChanged(const client::HostStateInfo& state);
  void RefreshSessionControls();
  void UpdateFrameRateHint();
  void RefreshNumericOption();
  void UpdateHostStreamInfo();
  static void SaveHostModePreset(const QString& name);

  // status (SessionStatus.cpp)
  void BuildStatusControls();
  void UpdateConnectionState(int state);
  void UpdateStatisticsText();
  void UpdateLinkQuality();
  void UpdateFeatureStatus();
  void UpdateGamepadStatus();
  void UpdateGamepadModeButtons();
  void UpdateGamepadBridgeEnabled();
  void UpdateGamepadLocalUi();
  void OnGamepadMenuRequested();

  // microphone (SessionMicrophone.cpp)
  void ApplyUplinkFailure(const QString& text);
  void StopMicrophoneUplink();

  std::shared_ptr<Anchor> anchor_;
  QObject* frameDispatcher_ = nullptr;
  QPointer<shell::ShellView> shell_;
  std::shared_ptr<SessionLink> link_;
  SessionEnvironment env_;
  core::TouchInputTranslator translator_;
  std::set<QString> boundsLogged_;
  const bool tv_;
  QString displayName_;
  // Released by the teardown, or by the destructor when a page goes without one.
  std::unique_ptr<SessionWindowState> windowState_;

  // controls
  QVBoxLayout* rootLayout_ = nullptr;
  QWidget* content_ = nullptr;
  SessionVideoArea* videoArea_ = nullptr;
  SessionFrameView* cpuImage_ = nullptr;
  QWidget* surfaceHost_ = nullptr;  // the surface host of the media part, when built in
  QWidget* waitingPanel_ = nullptr;
  shell::KitLabel* stateTitleText_ = nullptr;
  shell::KitLabel* stateDetailText_ = nullptr;
  QWidget* busyIndicator_ = nullptr;
  shell::KitBorder* statusDot_ = nullptr;
  shell::KitLabel* statisticsText_ = nullptr;
  shell::KitLabel* linkQualityText_ = nullptr;
  shell::KitLabel* messageBanner_ = nullptr;
  shell::KitBorder* stateBanner_ = nullptr;
  shell::KitLabel* stateBannerText_ = nullptr;
  shell::KitButton* stateBannerButton_ = nullptr;
  QLineEdit* hiddenTextBox_ = nullptr;
  QScrollArea* keyboardBar_ = nullptr;
  shell::KitButton* ctrlToggle_ = nullptr;
  shell::KitButton* altToggle_ = nullptr;
  QWidget* headerBlock_ = nullptr;
  shell::KitBorder* tvInfoCard_ = nullptr;
  shell::KitBorder* optionsPanel_ = nullptr;
  QWidget* optionsStackWidget_ = nullptr;
  QVBoxLayout* optionsStack_ = nullptr;
  QBoxLayout* bodyLayout_ = nullptr;
  shell::KitButton* optionsButton_ = nullptr;
  shell::KitButton* keyboardButton_ = nullptr;
  shell::KitButton* disconnectButton_ = nullptr;
  QPointer<QWidget> salonView_;
  shell::DeadlineTimer* messageTimer_ = nullptr;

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
  std::optional<QString> microphoneUnavailableReason_;
  std::unique_ptr<client::AudioUplink> uplink_;
  std::shared_ptr<std::atomic<bool>> uplinkFailureRaised_ = std::make_shared<std::atomic<bool>>(false);
  int uplinkFailuresShown_ = 0;
  bool uplinkWasActive_ = false, uplinkEverActive_ = false, justAskedByUser_ = false;
  bool surfaceMode_ = true;
  bool stateOverVideo_ = false;
  bool videoStarted_ = false;
  int remoteWidth_ = 0, remoteHeight_ = 0;
  bool textGuard_ = false;
  bool unmappedWarned_ = false;
  bool closedByClient_ = false;
  int frameRateChoice_ = 0;
  bool videoOnlyMode_ = false;
  double mediaRate_ = 0, secondRate_ = 0;
  int watchdogCount_ = 0;
  bool microphoneWish_ = false;
  bool permissionGuard_ = false;
  bool hiddenBySalon_ = false;
  std::optional<std::int64_t> lastBackMs_;  // none: the next back press only warns
  bool teardownFinished_ = false;
  bool teardownStarted_ = false;
  client::EventToken frameToken_ = 0, formatToken_ = 0;
  std::vector<std::function<void()>> unsubscribers_;
  std::function<void()> gamepadUnsubscribe_;
  startup::HookToken menuKeyToken_ = 0;

  // mouse buttons this page pressed on the host, and where the mouse was last
  struct HeldMouse {
    std::set<int> buttons;
    int x = 0, y = 0;
  } heldMouse_;
  bool releasingCapture_ = false;

  // sections
  std::shared_ptr<IChoiceHandle<core::HostMode>> hostModeChoice_;
  std::shared_ptr<IChoiceHandle<int>> frameRateChoiceHandle_;
  shell::KitLabel* frameRateStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<std::uint16_t>> numericChoice_;
  shell::KitLabel* numericStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<QString>> codecChoice_;
  shell::KitLabel* hostStreamLine_ = nullptr;
  QString codecChoiceSignature_;
  std::shared_ptr<IToggleHandle> switchHandle_;
  shell::KitLabel* switchStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<QString>> gamepadModeChoice_;
  shell::KitLabel* gamepadStatusText_ = nullptr;
  shell::KitLabel* gamepadStatusLine_ = nullptr;
  std::shared_ptr<IToggleHandle> microphoneHandle_;
  shell::KitLabel* microphoneStatusLine_ = nullptr;
  bool extendedModesCache_ = false;
  std::optional<QString> hostStateKey_;
  bool lastSessionRemembered_ = false;
  int sectionBuilds_ = 0;
  QStringList sectionOrder_;
  std::vector<std::shared_ptr<void>> keptHandles_;
};

// Registers the session page with the shell's page factories.
void InstallSessionPage(shell::ShellPageFactories& factories);

}  // namespace brennix::app::session
