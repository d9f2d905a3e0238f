// The eleven option sections and their controls.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/core/OptionCodeCatalog.h"
#include "brennix/protocol/ProtocolCodes.h"

namespace brennix::app::session {
namespace {

// Wraps a handler so that a std::exception is logged instead of escaping into the toolkit's event
// handling. The handler is stored by copy, because the control calls it long after the building
// method has returned. The generic parameter lets one wrapper serve int, bool, string and mode
// choices.
template <class F>
auto Guard(F fn) {
  return [fn](auto value) {
    try {
      fn(value);
    } catch (const std::exception& e) {
      startup::AppLog::Failure("option choice failed", e);
    }
  };
}

// Loads the stored preferences, changes a copy and saves it, so a caller touches one field and the
// others keep their stored values. An exception passes through to the Guard around the option's
// handler.
template <class Mutate>
void SavePreference(Mutate mutate) {
  startup::LocalPreferences prefs = startup::LocalPreferences::Load().Clone();
  mutate(prefs);
  prefs.Save();
}

}  // namespace

// Picks the television or touch kit in one place, so the section builders need not branch for
// their labels.
shell::KitLabel* SessionPage::MakeSectionLabel(const QString& text) {
  return tv_ ? shell::TvUiKit::FieldLabelText(text) : shell::UiKit::Text(text, QStringLiteral("label"));
}

shell::KitLabel* SessionPage::MakeSectionNote(const QString& text) {
  shell::KitLabel* note = tv_ ? shell::TvUiKit::SecondaryText(text) : shell::UiKit::Text(text, QStringLiteral("note"));
  note->setWordWrap(true);
  return note;
}

shell::KitLabel* SessionPage::MakeSectionStatus() { return tv_ ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText(); }

// Accepts null, so a status can be set before the section that owns the line has been built.
void SessionPage::SetSectionStatus(shell::KitLabel* line, const QString& text) {
  if (!line) return;
  shell::UiKit::SetStatus(line, text, false);
}

// Builds the list with the kit in use and hides the difference behind IChoiceHandle. The handler
// is guarded here, so section builders pass theirs unwrapped. Without an isEnabled function all
// entries keep their normal state.
template <class T>
std::shared_ptr<IChoiceHandle<T>> SessionPage::BuildChoice(const std::vector<std::pair<T, QString>>& items, const T& selected,
                                                           std::function<void(T)> onChanged,
                                                           std::function<bool(const T&)> isEnabled) {
  const std::vector<std::pair<T, QString>> copy(items.begin(), items.end());
  std::shared_ptr<IChoiceHandle<T>> handle;
  if (tv_) handle = std::make_shared<TvChoiceHandle<T>>(shell::TvChoiceList<T>(copy, selected, Guard(onChanged)));
  else handle = std::make_shared<ChoiceHandle<T>>(shell::ChoiceList<T>(copy, selected, Guard(onChanged)));
  if (isEnabled) {
    const auto buttons = handle->Buttons();
    // Buttons and items are matched by position, so Buttons() must follow the item order. With
    // Balanced, Sharp and Light, a refusal of Light disables buttons[2]. The double bound guards
    // against lists of different length.
    for (std::size_t i = 0; i < buttons.size() && i < copy.size(); ++i) buttons[i]->setEnabled(isEnabled(copy[i].first));
  }
  return handle;
}

// On television this is one button that carries the label itself; otherwise it is a pair of
// segments in which index 0 means on and index 1 means off.
std::shared_ptr<IToggleHandle> SessionPage::BuildToggle(const QString& label, const QString& onLabel, const QString& offLabel,
                                                        bool state, std::function<void(bool)> onChanged) {
  if (tv_) return std::make_shared<ToggleButtonControl>(label, state, Guard(onChanged));
  shell::SegmentedChoice segments({onLabel, offLabel});
  // The starting state is selected before the handler is attached, so building the control cannot
  // be taken for a user's choice.
  segments.Select(state ? 0 : 1, false);
  segments.add_Changed(Guard([onChanged](int index) { onChanged(index == 0); }));
  return std::make_shared<SegmentedToggleHandle>(segments);
}

// Touch sections go straight into the options stack, while television wraps each section in a
// panel of its own. An empty section adds nothing, so no empty panel appears.
void SessionPage::AddSection(const std::vector<QWidget*>& section) {
  if (section.empty()) return;
  if (!tv_) {
    for (QWidget* control : section) optionsStack_->addWidget(control);
    return;
  }
  auto* stack = new QVBoxLayout;
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  for (QWidget* control : section) {
    // Plain labels have no layout; the cast then gives null and they are added as they are.
    if (auto* flow = dynamic_cast<shell::FlowLayout*>(control->layout())) flow->SetSpacing(8, 8);
    stack->addWidget(control);
  }
  optionsStack_->addWidget(shell::MakePanel(stack));
}

void SessionPage::BuildOptionSections() {
  ++sectionBuilds_;
  // Holds the handles of the pointer, picture and host screen sections, which have no member of
  // their own. The other choices and toggles replace their own member when rebuilt.
  keptHandles_.clear();
  // All new sections are built before the old ones are taken out. The handle and status line
  // members therefore already point to new controls when the old widgets are scheduled for
  // deletion. The letters only name sections; the order on screen is decided further down.
  const auto a = BuildPointerModeSection();
  const auto b = BuildStretchSection();
  const auto c = BuildHostModeSection();
  const auto d = BuildFrameRateSection();
  const auto e = BuildNumericOptionSection();
  const auto f = BuildVideoCodecSection();
  const auto g = BuildDisplaySection();
  const auto h = BuildSwitchOptionSection();
  const auto i = BuildMicrophoneSection();
  const auto j = BuildGamepadModeSection();
  const auto k = BuildActionsSection();
  // The old sections go once the event that rebuilt them has returned.
  while (QLayoutItem* item = optionsStack_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      if (old == tvInfoCard_) {
        // The information card is not rebuilt but reused, so it is only detached here and added
        // again below.
        old->setParent(nullptr);
      } else {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
      }
    }
    // takeAt hands the layout item to the caller, and deleting it does not delete its widget.
    // Items without a widget, such as the closing stretch, need nothing more.
    delete item;
  }
  sectionOrder_.clear();
  auto add = [this](const char* name, const std::vector<QWidget*>& section) {
    // Records the sections that really appear, in display order. With a single host screen the
    // touch layout gives A, C, D, E, F, B, H, I, J, K, without G.
    if (!section.empty()) sectionOrder_.append(QString::fromLatin1(name));
    AddSection(section);
  };
  if (tv_) {
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Session")));
    if (tvInfoCard_) optionsStack_->addWidget(tvInfoCard_);
    add("session", BuildTvSessionSection());
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Picture")));
    add("C", c), add("D", d), add("E", e), add("F", f), add("B", b);
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Host")));
    add("H", h), add("I", i), add("J", j);
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Input")));
    add("A", a), add("G", g);
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Actions")));
    add("K", k);
    // Comes after the sections are in place, because the rebuild has replaced the handles and
    // status lines with fresh ones.
    RefreshSessionControls();
    // The control that had the focus may just have been removed, and a remote control cannot
    // navigate without one, so a visible panel gets the focus again.
    if (optionsPanel_->isVisible()) FocusOptionsPanelSoon();
    return;
  }
  add("A", a), add("C", c), add("D", d), add("E", e), add("F", f), add("B", b), add("G", g), add("H", h), add("I", i),
      add("J", j), add("K", k);
  // Takes up the spare height, so the sections stay together at the top instead of spreading out.
  optionsStack_->addStretch();
  RefreshSessionControls();
}

std::vector<QWidget*> SessionPage::BuildPointerModeSection() {
  // The handler receives the value of the entry, not its position, so listing mode 1 before mode 0
  // has no effect on what is set.
  auto choice = BuildChoice<int>({{1, startup::LocalPreferences::PointerModeLabel(1)}, {0, startup::LocalPreferences::PointerModeLabel(0)}}, static_cast<int>(translator_.Mode()),
                                 [this](int mode) { SetPointerMode(mode); }, {});
  keptHandles_.push_back(choice);
  return {MakeSectionLabel(QStringLiteral("Pointer")), choice->Control()};
}

std::vector<QWidget*> SessionPage::BuildStretchSection() {
  auto choice = BuildChoice<bool>({{false, QStringLiteral("Fit")}, {true, QStringLiteral("Stretch")}}, translator_.StretchToFill(),
                                  [this](bool stretch) {
                                    // The picture changes before the preference is saved, so a
                                    // failed save, which Guard logs, still leaves the choice in
                                    // effect for this session.
                                    ApplyStretch(stretch);
                                    SavePreference([stretch](startup::LocalPreferences& p) { p.StretchVideo = stretch; });
                                  },
                                  {});
  keptHandles_.push_back(choice);
  return {MakeSectionLabel(QStringLiteral("Picture")), choice->Control()};
}

std::vector<QWidget*> SessionPage::BuildHostModeSection() {
  // The answer is read once and used for both the list and the note below, so the two cannot
  // disagree within one build.
  extendedModesCache_ = link_->SupportsExtendedHostModes();
  std::vector<std::pair<core::HostMode, QString>> items = {
      {core::HostModes::Default(), QStringLiteral("Balanced")},
      {core::HostModes::Parse(QString::fromLatin1(core::HostModes::DetailCode)), QStringLiteral("Sharp")}};
  if (extendedModesCache_) {
    items.emplace_back(core::HostModes::Parse(QString::fromLatin1(core::HostModes::FluidCode)), QStringLiteral("Fluid"));
    const int rate = link_->DisplayRefreshRate();
    // A rate of 0 does not rule the entry out. A display at 60 or 90 does not get it, one at 120
    // does.
    if (rate == 0 || rate >= 100) {
      items.emplace_back(core::HostModes::Parse(QString::fromLatin1(core::HostModes::FluidHighCode)), QStringLiteral("Fluid 120"));
    }
  }
  items.emplace_back(core::HostModes::Parse(QString::fromLatin1(core::HostModes::LiteCode)), QStringLiteral("Light"));
  // The capabilities are captured by value, so the buttons and the note are judged by the same
  // snapshot. A later change at the host shows only after the sections are rebuilt.
  const auto capabilities = link_->HostCapabilities();
  auto choice = BuildChoice<core::HostMode>(
      items, requestedHostMode_,
      [this](core::HostMode mode) {
        RequestHostMode(mode);
        SaveHostModePreset(mode.Name());
      },
      [capabilities](const core::HostMode& mode) { return core::HostModes::IsAvailable(mode, capabilities); });
  hostModeChoice_ = choice;
  std::vector<QWidget*> section = {MakeSectionLabel(QStringLiteral("Streaming mode")), choice->Control()};
  bool anyUnavailable = false;
  // Uses the same test as the buttons, so the note about greyed modes appears exactly when a
  // listed mode is unavailable.
  for (const auto& item : items) anyUnavailable |= !core::HostModes::IsAvailable(item.first, capabilities);
  const auto state = link_->LatestHostState();
  if (anyUnavailable) {
    section.push_back(MakeSectionNote(QStringLiteral("Greyed modes are not offered by this host.")));
  } else if (!extendedModesCache_ && state && state->ModeHintFlag.value_or(false) &&
             !link_->HostHasCapability(QString::fromLatin1(core::HostModes::FluidCode))) {
    // Shown only if nothing is greyed, the extended modes are missing, a host state has arrived
    // with its hint flag set and the host does not list the fluid capability. A missing flag
    // counts as not set.
    section.push_back(MakeSectionNote(QStringLiteral("A newer host offers fluid modes as well.")));
  }
  return section;
}

std::vector<QWidget*> SessionPage::BuildFrameRateSection() {
  std::vector<std::pair<int, QString>> items;
  for (const auto& option : startup::LocalPreferences::FrameRateOptions()) items.emplace_back(option.value, option.label);
  auto choice = BuildChoice<int>(items, frameRateChoice_,
                                 [this](int rate) {
                                   // The checked value, which may differ from the one passed in,
                                   // is what is kept, saved and logged. 0 stands for automatic.
                                   frameRateChoice_ = startup::LocalPreferences::ValidateFrameRate(rate);
                                   const int saved = frameRateChoice_;
                                   SavePreference([saved](startup::LocalPreferences& p) { p.FrameRate = saved; });
                                   LogDebug(QStringLiteral("frame rate ") +
                                            (saved ? QString::number(saved) : QStringLiteral("automatic")));
                                   // The current host mode is requested again after a change of
                                   // rate. frameRateChoice_ is updated before this call, so the
                                   // request is made with the new rate already in place.
                                   RequestHostMode(requestedHostMode_);
                                 },
                                 {});
  frameRateChoiceHandle_ = choice;
  frameRateStatusLine_ = MakeSectionStatus();
  return {MakeSectionLabel(QStringLiteral("Frame rate")), choice->Control(), frameRateStatusLine_};
}

std::vector<QWidget*> SessionPage::BuildNumericOptionSection() {
  std::vector<std::pair<std::uint16_t, QString>> items;
  for (const auto& option : core::HostModes::Alternate()) items.emplace_back(option.Code, option.Label);
  const auto capabilities = link_->HostCapabilities();
  // The handler copies the item list because the local one is gone by the time a button is
  // pressed; it needs the list to find the label for the log.
  auto choice = BuildChoice<std::uint16_t>(
      items, link_->NumericOption(),
      [this, items](std::uint16_t value) {
        // The value is set and saved even if the host does not support the option; only the log
        // line tells the two cases apart.
        link_->SetNumericOption(value);
        SavePreference([value](startup::LocalPreferences& p) { p.ClientNumericOption = value; });
        QString label;
        for (const auto& item : items)
          if (item.first == value) label = item.second;
        LogDebug(QStringLiteral("bandwidth ") + label +
                 (link_->SupportsNumericOption() ? QStringLiteral(" sent") : QStringLiteral(" kept for a host that takes it")));
        RefreshNumericOption();
      },
      [capabilities](const std::uint16_t& value) { return capabilities.Supports(value); });
  numericChoice_ = choice;
  numericStatusLine_ = MakeSectionStatus();
  std::vector<QWidget*> section = {MakeSectionLabel(QStringLiteral("Bandwidth")), choice->Control()};
  // This note depends on the host having listed capabilities at all, not on whether a value is
  // really greyed.
  if (capabilities.Count() > 0) section.push_back(MakeSectionNote(QStringLiteral("Values this host cannot keep are greyed.")));
  section.push_back(numericStatusLine_);
  return section;
}

std::vector<QWidget*> SessionPage::BuildVideoCodecSection() {
  const auto choices = GetVideoCodecChoices();
  QStringList codes;
  for (const auto& [code, label] : choices) codes.append(code);
  // Joins the offered codes into one comparable text: the codes x and y give "x|y". It changes
  // when a code is added, dropped or moved, but not when only a label changes.
  codecChoiceSignature_ = codes.join(QLatin1Char('|'));
  auto choice = BuildChoice<QString>(choices, link_->CurrentOptionCode(),
                                     [this](QString code) {
                                       link_->SetOptionCode(code);
                                       SavePreference([code](startup::LocalPreferences& p) { p.ClientOptionCode = code; });
                                       // The automatic code leaves the choice to the host, so the
                                       // message says that instead of naming a codec that was
                                       // asked for.
                                       const bool automatic = code == QString::fromLatin1(core::OptionCodeCatalog::AutomaticCode);
                                       const QString label = core::OptionCodeCatalog::GetLabel(code);
                                       LogDebug(automatic ? QStringLiteral("codec chosen by the host") : QStringLiteral("codec ") + label);
                                       ShowTransientMessage(automatic ? QStringLiteral("The host picks the codec")
                                                                      : QStringLiteral("Asking the host for ") + label);
                                     },
                                     {});
  codecChoice_ = choice;
  hostStreamLine_ = MakeSectionStatus();
  return {MakeSectionLabel(QStringLiteral("Video codec")), choice->Control(), hostStreamLine_};
}

std::vector<QWidget*> SessionPage::BuildDisplaySection() {
  // With one screen or none there is nothing to choose. The empty result makes both the order list
  // and AddSection skip the section.
  if (hostDisplays_.size() <= 1) return {};
  std::vector<std::pair<std::int32_t, QString>> items;
  for (const auto& display : protocol::ProtocolCodes::Arrange(hostDisplays_)) {
    // The host names its screens: the name is shown as it stands (no placeholder
    // filled inside it, no & read as a shortcut marker).
    QString name = display.Name;
    // A doubled ampersand is drawn as a single one, so "Desk & Wall" is shown unchanged.
    name.replace(u'&', QStringLiteral("&&"));
    // A primary screen number 2 named "Desk" becomes "Screen 2 ★ Desk (1920x1080)". The arg calls
    // apply only to the size text, so a "%1" in the name stays untouched. The entry's value is the
    // display's Id, which need not equal the number shown.
    items.emplace_back(display.Id, QStringLiteral("Screen ") + QString::number(display.Number) +
                                       (display.Primary ? QStringLiteral(" \u2605") : QString()) + u' ' + name +
                                       QStringLiteral(" (%1x%2)").arg(display.Width).arg(display.Height));
  }
  auto choice = BuildChoice<std::int32_t>(items, link_->SelectedDisplayId(),
                                          [this](std::int32_t id) { link_->SelectHostDisplay(id); }, {});
  keptHandles_.push_back(choice);
  return {MakeSectionLabel(QStringLiteral("Host screen")), choice->Control()};
}

std::vector<QWidget*> SessionPage::BuildSwitchOptionSection() {
  auto handle = BuildToggle(QStringLiteral("Host cursor"), QStringLiteral("Shown"), QStringLiteral("Hidden"), link_->SwitchOption(),
                            [this](bool on) {
                              link_->SetSwitchOption(on);
                              SavePreference([on](startup::LocalPreferences& p) { p.ClientSwitch = on; });
                              LogDebug(on ? QStringLiteral("host cursor on") : QStringLiteral("host cursor off"));
                            });
  switchHandle_ = handle;
  switchStatusLine_ = MakeSectionStatus();
  // The television toggle already carries its label, so only the touch layout adds one above it.
  if (tv_) return {handle->Control(), switchStatusLine_};
  return {MakeSectionLabel(QStringLiteral("Host cursor")), handle->Control(), switchStatusLine_};
}

std::vector<QWidget*> SessionPage::BuildMicrophoneSection() {
  // The toggle starts from the wish held by the page, and a change only starts the permission
  // step. Unlike the host cursor, nothing is saved in this handler.
  auto handle = BuildToggle(QStringLiteral("Microphone"), QStringLiteral("Microphone"), QStringLiteral("Muted"), microphoneWish_,
                            [this](bool on) { StartMicrophonePermission(on); });
  microphoneHandle_ = handle;
  microphoneStatusLine_ = MakeSectionStatus();
  if (tv_) return {handle->Control(), microphoneStatusLine_};
  return {MakeSectionLabel(QStringLiteral("Microphone")), handle->Control(), microphoneStatusLine_};
}

std::vector<QWidget*> SessionPage::BuildGamepadModeSection() {
  std::vector<std::pair<QString, QString>> items;
  for (const auto& option : startup::LocalPreferences::GamepadModeOptions()) items.emplace_back(option.value, option.label);
  auto choice = BuildChoice<QString>(items, gamepadModeKey_,
                                     [this](QString key) {
                                       // The key and the bridge's mode are set before the two
                                       // update calls, so these run with the new mode in place.
                                       // The preference is saved in between, so if saving throws,
                                       // the updates are skipped and Guard logs the failure.
                                       gamepadModeKey_ = key;
                                       env_.gamepad.setMode(ParseGamepadMode(key));
                                       SavePreference([key](startup::LocalPreferences& p) { p.GamepadMode = key; });
                                       UpdateGamepadBridgeEnabled();
                                       UpdateGamepadModeButtons();
                                       LogDebug(QStringLiteral("gamepad mode ") + key);
                                     },
                                     {});
  gamepadModeChoice_ = choice;
  // The note and the status line both start without text; they are kept in members so that they
  // can be filled later without a rebuild.
  gamepadStatusText_ = MakeSectionNote(QString());
  gamepadStatusLine_ = MakeSectionStatus();
  return {MakeSectionLabel(QStringLiteral("Gamepad")), choice->Control(), gamepadStatusText_, gamepadStatusLine_};
}

std::vector<QWidget*> SessionPage::BuildActionsSection() {
  // Television gets only the host action here, because its Disconnect row sits in the session
  // section. The video-only button is offered in the touch layout alone.
  if (tv_) {
    auto* row = shell::TvUiKit::ListRow(QStringLiteral("Host action"), [this] { link_->InvokeHostAction(); },
                                 QStringLiteral("Runs the host's own action"));
    return {shell::TvUiKit::MakeFocusable(row)};
  }
  auto* flow = new shell::FlowLayout(nullptr, 8, 8);
  auto* panel = MakePanel(flow);
  flow->addWidget(shell::UiKit::Button(QStringLiteral("Host action"), QStringLiteral("secondary"), [this] { link_->InvokeHostAction(); }));
  flow->addWidget(shell::UiKit::Button(QStringLiteral("Video only"), QStringLiteral("secondary"), [this] { SetVideoOnlyMode(true); }));
  auto* leave = shell::UiKit::Button(QStringLiteral("Disconnect"), QStringLiteral("secondary"), [this] { StartTeardown(); });
  // Disconnect takes the error colour so that it stands out from the harmless buttons beside it;
  // the television row does the same.
  theme::style::SetCodeForeground(leave, shell::UiKit::Brush(theme::AppPalette::ErrorBrush));
  flow->addWidget(leave);
  return {shell::UiKit::Text(QStringLiteral("Actions"), QStringLiteral("label")), panel};
}

// These rows form the first section of the television panel, with the way back to the picture on
// top. Each row is passed through MakeFocusable, since a remote control can reach only what takes
// the focus.
std::vector<QWidget*> SessionPage::BuildTvSessionSection() {
  auto* close = shell::TvUiKit::ListRow(QStringLiteral("Back to the picture"), [this] { CloseOptionsPanel(); },
                                 QStringLiteral("Closes this panel"));
  auto* keyboard = shell::TvUiKit::ListRow(QStringLiteral("Keyboard"), [this] { ToggleKeyboardBar(); },
                                    QStringLiteral("Shows or hides the key bar"));
  auto* leave = shell::TvUiKit::ListRow(QStringLiteral("Disconnect"), [this] { StartTeardown(); }, QStringLiteral("Ends the session"));
  theme::style::SetCodeForeground(leave, shell::UiKit::Brush(theme::AppPalette::ErrorBrush));
  return {shell::TvUiKit::MakeFocusable(close), shell::TvUiKit::MakeFocusable(keyboard), shell::TvUiKit::MakeFocusable(leave)};
}

}  // namespace brennix::app::session
