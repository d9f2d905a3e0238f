#pragma once
// The session's options panel: its eleven sections (pointer, picture, streaming
// mode, frame rate, bandwidth, codec, host screen, host cursor, microphone,
// gamepad, actions) rebuilt whenever what they offer changes, the status line of
// each, and the stored preferences handed to the client.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "brennix/app/session/SessionChoices.h"
#include "brennix/app/session/SessionHostModeRequest.h"
#include "brennix/client/SessionTypes.h"
#include "brennix/core/HostMode.h"

class QVBoxLayout;

namespace brennix::app::shell {
class DeadlineTimer;
class KitBorder;
class KitLabel;
}  // namespace brennix::app::shell

namespace brennix::app::session {

class SessionLink;
class SessionMicrophoneUplink;
class SessionPointerInput;
struct SessionEnvironment;

class SessionOptionsPanel final : public QObject {
  Q_OBJECT
 public:
  static inline const QString SwitchCapabilityKey = QStringLiteral("sw1");
  static inline const QString GamepadCapabilityKey = QStringLiteral("gamepad");
  // The codec with which the host keeps its own bandwidth.
  static inline const QString NumericBlockingCodec = QStringLiteral("h264");
  // How long a talking host has to take up a requested mode before the session
  // shows the mode it kept.
  static constexpr std::int64_t HostModeAnswerMs = 4000;

  // What the options panel reads of its page and drives of its other parts.
  struct Context {
    SessionLink& link;
    const SessionEnvironment& env;
    bool television = false;
    SessionPointerInput& pointer;
    SessionMicrophoneUplink& microphone;
    // The television layout's session card, shown at the head of the sections.
    QWidget* tvInfoCard = nullptr;
    std::function<bool()> isClosing;
    std::function<void(const QString&)> showMessage;
    std::function<void(bool stretch)> applyStretch;
    std::function<void()> videoOnly, leave, close, toggleKeyboard;
    // Posts work to the UI thread past the event at hand; dropped once the page closes.
    std::function<void(std::function<void()>)> post;
    // A preference could not be saved (told once per session).
    std::function<void()> preferenceNotSaved;
  };

  SessionOptionsPanel(Context context, QObject* parent);

  void BuildOptionSections();
  void ApplyPreferencesToClient();
  void RequestHostMode(const core::HostMode& mode);
  void OnHostStateChanged(const client::HostStateInfo& state);
  void SetHostDisplays(const QList<client::HostDisplayItem>& displays);
  void UpdateFeatureStatus();
  void UpdateGamepadStatus();
  void UpdateGamepadModeButtons();
  void UpdateGamepadBridgeEnabled();
  // Focuses the first control once the panel's new content has been laid out.
  void FocusSoon();
  // The tests' stand-in for the platform's timers.
  void PollTimers();

  static int ParseGamepadMode(const QString& mode);
  static QString NormalizeGamepadMode(const QString& mode);

  shell::KitBorder* OptionsPanel() const { return optionsPanel_; }
  QVBoxLayout* OptionsStack() const { return optionsStack_; }
  core::HostMode RequestedHostMode() const { return hostMode_.Requested(); }
  core::HostMode EffectiveHostMode() const { return hostMode_.Effective(); }
  int FrameRateChoice() const { return hostMode_.FrameRateChoice(); }
  const QList<client::HostDisplayItem>& HostDisplays() const { return hostDisplays_; }
  IChoiceHandle<core::HostMode>* HostModeChoice() const { return hostModeChoice_.get(); }
  IChoiceHandle<int>* FrameRateChoiceHandle() const { return frameRateChoiceHandle_.get(); }
  shell::KitLabel* FrameRateStatusLine() const { return frameRateStatusLine_; }
  IChoiceHandle<std::uint16_t>* NumericChoice() const { return numericChoice_.get(); }
  IChoiceHandle<QString>* CodecChoice() const { return codecChoice_.get(); }
  shell::KitLabel* HostStreamLine() const { return hostStreamLine_; }
  IChoiceHandle<QString>* GamepadModeChoice() const { return gamepadModeChoice_.get(); }
  int SectionBuilds() const { return sectionBuilds_; }
  QStringList SectionOrder() const { return sectionOrder_; }

 private:
  // The control that had the focus in the sections a rebuild replaces.
  struct FocusMark {
    QString label;
    int index = -1;
  };
  shell::KitBorder* BuildOptionsPanel();
  std::optional<FocusMark> TakeFocusFromSections();
  void RestoreFocusSoon(const FocusMark& mark);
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
                                                std::function<void(T)> onChanged,
                                                std::function<bool(const T&)> isEnabled);
  std::shared_ptr<IToggleHandle> BuildToggle(const QString& label, const QString& onLabel, const QString& offLabel,
                                             bool state, std::function<void(bool)> onChanged);
  shell::KitLabel* MakeSectionLabel(const QString& text);
  shell::KitLabel* MakeSectionNote(const QString& text);
  shell::KitLabel* MakeSectionStatus();
  static void SetSectionStatus(shell::KitLabel* line, const QString& text);

  void RefreshSessionControls();
  void UpdateFrameRateHint();
  void RefreshNumericOption();
  void UpdateHostStreamInfo();
  std::vector<std::pair<QString, QString>> GetVideoCodecChoices() const;
  void SaveHostModePreset(const QString& name);

  Context context_;
  shell::KitBorder* optionsPanel_ = nullptr;
  QVBoxLayout* optionsStack_ = nullptr;

  QList<client::HostDisplayItem> hostDisplays_;
  SessionHostModeRequest hostMode_;
  shell::DeadlineTimer* hostModeAnswer_ = nullptr;
  void AwaitHostModeAnswer();
  QString gamepadModeKey_;
  bool extendedModesCache_ = false;
  std::optional<QString> hostStateKey_;
  QString codecChoiceSignature_;

  std::shared_ptr<IChoiceHandle<core::HostMode>> hostModeChoice_;
  std::shared_ptr<IChoiceHandle<int>> frameRateChoiceHandle_;
  shell::KitLabel* frameRateStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<std::uint16_t>> numericChoice_;
  shell::KitLabel* numericStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<QString>> codecChoice_;
  shell::KitLabel* hostStreamLine_ = nullptr;
  std::shared_ptr<IToggleHandle> switchHandle_;
  shell::KitLabel* switchStatusLine_ = nullptr;
  std::shared_ptr<IChoiceHandle<QString>> gamepadModeChoice_;
  shell::KitLabel* gamepadStatusText_ = nullptr;
  shell::KitLabel* gamepadStatusLine_ = nullptr;
  int sectionBuilds_ = 0;
  QStringList sectionOrder_;
  std::vector<std::shared_ptr<void>> keptHandles_;
};

}  // namespace brennix::app::session
