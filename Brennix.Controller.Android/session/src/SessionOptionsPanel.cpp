/*
 * Builds the panel of session options and keeps it in step with the host. The constructor makes an
 * empty frame; BuildOptionSections fills it and is run again whenever the set of choices changes,
 * while RefreshSessionControls updates the existing controls in place. A user's choice goes to the
 * link, the pointer, the microphone or the gamepad, and in most sections is saved as a preference
 * too. Host reports come in through OnHostStateChanged, which decides between a rebuild and a
 * refresh. Rebuilds replace the widgets and handles, so the focus is noted before and put back
 * afterwards.
 */
#include "brennix/app/session/SessionOptionsPanel.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "brennix/app/session/SessionEnvironment.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/session/SessionLog.h"
#include "brennix/app/session/SessionMicrophoneUplink.h"
#include "brennix/app/session/SessionPointerInput.h"
#include "brennix/app/shell/DeadlineTimer.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/core/OptionCodeCatalog.h"
#include "brennix/protocol/ProtocolCodes.h"

namespace brennix::app::session {
namespace {

const QString kSep = QStringLiteral(" \u00B7 ");

// A missing value becomes an empty string, so it still keeps its place in a joined key.
QString Plain(const std::optional<std::int32_t>& v) { return v ? QString::number(*v) : QString(); }

// Wraps a choice's callback so that a standard exception is logged and does not travel up into
// Qt's event handling, which does not support that. The callback is copied into the wrapper.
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

// A choice that could not be saved still applies to this session; `notSaved` tells the user.
template <class Mutate>
void SavePreference(const std::function<void()>& notSaved, Mutate mutate) {
  // Loading just before saving limits the write to what `mutate` changes; preferences stored since
  // the panel was built are kept.
  startup::LocalPreferences prefs = startup::LocalPreferences::Load().Clone();
  mutate(prefs);
  if (!prefs.Save() && notSaved) notSaved();
}

// The controls of the sections that take the focus, in the order the user meets them.
void CollectFocusable(QWidget* root, QList<QWidget*>& out) {
  // Goes depth first, parent before child, so the list follows the order in which the widgets were
  // added.
  for (QObject* object : root->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // A hidden widget is skipped together with everything inside it, and so is a separate window.
    // A disabled one is merely left out of the list while its children are still visited.
    if (!child || child->isWindow() || child->isHidden()) continue;
    if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled()) out.append(child);
    CollectFocusable(child, out);
  }
}

// Gives a name by which a control can be found again after a rebuild has replaced the widget.
// Names may repeat or be empty, which is why FocusMark holds a position as well.
QString FocusLabel(QWidget* control) {
  if (auto* kit = qobject_cast<shell::KitButton*>(control); kit && !kit->ContentText().isEmpty())
    return kit->ContentText();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return control->accessibleName();
}

}  // namespace

// hostMode_ is built from context_.link, so context_ has to be declared before it in the class.
// The sections are not built here.
SessionOptionsPanel::SessionOptionsPanel(Context context, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      hostMode_(context_.link),
      gamepadModeKey_(startup::LocalPreferences::DefaultGamepadMode) {
  optionsPanel_ = BuildOptionsPanel();
  hostModeAnswer_ = new shell::DeadlineTimer(*context_.env.clock, this);
}

void SessionOptionsPanel::PollTimers() { hostModeAnswer_->Poll(); }

// The limit runs once the host talks: a request made before the host is there
// waits for it.
void SessionOptionsPanel::AwaitHostModeAnswer() {
  if (!hostMode_.Pending()) {
    // With no request waiting, a limit still running would end nothing, so it is stopped.
    hostModeAnswer_->Stop();
    return;
  }
  // A limit already running is left alone: frequent host reports must not keep pushing the
  // deadline back.
  if (hostModeAnswer_->IsActive() || !context_.link.LatestHostState()) return;
  hostModeAnswer_->Start(HostModeAnswerMs, [this] {
    // A request that ran out changes what the streaming mode section shows as selected, and that
    // selection is set when the section is built.
    if (hostMode_.Expire(context_.link.CurrentHostMode())) BuildOptionSections();
  });
}

// Makes the lasting frame, a caption above a scroll area. Rebuilds replace just the contents of
// optionsStack_, so the caption's close button and the panel itself survive them.
shell::KitBorder* SessionOptionsPanel::BuildOptionsPanel() {
  auto* caption = new QHBoxLayout;
  caption->setContentsMargins(14, 10, 8, 6);
  caption->addWidget(context_.television
                         ? shell::TvUiKit::SectionCaption(QStringLiteral("Session options"))
                         : shell::UiKit::Text(QStringLiteral("Session options"), QStringLiteral("title")),
                     1);
  shell::KitButton* close = shell::UiKit::IconButton(
      shell::KitIcons::PanelClose, QStringLiteral("Close options"), [this] { context_.close(); }, 20);
  theme::style::AddClasses(close, {QStringLiteral("btn"), QStringLiteral("ghost")});
  caption->addWidget(close);
  auto* stackWidget = new QWidget;
  optionsStack_ = new QVBoxLayout(stackWidget);
  optionsStack_->setContentsMargins(14, 4, 14, 14);
  optionsStack_->setSpacing(8);
  auto* scroll = new shell::KitScrollArea;
  scroll->setWidget(stackWidget);
  // Lets the contents follow the panel's width. As sideways scrolling is off, notes have to wrap
  // to stay readable.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(caption);
  column->addWidget(scroll, 1);
  auto* panel = new shell::KitBorder;
  panel->SetChild(shell::MakePanel(column));
  panel->SetBackground(shell::UiKit::Brush(theme::AppPalette::SurfaceBrush));
  panel->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 1);
  // A starting limit; the page's LayoutOptionsPanel replaces it once the page has a size.
  panel->setMaximumHeight(320);
  // Starts hidden; the page shows and hides it.
  panel->hide();
  return panel;
}

// Notes which section control has the focus and parks the focus on the panel. Call it while the
// old sections are still in place. A focus elsewhere, such as on the caption's close button, is
// left alone and gives no mark.
std::optional<SessionOptionsPanel::FocusMark> SessionOptionsPanel::TakeFocusFromSections() {
  QWidget* focused = QApplication::focusWidget();
  QWidget* sections = optionsStack_->parentWidget();
  if (!focused || !sections->isAncestorOf(focused)) return std::nullopt;
  QList<QWidget*> controls;
  CollectFocusable(sections, controls);
  // The position is -1 if the focused widget is not in the list, for instance because it is
  // disabled; the label is then the only clue.
  FocusMark mark{FocusLabel(focused), static_cast<int>(controls.indexOf(focused))};
  // Hiding the focused control would hand the focus on along the window's chain,
  // as far as the header's Disconnect: the panel holds it meanwhile.
  optionsPanel_->setFocus(Qt::OtherFocusReason);
  return mark;
}

// Finds the new control that matches the mark, by label first and by position second. It is posted
// because the rebuilt sections have yet to be laid out and shown.
void SessionOptionsPanel::RestoreFocusSoon(const FocusMark& mark) {
  context_.post([this, mark] {
    // If the focus is no longer on the panel itself, something has moved it since, and that choice
    // is respected.
    if (!optionsPanel_->isVisible() || QApplication::focusWidget() != optionsPanel_) return;
    QList<QWidget*> controls;
    CollectFocusable(optionsStack_->parentWidget(), controls);
    QWidget* target = nullptr;
    int distance = 0;
    for (int i = 0; i < controls.size(); ++i) {
      if (FocusLabel(controls[i]) != mark.label) continue;
      // Among equal labels the nearest position wins. For a mark at 5, labels at 3 and 6 give 6;
      // labels at 3 and 7 are equally far, and the strict comparison keeps 3.
      if (!target || std::abs(i - mark.index) < distance) target = controls[i], distance = std::abs(i - mark.index);
    }
    // The label is gone, so the control now at the old position is taken. If that position is -1
    // or past the end, the focus stays on the panel.
    if (!target && mark.index >= 0 && mark.index < controls.size()) target = controls[mark.index];
    if (target) target->setFocus(Qt::OtherFocusReason);
  });
}

void SessionOptionsPanel::FocusSoon() {
  // After the panel's new content has been laid out; bound to the page.
  context_.post([this] {
    // The panel may have been closed between the post and this call.
    if (!optionsPanel_->isVisible()) return;
    QWidget* target = context_.television ? shell::UiKit::FindFocusableDescendant(optionsPanel_)
                                          : shell::UiKit::FindFirstFocusable(optionsPanel_);
    if (target) target->setFocus(Qt::TabFocusReason);
  });
}

shell::KitLabel* SessionOptionsPanel::MakeSectionLabel(const QString& text) {
  return context_.television ? shell::TvUiKit::FieldLabelText(text) : shell::UiKit::Text(text, QStringLiteral("label"));
}

shell::KitLabel* SessionOptionsPanel::MakeSectionNote(const QString& text) {
  shell::KitLabel* note =
      context_.television ? shell::TvUiKit::SecondaryText(text) : shell::UiKit::Text(text, QStringLiteral("note"));
  note->setWordWrap(true);
  return note;
}

shell::KitLabel* SessionOptionsPanel::MakeSectionStatus() {
  return context_.television ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
}

void SessionOptionsPanel::SetSectionStatus(shell::KitLabel* line, const QString& text) {
  // Callers may pass a line whose section has not been built yet.
  if (!line) return;
  shell::UiKit::SetStatus(line, text, false);
}

// Makes a list of options in the television or the touch style behind one handle type, so the
// sections need not know which it is. Items are copied, callbacks are guarded, and an empty
// `isEnabled` leaves the buttons as they are.
template <class T>
std::shared_ptr<IChoiceHandle<T>> SessionOptionsPanel::BuildChoice(const std::vector<std::pair<T, QString>>& items,
                                                                   const T& selected, std::function<void(T)> onChanged,
                                                                   std::function<bool(const T&)> isEnabled) {
  const std::vector<std::pair<T, QString>> copy(items.begin(), items.end());
  std::shared_ptr<IChoiceHandle<T>> handle;
  if (context_.television)
    handle = std::make_shared<TvChoiceHandle<T>>(shell::TvChoiceList<T>(copy, selected, Guard(onChanged)));
  else handle = std::make_shared<ChoiceHandle<T>>(shell::ChoiceList<T>(copy, selected, Guard(onChanged)));
  if (isEnabled) {
    const auto buttons = handle->Buttons();
    // Button i stands for item i. Both sizes are checked so that a differing count cannot run past
    // either list.
    for (std::size_t i = 0; i < buttons.size() && i < copy.size(); ++i)
      buttons[i]->setEnabled(isEnabled(copy[i].first));
  }
  return handle;
}

// A television gets one button that carries the label itself; elsewhere there are two segments and
// the caller adds a label above. Segment 0 is the on state, so index 0 reaches `onChanged` as
// true.
std::shared_ptr<IToggleHandle> SessionOptionsPanel::BuildToggle(const QString& label, const QString& onLabel,
                                                                const QString& offLabel, bool state,
                                                                std::function<void(bool)> onChanged) {
  if (context_.television) return std::make_shared<ToggleButtonControl>(label, state, Guard(onChanged));
  shell::SegmentedChoice segments({onLabel, offLabel});
  // The starting state is selected before the handler is attached, so building the toggle does not
  // count as a user's choice.
  segments.Select(state ? 0 : 1, false);
  segments.add_Changed(Guard([onChanged](int index) { onChanged(index == 0); }));
  return std::make_shared<SegmentedToggleHandle>(segments);
}

// An empty section adds nothing, which is how a section leaves itself out. On a television the
// controls are grouped in a panel of their own; elsewhere they go straight into the stack.
void SessionOptionsPanel::AddSection(const std::vector<QWidget*>& section) {
  if (section.empty()) return;
  if (!context_.television) {
    for (QWidget* control : section) optionsStack_->addWidget(control);
    return;
  }
  auto* stack = new QVBoxLayout;
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  for (QWidget* control : section) {
    if (auto* flow = dynamic_cast<shell::FlowLayout*>(control->layout())) flow->SetSpacing(8, 8);
    stack->addWidget(control);
  }
  optionsStack_->addWidget(shell::MakePanel(stack));
}

// Replaces all sections. The new ones are built first, which already points the handle and line
// members at the new widgets; then the focus is noted, the old widgets are removed, and the new
// ones are added in the order for the device. The refresh at the end fills in texts and enabled
// states.
void SessionOptionsPanel::BuildOptionSections() {
  ++sectionBuilds_;
  // Holds the handles that no other member keeps. They live until the next rebuild.
  keptHandles_.clear();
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
  // Has to run before the old controls are hidden, while the focused one can still be found.
  const std::optional<FocusMark> focusMark = TakeFocusFromSections();
  // The old sections go once the event that rebuilt them has returned.
  while (QLayoutItem* item = optionsStack_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // The card is made once by the page and holds its status labels, so it is only detached here
      // and is added again below.
      if (old == context_.tvInfoCard) {
        old->setParent(nullptr);
      } else {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
      }
    }
    // takeAt hands the layout item to the caller. Deleting it does not delete the widget, which is
    // dealt with above; spacers have no widget and end here.
    delete item;
  }
  sectionOrder_.clear();
  // Records the sections that are really shown, so one left out, such as the display section for a
  // single screen, is missing from sectionOrder_.
  auto add = [this](const char* name, const std::vector<QWidget*>& section) {
    if (!section.empty()) sectionOrder_.append(QString::fromLatin1(name));
    AddSection(section);
  };
  if (context_.television) {
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Session")));
    if (context_.tvInfoCard) optionsStack_->addWidget(context_.tvInfoCard);
    // Comes first, so the way back to the picture, the keyboard and Disconnect are reached without
    // passing the settings.
    add("session", BuildTvSessionSection());
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Picture")));
    add("C", c), add("D", d), add("E", e), add("F", f), add("B", b);
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Host")));
    add("H", h), add("I", i), add("J", j);
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Input")));
    add("A", a), add("G", g);
    optionsStack_->addWidget(shell::TvUiKit::SectionCaption(QStringLiteral("Actions")));
    add("K", k);
    RefreshSessionControls();
    // With no mark but an open panel, the focus is sent to a control anyway, since a remote needs
    // one to start from. The touch branch below does not do this.
    if (focusMark) RestoreFocusSoon(*focusMark);
    else if (optionsPanel_->isVisible()) FocusSoon();
    return;
  }
  add("A", a), add("C", c), add("D", d), add("E", e), add("F", f), add("B", b), add("G", g), add("H", h), add("I", i),
      add("J", j), add("K", k);
  // Takes the spare height, so that a short list stays at the top and is not spread out.
  optionsStack_->addStretch();
  RefreshSessionControls();
  if (focusMark) RestoreFocusSoon(*focusMark);
}

// The change goes to the pointer object alone; nothing is saved from here. No later refresh
// touches this choice, so its handle is merely kept alive.
std::vector<QWidget*> SessionOptionsPanel::BuildPointerModeSection() {
  auto choice = BuildChoice<int>(
      {{1, startup::LocalPreferences::PointerModeLabel(1)}, {0, startup::LocalPreferences::PointerModeLabel(0)}},
      static_cast<int>(context_.pointer.Translator().Mode()), [this](int mode) { context_.pointer.SetMode(mode); }, {});
  keptHandles_.push_back(choice);
  return {MakeSectionLabel(QStringLiteral("Pointer")), choice->Control()};
}

std::vector<QWidget*> SessionOptionsPanel::BuildStretchSection() {
  auto choice =
      BuildChoice<bool>({{false, QStringLiteral("Fit")}, {true, QStringLiteral("Stretch")}},
                        context_.pointer.Translator().StretchToFill(),
                        [this](bool stretch) {
                          // Applied before it is saved, so the picture changes even if the
                          // preference cannot be stored.
                          context_.applyStretch(stretch);
                          SavePreference(context_.preferenceNotSaved,
                                         [stretch](startup::LocalPreferences& p) { p.StretchVideo = stretch; });
                        },
                        {});
  keptHandles_.push_back(choice);
  return {MakeSectionLabel(QStringLiteral("Picture")), choice->Control()};
}

// Offers Balanced, Sharp and Light on any host, with the fluid modes between them if the host
// supports extended modes. Modes the host's capabilities rule out are shown greyed.
std::vector<QWidget*> SessionOptionsPanel::BuildHostModeSection() {
  // Remembered so that OnHostStateChanged can see when the answer changes and rebuild the list.
  extendedModesCache_ = context_.link.SupportsExtendedHostModes();
  std::vector<std::pair<core::HostMode, QString>> items = {
      {core::HostModes::Default(), QStringLiteral("Balanced")},
      {core::HostModes::Parse(QString::fromLatin1(core::HostModes::DetailCode)), QStringLiteral("Sharp")}};
  if (extendedModesCache_) {
    items.emplace_back(core::HostModes::Parse(QString::fromLatin1(core::HostModes::FluidCode)),
                       QStringLiteral("Fluid"));
    const int rate = context_.link.DisplayRefreshRate();
    // Rates of 0, 100 and 120 offer the mode, 60 leaves it out: a rate of 0 does not rule it out.
    if (rate == 0 || rate >= 100) {
      items.emplace_back(core::HostModes::Parse(QString::fromLatin1(core::HostModes::FluidHighCode)),
                         QStringLiteral("Fluid 120"));
    }
  }
  items.emplace_back(core::HostModes::Parse(QString::fromLatin1(core::HostModes::LiteCode)), QStringLiteral("Light"));
  // The test for greying uses this snapshot. It is applied when the buttons are made, so new
  // capabilities show after the next rebuild.
  const auto capabilities = context_.link.HostCapabilities();
  // Selects the mode that was asked for, which may differ from the current one while the host has
  // yet to answer.
  auto choice = BuildChoice<core::HostMode>(
      items, hostMode_.Requested(),
      [this](core::HostMode mode) {
        RequestHostMode(mode);
        SaveHostModePreset(mode.Name());
      },
      [capabilities](const core::HostMode& mode) { return core::HostModes::IsAvailable(mode, capabilities); });
  hostModeChoice_ = choice;
  std::vector<QWidget*> section = {MakeSectionLabel(QStringLiteral("Streaming mode")), choice->Control()};
  bool anyUnavailable = false;
  for (const auto& item : items) anyUnavailable |= !core::HostModes::IsAvailable(item.first, capabilities);
  const auto state = context_.link.LatestHostState();
  // At most one note appears. Greyed modes are explained first; the hint about a newer host needs
  // the host's own flag and a host without the fluid capability.
  if (anyUnavailable) {
    section.push_back(MakeSectionNote(QStringLiteral("Greyed modes are not offered by this host.")));
  } else if (!extendedModesCache_ && state && state->ModeHintFlag.value_or(false) &&
             !context_.link.HostHasCapability(QString::fromLatin1(core::HostModes::FluidCode))) {
    section.push_back(MakeSectionNote(QStringLiteral("A newer host offers fluid modes as well.")));
  }
  return section;
}

std::vector<QWidget*> SessionOptionsPanel::BuildFrameRateSection() {
  std::vector<std::pair<int, QString>> items;
  for (const auto& option : startup::LocalPreferences::FrameRateOptions())
    items.emplace_back(option.value, option.label);
  auto choice = BuildChoice<int>(
      items, hostMode_.FrameRateChoice(),
      [this](int rate) {
        // The value is validated and then read back, so what is saved and logged is the rate
        // really in use, with 0 logged as automatic.
        hostMode_.SetFrameRateChoice(startup::LocalPreferences::ValidateFrameRate(rate));
        const int saved = hostMode_.FrameRateChoice();
        SavePreference(context_.preferenceNotSaved, [saved](startup::LocalPreferences& p) { p.FrameRate = saved; });
        LogSession(QStringLiteral("frame rate ") + (saved ? QString::number(saved) : QStringLiteral("automatic")));
        // Asks for the same mode again, so that a request is made with the new rate.
        RequestHostMode(hostMode_.Requested());
      },
      {});
  frameRateChoiceHandle_ = choice;
  frameRateStatusLine_ = MakeSectionStatus();
  return {MakeSectionLabel(QStringLiteral("Frame rate")), choice->Control(), frameRateStatusLine_};
}

// The choice is kept even when the host does not support the option; the log line tells the two
// cases apart. Single values the host's capabilities exclude are greyed, and RefreshNumericOption
// greys the whole control if need be.
std::vector<QWidget*> SessionOptionsPanel::BuildNumericOptionSection() {
  std::vector<std::pair<std::uint16_t, QString>> items;
  for (const auto& option : core::HostModes::Alternate()) items.emplace_back(option.Code, option.Label);
  const auto capabilities = context_.link.HostCapabilities();
  auto choice = BuildChoice<std::uint16_t>(
      items, context_.link.NumericOption(),
      [this, items](std::uint16_t value) {
        context_.link.SetNumericOption(value);
        SavePreference(context_.preferenceNotSaved,
                       [value](startup::LocalPreferences& p) { p.ClientNumericOption = value; });
        QString label;
        for (const auto& item : items)
          if (item.first == value) label = item.second;
        LogSession(QStringLiteral("bandwidth ") + label +
                   (context_.link.SupportsNumericOption() ? QStringLiteral(" sent")
                                                          : QStringLiteral(" kept for a host that takes it")));
        // Selects what the link now holds, which keeps the buttons in step with it.
        RefreshNumericOption();
      },
      [capabilities](const std::uint16_t& value) { return capabilities.Supports(value); });
  numericChoice_ = choice;
  numericStatusLine_ = MakeSectionStatus();
  std::vector<QWidget*> section = {MakeSectionLabel(QStringLiteral("Bandwidth")), choice->Control()};
  if (capabilities.Count() > 0)
    section.push_back(MakeSectionNote(QStringLiteral("Values this host cannot keep are greyed.")));
  section.push_back(numericStatusLine_);
  return section;
}

std::vector<QWidget*> SessionOptionsPanel::BuildVideoCodecSection() {
  const auto choices = GetVideoCodecChoices();
  QStringList codes;
  for (const auto& [code, label] : choices) codes.append(code);
  // Joins the offered codes into one string. OnHostStateChanged builds the same string from the
  // latest report and rebuilds the sections only if the two differ.
  codecChoiceSignature_ = codes.join(QLatin1Char('|'));
  auto choice = BuildChoice<QString>(
      choices, context_.link.CurrentOptionCode(),
      [this](QString code) {
        context_.link.SetOptionCode(code);
        SavePreference(context_.preferenceNotSaved,
                       [code](startup::LocalPreferences& p) { p.ClientOptionCode = code; });
        const bool automatic = code == QString::fromLatin1(core::OptionCodeCatalog::AutomaticCode);
        const QString label = core::OptionCodeCatalog::GetLabel(code);
        LogSession(automatic ? QStringLiteral("codec chosen by the host") : QStringLiteral("codec ") + label);
        // Worded as a request, since the codec in use is the host's to report; the line under the
        // choice shows that.
        context_.showMessage(automatic ? QStringLiteral("The host picks the codec")
                                       : QStringLiteral("Asking the host for ") + label);
      },
      {});
  codecChoice_ = choice;
  hostStreamLine_ = MakeSectionStatus();
  return {MakeSectionLabel(QStringLiteral("Video codec")), choice->Control(), hostStreamLine_};
}

std::vector<QWidget*> SessionOptionsPanel::BuildDisplaySection() {
  // With no screen or a single one there is nothing to choose, and the empty list makes AddSection
  // skip the section.
  if (hostDisplays_.size() <= 1) return {};
  std::vector<std::pair<std::int32_t, QString>> items;
  for (const auto& display : protocol::ProtocolCodes::Arrange(hostDisplays_)) {
    // The host names its screens: the name is shown as it stands (no placeholder
    // filled inside it, no & read as a shortcut marker).
    QString name = display.Name;
    name.replace(u'&', QStringLiteral("&&"));
    // Primary screen 2, named "A & B", at 1920 by 1080 becomes "Screen 2 ★ A && B (1920x1080)".
    // The size is filled in on its own piece, before joining.
    items.emplace_back(display.Id, QStringLiteral("Screen ") + QString::number(display.Number) +
                                       (display.Primary ? QStringLiteral(" \u2605") : QString()) + u' ' + name +
                                       QStringLiteral(" (%1x%2)").arg(display.Width).arg(display.Height));
  }
  // The selection goes to the link and is not stored as a preference.
  auto choice = BuildChoice<std::int32_t>(items, context_.link.SelectedDisplayId(),
                                          [this](std::int32_t id) { context_.link.SelectHostDisplay(id); }, {});
  keptHandles_.push_back(choice);
  return {MakeSectionLabel(QStringLiteral("Host screen")), choice->Control()};
}

std::vector<QWidget*> SessionOptionsPanel::BuildSwitchOptionSection() {
  // Starts from the link's value. Whether the host supports the switch is not asked here;
  // UpdateFeatureStatus greys it and explains why.
  auto handle = BuildToggle(QStringLiteral("Host cursor"), QStringLiteral("Shown"), QStringLiteral("Hidden"),
                            context_.link.SwitchOption(), [this](bool on) {
                              context_.link.SetSwitchOption(on);
                              SavePreference(context_.preferenceNotSaved,
                                             [on](startup::LocalPreferences& p) { p.ClientSwitch = on; });
                              LogSession(on ? QStringLiteral("host cursor on") : QStringLiteral("host cursor off"));
                            });
  switchHandle_ = handle;
  switchStatusLine_ = MakeSectionStatus();
  // The television toggle already carries its label, so a separate one would repeat it.
  if (context_.television) return {handle->Control(), switchStatusLine_};
  return {MakeSectionLabel(QStringLiteral("Host cursor")), handle->Control(), switchStatusLine_};
}

// The toggle does not switch the microphone itself: it hands the wish to StartPermission, which
// may have to ask the user first. SetControls then points the microphone object at the new
// widgets, and the refresh that ends the rebuild brings them up to date.
std::vector<QWidget*> SessionOptionsPanel::BuildMicrophoneSection() {
  auto handle =
      BuildToggle(QStringLiteral("Microphone"), QStringLiteral("Microphone"), QStringLiteral("Muted"),
                  context_.microphone.MicrophoneWish(), [this](bool on) { context_.microphone.StartPermission(on); });
  shell::KitLabel* statusLine = MakeSectionStatus();
  context_.microphone.SetControls(handle, statusLine);
  if (context_.television) return {handle->Control(), statusLine};
  return {MakeSectionLabel(QStringLiteral("Microphone")), handle->Control(), statusLine};
}

std::vector<QWidget*> SessionOptionsPanel::BuildGamepadModeSection() {
  std::vector<std::pair<QString, QString>> items;
  for (const auto& option : startup::LocalPreferences::GamepadModeOptions())
    items.emplace_back(option.value, option.label);
  auto choice = BuildChoice<QString>(items, gamepadModeKey_,
                                     [this](QString key) {
                                       gamepadModeKey_ = key;
                                       // Must come before UpdateGamepadBridgeEnabled, which reads
                                       // the mode back from the gamepad bridge.
                                       context_.env.gamepad.setMode(ParseGamepadMode(key));
                                       SavePreference(context_.preferenceNotSaved,
                                                      [key](startup::LocalPreferences& p) { p.GamepadMode = key; });
                                       UpdateGamepadBridgeEnabled();
                                       UpdateGamepadModeButtons();
                                       LogSession(QStringLiteral("gamepad mode ") + key);
                                     },
                                     {});
  gamepadModeChoice_ = choice;
  gamepadStatusText_ = MakeSectionNote(QString());
  gamepadStatusLine_ = MakeSectionStatus();
  return {MakeSectionLabel(QStringLiteral("Gamepad")), choice->Control(), gamepadStatusText_, gamepadStatusLine_};
}

// The television list holds the host action alone, because its way out is in
// BuildTvSessionSection. Elsewhere the row repeats the header's video-only and disconnect actions.
std::vector<QWidget*> SessionOptionsPanel::BuildActionsSection() {
  if (context_.television) {
    auto* row = shell::TvUiKit::ListRow(
        QStringLiteral("Host action"), [this] { context_.link.InvokeHostAction(); },
        QStringLiteral("Runs the host's own action"));
    return {shell::TvUiKit::MakeFocusable(row)};
  }
  auto* flow = new shell::FlowLayout(nullptr, 8, 8);
  auto* panel = shell::MakePanel(flow);
  flow->addWidget(shell::UiKit::Button(QStringLiteral("Host action"), QStringLiteral("secondary"),
                                       [this] { context_.link.InvokeHostAction(); }));
  flow->addWidget(shell::UiKit::Button(QStringLiteral("Video only"), QStringLiteral("secondary"),
                                       [this] { context_.videoOnly(); }));
  auto* leave =
      shell::UiKit::Button(QStringLiteral("Disconnect"), QStringLiteral("secondary"), [this] { context_.leave(); });
  theme::style::SetCodeForeground(leave, shell::UiKit::Brush(theme::AppPalette::ErrorBrush));
  flow->addWidget(leave);
  return {shell::UiKit::Text(QStringLiteral("Actions"), QStringLiteral("label")), panel};
}

// Used on a television only, where no header bar offers these actions.
std::vector<QWidget*> SessionOptionsPanel::BuildTvSessionSection() {
  auto* close = shell::TvUiKit::ListRow(
      QStringLiteral("Back to the picture"), [this] { context_.close(); }, QStringLiteral("Closes this panel"));
  auto* keyboard = shell::TvUiKit::ListRow(
      QStringLiteral("Keyboard"), [this] { context_.toggleKeyboard(); }, QStringLiteral("Shows or hides the key bar"));
  auto* leave = shell::TvUiKit::ListRow(
      QStringLiteral("Disconnect"), [this] { context_.leave(); }, QStringLiteral("Ends the session"));
  theme::style::SetCodeForeground(leave, shell::UiKit::Brush(theme::AppPalette::ErrorBrush));
  return {shell::TvUiKit::MakeFocusable(close), shell::TvUiKit::MakeFocusable(keyboard),
          shell::TvUiKit::MakeFocusable(leave)};
}

void SessionOptionsPanel::UpdateFeatureStatus() {
  if (!switchHandle_ || !switchStatusLine_) return;
  // Set from the link each time, so the toggle follows a value changed outside this panel.
  switchHandle_->SetState(context_.link.SwitchOption());
  const bool supported = context_.link.SupportsSwitchOption();
  switchHandle_->Control()->setEnabled(supported);
  QString text;
  const auto state = context_.link.LatestHostState();
  // A supported switch clears the line. Otherwise the lasting reason, a missing capability, goes
  // before a temporary hold and a plain refusal. Without any host state yet, the line stays empty
  // for a capable host.
  if (supported) text.clear();
  else if (!context_.link.HostHasCapability(SwitchCapabilityKey))
    text = QStringLiteral("This host has no such switch.");
  else if (state && state->SwitchHintFlag.value_or(false)) text = QStringLiteral("The host holds this switch for now.");
  else if (state) text = QStringLiteral("The host does not let this session change it.");
  SetSectionStatus(switchStatusLine_, text);
}

// Fills two texts: the selected device, and a line of notes from the host's side and the device's
// side.
void SessionOptionsPanel::UpdateGamepadStatus() {
  if (!gamepadStatusText_) return;
  const QString device = context_.env.gamepad.activeDeviceName();
  gamepadStatusText_->setText(device.isEmpty() ? QStringLiteral("No gamepad selected")
                                               : QStringLiteral("Gamepad: ") + device);
  if (!gamepadStatusLine_) return;
  QString hostNote;
  if (!context_.link.GamepadInputAllowed()) {
    if (context_.link.HostHasCapability(GamepadCapabilityKey)) {
      // Nothing is said before the first host state, when a refusal cannot yet be told from a
      // missing answer.
      if (context_.link.LatestHostState()) hostNote = QStringLiteral("The host does not take gamepad input now.");
    } else {
      hostNote = QStringLiteral("This host cannot take gamepad input.");
    }
  }
  const QString deviceNote = context_.env.gamepad.deviceNotice();
  // Either note stands alone, and both are joined by a space with the host's first. With neither,
  // the line is cleared.
  QString line = hostNote;
  if (!hostNote.isEmpty() && !deviceNote.isEmpty()) line = hostNote + QStringLiteral(" ") + deviceNote;
  else if (hostNote.isEmpty()) line = deviceNote;
  SetSectionStatus(gamepadStatusLine_, line);
}

// Button i belongs to option i. Mode 1 stays selectable when the host takes no gamepad input,
// since UpdateGamepadBridgeEnabled runs it without the host's consent; the other modes are greyed
// then.
void SessionOptionsPanel::UpdateGamepadModeButtons() {
  if (!gamepadModeChoice_) return;
  const auto buttons = gamepadModeChoice_->Buttons();
  const auto& options = startup::LocalPreferences::GamepadModeOptions();
  for (std::size_t i = 0; i < buttons.size() && i < options.size(); ++i) {
    buttons[i]->setEnabled(context_.link.GamepadInputAllowed() || ParseGamepadMode(options[i].value) == 1);
  }
}

// Closing outranks the mode. Mode 1 works whatever the host allows, and the others follow the
// host's permission, so call this after a change of either.
void SessionOptionsPanel::UpdateGamepadBridgeEnabled() {
  if (context_.isClosing()) context_.env.gamepad.setEnabled(false);
  else if (context_.env.gamepad.mode() == 1) context_.env.gamepad.setEnabled(true);
  else context_.env.gamepad.setEnabled(context_.link.GamepadInputAllowed());
}

// Turns a stored key into 2, 1 or 0. The tests for 2 come first and win if a key would match both;
// an unknown key ends as 0. Prefixes ignore case, so "Hybrid_x" gives 2, while the short forms
// such as "mix2" must match exactly.
int SessionOptionsPanel::ParseGamepadMode(const QString& mode) {
  const QString s = mode;
  for (const QString& prefix : {QStringLiteral("emulated"), startup::LocalPreferences::GamepadModeValue2,
                                QStringLiteral("hybrid_"), QStringLiteral("both")}) {
    if (s.startsWith(prefix, Qt::CaseInsensitive)) return 2;
  }
  if (s.startsWith(QLatin1Char('+')) || s.contains(QStringLiteral("&&"), Qt::CaseInsensitive)) return 2;
  if (s == QStringLiteral("2") || s == QStringLiteral("mix2") || s == QStringLiteral("all")) return 2;
  if (s.startsWith(startup::LocalPreferences::GamepadModeValue1, Qt::CaseInsensitive)) return 1;
  return 0;
}

// A stored key that is no longer among the options falls back to the first option. The list must
// not be empty.
QString SessionOptionsPanel::NormalizeGamepadMode(const QString& mode) {
  const auto& options = startup::LocalPreferences::GamepadModeOptions();
  for (const auto& option : options) {
    if (option.value == mode) return mode;
  }
  return options.front().value;
}

// Only names on the preset list are stored; for another mode the earlier preset stays as it was.
void SessionOptionsPanel::SaveHostModePreset(const QString& name) {
  for (const auto& option : startup::LocalPreferences::HostModePresetOptions()) {
    if (option.value == name) {
      SavePreference(context_.preferenceNotSaved, [&name](startup::LocalPreferences& p) { p.HostModePreset = name; });
      return;
    }
  }
}

// Loads the stored preferences and hands them to the link, the host mode and the gamepad. It can
// run before the sections exist, as the controls it touches through RequestHostMode are checked
// for null. Each value is validated or normalised on the way, except the plain switch.
void SessionOptionsPanel::ApplyPreferencesToClient() {
  const startup::LocalPreferences prefs = startup::LocalPreferences::Load();
  hostMode_.Start(startup::LocalPreferences::ValidateFrameRate(prefs.FrameRate));
  context_.link.SetOptionCode(startup::LocalPreferences::NormalizeClientOptionCode(prefs.ClientOptionCode));
  // Automatic (0) is a choice of its own too: it overrides what the host would keep.
  context_.link.SetNumericOption(core::HostModes::ParseShortCode(prefs.ClientNumericOption));
  context_.link.SetSwitchOption(prefs.ClientSwitch);
  gamepadModeKey_ = NormalizeGamepadMode(prefs.GamepadMode);
  context_.env.gamepad.setMode(ParseGamepadMode(gamepadModeKey_));
  // Comes after Start, which supplies the frame rate that decides whether a request is needed.
  if (hostMode_.NeedsRateRequest()) RequestHostMode(hostMode_.Requested());
  hostMode_.SettleEffective();
  const int frameRate = hostMode_.FrameRateChoice();
  const QString code = context_.link.CurrentOptionCode();
  const QString automatic = QString::fromLatin1(core::OptionCodeCatalog::AutomaticCode);
  // Logs what the link and the host mode hold now, not the raw preferences. The numeric option
  // counts tenths of a megabit: 25 is logged as 2.5 Mbit/s.
  LogSession(QStringLiteral("settings: mode ") + hostMode_.Effective().Name() + QStringLiteral("\n  frame rate ") +
             (frameRate ? QString::number(frameRate) + QStringLiteral(" fps") : QStringLiteral("automatic")) +
             QStringLiteral("\n  bandwidth ") + QString::number(context_.link.NumericOption() * 0.1, 'f', 1) +
             QStringLiteral(" Mbit/s") + QStringLiteral("\n  codec ") +
             (code == automatic ? QStringLiteral("automatic") : core::OptionCodeCatalog::GetLabel(code)) +
             QStringLiteral("\n  host cursor ") +
             (context_.link.SwitchOption() ? QStringLiteral("on") : QStringLiteral("off")) +
             QStringLiteral("\n  gamepad ") + gamepadModeKey_);
}

void SessionOptionsPanel::RequestHostMode(const core::HostMode& mode) {
  hostMode_.Request(mode);
  // Without the stop, AwaitHostModeAnswer would find the old limit still running, and the new
  // request would get only what is left of it.
  hostModeAnswer_->Stop();
  AwaitHostModeAnswer();
  // Null until the sections are first built.
  if (hostModeChoice_) hostModeChoice_->Select(mode);
  UpdateFrameRateHint();
}

void SessionOptionsPanel::OnHostStateChanged(const client::HostStateInfo& state) {
  // A report past the limit finds the request already ended.
  hostModeAnswer_->Poll();
  // At most one rebuild per report: for a request that Follow reports as changed, for a change in
  // extended modes, or for a different codec list. If none applies, the controls are refreshed in
  // place, which leaves the focus alone.
  if (hostMode_.Follow(context_.link.CurrentHostMode())) {
    BuildOptionSections();
  } else if (context_.link.SupportsExtendedHostModes() != extendedModesCache_) {
    BuildOptionSections();
  } else {
    QStringList codes;
    for (const auto& [code, label] : GetVideoCodecChoices()) codes.append(code);
    if (codes.join(QLatin1Char('|')) != codecChoiceSignature_) BuildOptionSections();
    else RefreshSessionControls();
  }
  // Runs after Follow: an answered request stops the limit, and one made before the host was there
  // starts it now.
  AwaitHostModeAnswer();
  const QString key =
      QStringList{state.CodecCode(), state.Detail, Plain(state.FrameRate), Plain(state.Rate)}.join(QLatin1Char('|'));
  // A report that repeats the last one is not logged again. The return sits after the refresh, so
  // the controls are brought up to date either way.
  if (hostStateKey_ && *hostStateKey_ == key) return;
  hostStateKey_ = key;
  // Rates are divided by 1000 for display: 12500 is logged as 12.5 Mbit/s.
  LogSession(QStringLiteral("host streams ") + core::OptionCodeCatalog::GetLabel(state.CodecCode()) +
             QStringLiteral(", ") + (state.Detail.isNull() ? QStringLiteral("-") : state.Detail) +
             QStringLiteral(", ") +
             (state.FrameRate ? QString::number(*state.FrameRate) + QStringLiteral(" fps/s")
                              : QStringLiteral("rate unknown")) +
             QStringLiteral(", ") +
             (state.Rate ? QString::number(*state.Rate / 1000.0, 'f', 1) + QStringLiteral(" Mbit/s")
                         : QStringLiteral("bit rate unknown")));
}

// Updates the existing controls without replacing them. It follows each rebuild, whose new status
// lines are still empty, and each host report that needs no rebuild.
void SessionOptionsPanel::RefreshSessionControls() {
  UpdateFrameRateHint();
  RefreshNumericOption();
  UpdateFeatureStatus();
  context_.microphone.Update();
  UpdateGamepadModeButtons();
  UpdateHostStreamInfo();
}

void SessionOptionsPanel::UpdateFrameRateHint() {
  if (!frameRateChoiceHandle_ || !frameRateStatusLine_) return;
  // A mode of this kind brings its own rate, so the choice is greyed, but the user's rate stays
  // selected for other modes.
  const bool fixedRate = hostMode_.Requested().Kind() == core::HostMode::FixedRateKind;
  const int frameRate = hostMode_.FrameRateChoice();
  frameRateChoiceHandle_->Control()->setEnabled(!fixedRate);
  frameRateChoiceHandle_->Select(frameRate);
  QString text;
  const auto state = context_.link.LatestHostState();
  if (fixedRate) {
    // Speaks up only on a mismatch: 60 chosen and 30 reported gives "The host sends 30 frames per
    // second." A choice of 0 is automatic and cannot mismatch.
    text = QStringLiteral("This mode streams at its own fixed rate; the frame rate cannot change.");
  } else if (frameRate != 0 && state && state->FrameRate && *state->FrameRate != frameRate) {
    text =
        QStringLiteral("The host sends ") + QString::number(*state->FrameRate) + QStringLiteral(" frames per second.");
  }
  SetSectionStatus(frameRateStatusLine_, text);
}

void SessionOptionsPanel::RefreshNumericOption() {
  if (!numericChoice_ || !numericStatusLine_) return;
  // The choice works with 16-bit values, so only the low 16 bits of the link's wider value are
  // compared.
  numericChoice_->Select(static_cast<std::uint16_t>(context_.link.NumericOption() & 0xFFFF));
  const auto state = context_.link.LatestHostState();
  // With this one codec the option is greyed even on a host that supports it.
  const bool special = state && state->CodecCode() == NumericBlockingCodec;
  numericChoice_->Control()->setEnabled(context_.link.SupportsNumericOption() && !special);
  QString text;
  // The missing answer is tested first, because support cannot be judged before the host has
  // reported.
  if (!state) text = QStringLiteral("Known once the host has answered.");
  else if (!context_.link.SupportsNumericOption()) text = QStringLiteral("This host sets its own bandwidth.");
  else if (special) text = QStringLiteral("Not with this codec.");
  SetSectionStatus(numericStatusLine_, text);
}

// Lists the codecs that the device supports, the host offers and the catalogue knows, with the
// automatic entry in front. The catalogue decides the order and the labels.
std::vector<std::pair<QString, QString>> SessionOptionsPanel::GetVideoCodecChoices() const {
  QStringList supported;
  // The hook may be unset or return no list. The device's list then stays empty and only the
  // automatic entry is offered.
  if (client::ClientPlatformHooks::SupportedVideoCodecs) {
    if (const auto list = client::ClientPlatformHooks::SupportedVideoCodecs()) {
      for (const auto& id : *list) supported.append(QString::fromStdString(id));
    }
  }
  const QStringList offered = context_.link.OptionCodeSet();
  bool anySelectable = false;
  for (const QString& code : offered) anySelectable |= protocol::ProtocolCodes::IsSelectable(code);
  // Drops the selectable codes that the host does not offer. If the device has P and Q, both
  // selectable, and the host offers P, then P stays. Codes that are not selectable pass this step
  // whatever the host says.
  supported.removeIf([&](const QString& code) {
    return protocol::ProtocolCodes::IsSelectable(code) && (!anySelectable || !offered.contains(code));
  });
  std::vector<std::pair<QString, QString>> result;
  const QString automatic = QString::fromLatin1(core::OptionCodeCatalog::AutomaticCode);
  auto catalogue = startup::LocalPreferences::GetClientOptionCodeChoices();
  // The automatic entry always leads, whether or not the catalogue lists it.
  if (std::none_of(catalogue.begin(), catalogue.end(), [&](const auto& o) { return o.value == automatic; })) {
    catalogue.insert(catalogue.begin(), {automatic, core::OptionCodeCatalog::GetLabel(automatic)});
  }
  for (const auto& option : catalogue) {
    // The automatic entry needs no support on the device, since it leaves the decision to the
    // host.
    if (option.value == automatic || supported.contains(option.value)) result.emplace_back(option.value, option.label);
  }
  return result;
}

void SessionOptionsPanel::UpdateHostStreamInfo() {
  if (!hostStreamLine_) return;
  const auto state = context_.link.LatestHostState();
  if (!state) {
    // Clears the line, so no old stream data stays on show without a host state.
    SetSectionStatus(hostStreamLine_, QString());
    return;
  }
  // Each value the host left out is skipped with its separator; a full line reads codec, host
  // detail, frame rate and bit rate, with 12500 shown as 12.5 Mbit/s.
  QStringList parts;
  if (!state->CodecCode().isNull())
    parts.append(QStringLiteral("Codec ") + core::OptionCodeCatalog::GetLabel(state->CodecCode()));
  if (!state->Detail.isEmpty()) parts.append(QStringLiteral("Host: ") + state->Detail);
  if (state->FrameRate) parts.append(QString::number(*state->FrameRate) + QStringLiteral(" fps"));
  if (state->Rate) parts.append(QString::number(*state->Rate / 1000.0, 'f', 1) + QStringLiteral(" Mbit/s"));
  SetSectionStatus(hostStreamLine_, parts.join(kSep));
}

// A rebuild is needed because the display section comes and goes with the number of screens: it
// appears when a second one is reported.
void SessionOptionsPanel::SetHostDisplays(const QList<client::HostDisplayItem>& displays) {
  hostDisplays_ = displays;
  BuildOptionSections();
}

}  // namespace brennix::app::session
