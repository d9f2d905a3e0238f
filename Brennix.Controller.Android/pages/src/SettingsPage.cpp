// The settings page: each control writes its value at once into the local
// preferences or the core settings.
#include "brennix/app/pages/SettingsPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include "PageTexts.h"
#include "PageWidgets.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/TvModeDetector.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/core/AccountService.h"
#include "brennix/protocol/ServerAddress.h"

namespace brennix::app::pages {
namespace {

// One automatic label: the layout modes' own.
QString AutomaticLabel() {
  // Looks the entry up by value, so the order of the options does not matter. The literal below is
  // used only when no option carries the automatic value.
  for (const auto& option : startup::LocalPreferences::TvModeOptions()) {
    if (option.value == startup::LocalPreferences::AutomaticValue) return option.label;
  }
  return QStringLiteral("Automatic");
}
const QString kServerError =
    QStringLiteral("Enter an http or https address with a host name, or leave it empty for the Brennix server.");
const QString kDefaultServerText = QStringLiteral("Using the Brennix server.");
// The server's host goes after this lead; kServerEnd closes the sentence after a successful save,
// kServerNotSavedEnd after a failed one.
const QString kServerLead = QStringLiteral("Using the server at ");
const QString kServerEnd = QStringLiteral(".");
// Starts with a space because it is appended to a finished status sentence.
const QString kSignedOutByServer = QStringLiteral(" You were signed out: the sign-in belongs to the previous server.");
// A choice the data folder refused (read-only, full, or a file that cannot be read).
const QString kNotSaved = QStringLiteral("Could not save this setting on this device; it is not applied.");
// The session page's name for the same choice ("Picture" there is fit or stretch).
const QString kStreamingModeTitle = QStringLiteral("Streaming mode");
// Differs from kNotSaved in what is in force: a core setting that could not be written still holds
// for this run, a refused preference is not applied.
const QString kSettingsNotSaved =
    QStringLiteral("Could not save this setting on this device; it applies only until the app closes.");
const QString kServerNotSavedEnd =
    QStringLiteral(" until the app closes: the setting could not be saved on this device.");
const QString kDefaultServerNotSaved =
    QStringLiteral("Using the Brennix server until the app closes: the setting could not be saved on this device.");

using pages::Column;
using pages::Note;

// A row's title: the item size (the page-sized title pushed the touch page wider
// than a phone), wrapping when a phone is narrower still.
shell::KitLabel* Title(const QString& text) {
  if (shell::KitMode::IsTv()) return shell::TvUiKit::TitleText(text);
  auto* title = shell::UiKit::Text(text, QStringLiteral("item-title"));
  title->setWordWrap(true);
  return title;
}

// A choice list, and how to show a value in it without choosing it.
template <class T>
std::pair<QWidget*, std::function<void(T)>> Choice(const std::vector<std::pair<T, QString>>& options, T selected,
                                                   std::function<void(T)> onChanged) {
  if (shell::KitMode::IsTv()) {
    // The group's flow layout keeps its buttons 8 apart both ways: the space is
    // between them, not inside them.
    auto list = std::make_shared<shell::TvChoiceList<T>>(options, selected, std::move(onChanged));
    for (shell::KitButton* button : list->Buttons()) shell::TvUiKit::MakeFocusable(button);
    // The returned function shares ownership of the list object. WithStatus stores a function
    // built on it in showStored_, which keeps the list alive after this call has returned.
    return {list->Control(), [list](T value) { list->Select(value); }};
  }
  auto list = std::make_shared<shell::ChoiceList<T>>(options, selected, std::move(onChanged));
  return {list->Control(), [list](T value) { list->Select(value); }};
}

// Shows a switch's state without running its change handler.
void ShowSwitch(QWidget* row, bool on) {
  // A touch row is a plain widget with the check box somewhere inside it; a television row is the
  // button itself. A null row is not accepted.
  if (auto* box = row->findChild<QCheckBox*>()) {
    // setChecked emits stateChanged when the state differs. Unblocked, putting a switch back after
    // a failed save would run its handler and try to save again.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  } else if (auto* toggle = qobject_cast<shell::KitButton*>(row)) {
    shell::TvUiKit::SetToggleRow(toggle, on);
  }
}

}  // namespace

SettingsPage::SettingsPage(shell::ShellView& shell) {
  // Both status lines are made before the layout is built, because the build places one of them
  // and ShowSettingsStatus writes to both. shell_ must be set by then too: BuildControls copies it
  // into the release notes handler.
  touchStatus_ = shell::UiKit::StatusText();
  tvStatus_ = shell::TvUiKit::StatusText();
  shell_ = &shell;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(shell::KitMode::IsTv() ? BuildTvLayout() : BuildTouchLayout());
  // The other layout's status line is not placed: keep it a hidden child of the
  // page, never a window of its own.
  shell::KitLabel* unplaced = shell::KitMode::IsTv() ? touchStatus_ : tvStatus_;
  // A widget without a parent would become a top-level window if shown; as a child it is also
  // deleted with the page.
  if (!unplaced->parentWidget()) unplaced->setParent(this);
  unplaced->hide();
}

QString SettingsPage::GetAppVersion() {
  // The package's version name, the one the shell's release notes show.
  try {
    return shell::ShellServices::Current().appVersion();
  } catch (const std::exception& e) {
    startup::AppLog::Failure("Version not readable", e);
    // Empty stands for an unknown version. BuildControls turns it into "Version not known", so an
    // unreadable version does not stop the page from opening.
    return QString();
  }
}

// The line for the server address, which is the one placed in the current layout. The other
// settings have their own lines, found through StatusOf.
shell::KitLabel* SettingsPage::StatusLine() const { return shell::KitMode::IsTv() ? tvStatus_ : touchStatus_; }

shell::KitLabel* SettingsPage::StatusOf(Setting setting) const {
  // Uses find so that asking does not add an entry. Null means that no control was built for the
  // setting, as for AutoConnect when there is no last session.
  const auto it = statusOf_.find(setting);
  return it == statusOf_.end() ? nullptr : it->second;
}

// Registers a control under its setting and returns a new column holding the control with a hidden
// status line below it. Callers must place the returned column, not the control. showStored is
// kept for Report, which calls it to put the control back after a failed save.
QWidget* SettingsPage::WithStatus(Setting setting, QWidget* control, std::function<void()> showStored) {
  shell::KitLabel* status = shell::KitMode::IsTv() ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  // The name is derived from the control's, so the control must be named first: "presetChoice"
  // gives "presetChoiceStatus".
  status->setObjectName(control->objectName() + QStringLiteral("Status"));
  status->hide();
  statusOf_[setting] = status;
  showStored_[setting] = std::move(showStored);
  return Column(4, {control, status});
}

// Common end of the setters that save a choice. Success clears the setting's status line; failure
// first makes the control show the stored value again and then writes notSaved as an error. The
// control is put back even when the setting has no status line.
void SettingsPage::Report(Setting setting, bool saved, const QString& notSaved) {
  shell::KitLabel* status = StatusOf(setting);
  // The control shows what is in force, not what was tapped.
  if (!saved && showStored_[setting]) showStored_[setting]();
  if (!status) return;
  const QString text = saved ? QString() : notSaved;
  if (shell::KitMode::IsTv()) {
    shell::TvUiKit::SetStatus(status, text, !saved);
  } else {
    shell::UiKit::SetStatus(status, text, !saved);
  }
}

// The pattern of the preference setters: load, change a clone, save, report. Loading afresh each
// time keeps changes made elsewhere since the page was built, and the loaded record itself is not
// altered by a value that may not get saved.
void SettingsPage::SetHostModePreset(const QString& key) {
  auto copy = startup::LocalPreferences::Load().Clone();
  copy.HostModePreset = key;
  Report(Setting::Preset, copy.Save(), kNotSaved);
}

void SettingsPage::SetFrameRate(int rate) {
  auto copy = startup::LocalPreferences::Load().Clone();
  // The rate is validated before it is stored, and BuildControls validates again when it reads it,
  // so the list is given a value of the same kind either way.
  copy.FrameRate = startup::LocalPreferences::ValidateFrameRate(rate);
  Report(Setting::FrameRate, copy.Save(), kNotSaved);
}

void SettingsPage::SetPointerModeToggle(bool value) {
  auto copy = startup::LocalPreferences::Load().Clone();
  // The choice and the stored flag are opposites: choosing true stores false, which the page
  // labels as pointer mode 1. BuildControls inverts again when it reads the flag.
  copy.PointerModeFlag = !value;
  Report(Setting::Pointer, copy.Save(), kNotSaved);
}

void SettingsPage::SetTvMode(const QString& value) {
  auto copy = startup::LocalPreferences::Load().Clone();
  // Must be read before TvMode is overwritten, since both belong to the same copy. Comparing
  // normalised values means that two spellings of one mode do not count as a change.
  const QString before = copy.TvModeNormalized();
  copy.TvMode = value;
  // The mode already in use: no rebuild (it would drop the pages and their state).
  if (copy.TvModeNormalized() == before) return;
  const bool saved = copy.Save();
  Report(Setting::Layout, saved, kNotSaved);
  // The order matters: Report has already put the old choice back, and a rebuild now would throw
  // the page away together with the error it shows.
  if (!saved) return;  // nothing changed: no new layout
  // The rebuild deletes this page and the control whose handler is running: post it.
  QPointer<shell::ShellView> shell = shell_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [shell] {
        // The call runs later from the event loop, when the shell may be gone; the QPointer is
        // null then and nothing happens.
        if (shell) shell->RebuildShell();
      },
      Qt::QueuedConnection);
}

// Writes one choice to two stores, the local preferences and the core settings. The code is
// normalised once, so both receive the same text.
void SettingsPage::SetOptionCode(const QString& code) {
  const QString normalized = startup::LocalPreferences::NormalizeClientOptionCode(code);
  auto copy = startup::LocalPreferences::Load().Clone();
  copy.ClientOptionCode = normalized;
  const bool saved = copy.Save();
  core::CoreSettings settings = settings_.Current().Clone();
  settings.OptionCode = normalized;
  const bool coreSaved = settings_.Save(settings);
  // The status is cleared only if both saves succeeded. If the preferences were written and the
  // core settings were not, the text says that the choice lasts until the app closes.
  Report(Setting::Codec, saved && coreSaved, saved ? kSettingsNotSaved : kNotSaved);
}

void SettingsPage::SetSessionFlag(bool on) {
  core::CoreSettings settings = settings_.Current().Clone();
  settings.SessionFlag = on;
  // Current for this run even when not written: the switch stays, and says so.
  Report(Setting::SessionFlag, settings_.Save(settings), kSettingsNotSaved);
}

// Unlike the setters above, this one and SetStartupQueryEnabled only return whether the save
// worked; the switch handlers that call them pass the result to Report.
bool SettingsPage::SetAutoConnect(bool on) {
  auto copy = startup::LocalPreferences::Load().Clone();
  copy.AutoConnect = on;
  return copy.Save();
}

bool SettingsPage::SetStartupQueryEnabled(bool on) {
  auto copy = startup::LocalPreferences::Load().Clone();
  copy.StartupQueryEnabled = on;
  return copy.Save();
}

// Gives a value that is certain to be in the option list: the stored preset if it is still
// offered, otherwise the first option. The list must not be empty, because front() is called
// without a check.
QString SettingsPage::SelectedHostModePreset(const startup::LocalPreferences& preferences) {
  for (const auto& option : startup::LocalPreferences::HostModePresetOptions()) {
    if (option.value == preferences.HostModePreset) return option.value;
  }
  return startup::LocalPreferences::HostModePresetOptions().front().value;
}

// Writes the text to both server status lines and then hides the one that is not in the layout.
// The hide comes last so that it holds whatever SetStatus did to that line's visibility.
void SettingsPage::ShowSettingsStatus(const QString& text, bool error) {
  shell::UiKit::SetStatus(touchStatus_, text, error);
  shell::TvUiKit::SetStatus(tvStatus_, text, error);
  (shell::KitMode::IsTv() ? touchStatus_ : tvStatus_)->hide();
}

// Runs from the Apply button and from Enter in the field. It normalises the text, refuses anything
// that is not http or https with a host, saves the address, reports the outcome and asks the shell
// for a refresh. A refused text leaves the field and the settings as they were.
void SettingsPage::ApplyServerAddress() {
  const QString typed = serverInput_->text();
  const QString text = protocol::ServerAddress::Normalize(typed);
  bool invalid = false;
  // Each test catches a different fault: a text QUrl cannot parse strictly, one without a scheme,
  // a scheme such as ftp, or an address with no host in it.
  if (!text.isEmpty()) {
    const QUrl url(text, QUrl::StrictMode);
    invalid = !url.isValid() || url.isRelative() ||
              (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty();
  } else {
    // Normalising gives nothing for an unusable text: only an empty input means the default.
    invalid = !typed.trimmed().isEmpty();
  }
  if (invalid) {
    ShowSettingsStatus(kServerError, true);
    return;
  }
  startup::MainActivity::HideSoftKeyboard();
  // Puts the normalised address in the field, so the user sees exactly what is being saved, which
  // may differ from what was typed.
  serverInput_->setText(text);
  auto& account = core::AccountService::Shared();
  // The sign-in state and the old address are both taken before the save. Read afterwards, the
  // address would already be the new one and the sign-out notice below could not be decided.
  const bool wasSignedIn = account.CurrentAccount().has_value();
  const QString before = account.ServerAddress();
  core::CoreSettings settings = settings_.Current().Clone();
  settings.ServerAddress = text;
  // The store keeps a record it could not write for this run: say which it is.
  const bool saved = settings_.Save(settings);
  // Four outcomes from two questions: was it written, and is the address empty? An empty address
  // names the Brennix server; otherwise the text names the host, with an ending that tells whether
  // the setting outlives this run.
  QString status =
      saved ? (text.isEmpty() ? kDefaultServerText : kServerLead + shell::UiKit::UriHostOrSelf(text) + kServerEnd)
            : (text.isEmpty() ? kDefaultServerNotSaved
                              : kServerLead + shell::UiKit::UriHostOrSelf(text) + kServerNotSavedEnd);
  // The sign-in belongs to the server it came from: say so now, not at the next refresh.
  if (wasSignedIn && account.ServerAddress() != before) status += kSignedOutByServer;
  // An unsaved address is styled as an error although it is in use for this run.
  ShowSettingsStatus(status, !saved);
  // Asked for after a failed save as well, because the new address is in force until the app
  // closes.
  if (shell_) shell_->RefreshIfDue(true);
}

void SettingsPage::OpenLinkAsync(const QString& url) {
  if (!shell_) return;
  QPointer<shell::ShellView> shell = shell_;
  // Opening can fail in two ways, a false result or an exception. Both show the same toast, but
  // only the exception is logged. The callbacks hold the shell through a QPointer and do nothing
  // to it once it is gone.
  Observe(
      shell_->OpenExternalLink(url), this,
      [shell, url](bool opened) {
        if (!opened && shell) shell->ShowToast(QStringLiteral("Could not open ") + url, true);
      },
      [shell, url](std::exception_ptr error) {
        startup::AppLog::Failure("Opening a link failed", error);
        if (shell) shell->ShowToast(QStringLiteral("Could not open ") + url, true);
      });
}

// Builds a switch row in the current layout's style. The two results differ in shape, a button on
// television and a widget around a check box on touch; ShowSwitch depends on that difference.
QWidget* SettingsPage::BuildSwitch(const QString& title, const QString& hint, bool value,
                                   std::function<void(bool)> onChanged) {
  if (shell::KitMode::IsTv())
    return shell::TvUiKit::MakeFocusable(shell::TvUiKit::ToggleRow(title, value, std::move(onChanged), hint));
  auto* row = new QWidget;
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->addWidget(Column(2, {Title(title), Note(hint)}), 0, 0);
  auto* toggle = new QCheckBox;
  // Set before the signal is connected, so showing the initial value does not run onChanged and
  // save it again.
  toggle->setChecked(value);
  // stateChanged delivers a number, so it is compared with Qt::Checked to get the bool. The toggle
  // is also the context object, which ends the connection when it is destroyed.
  connect(toggle, &QCheckBox::stateChanged, toggle, [onChanged](int state) { onChanged(state == Qt::Checked); });
  grid->addWidget(toggle, 0, 1, Qt::AlignVCenter);
  grid->setColumnStretch(0, 1);
  return row;
}

QWidget* SettingsPage::BuildToggleRow() {
  // With no last session there is nothing to reconnect to, so no row exists and nothing is
  // registered for AutoConnect. Callers have to accept null.
  if (!startup::LocalPreferences::Load().HasLastSession) return nullptr;
  QWidget* row = BuildSwitch(QStringLiteral("Reconnect at start"),
                             QStringLiteral("Connects to the last host when the app starts."),
                             startup::LocalPreferences::Load().AutoConnect,
                             [this](bool on) { Report(Setting::AutoConnect, SetAutoConnect(on), kNotSaved); });
  row->setObjectName(QStringLiteral("autoConnectSwitch"));
  // The preferences are loaded when the function runs, not captured now, so a failed save brings
  // back what is stored at that moment.
  return WithStatus(Setting::AutoConnect, row,
                    [row] { ShowSwitch(row, startup::LocalPreferences::Load().AutoConnect); });
}

// The controls both layouts show, each bound to the setting it writes.
struct SettingsPage::Controls {
  // The choices and switches here are the columns made by WithStatus, each already containing its
  // status line, so a layout places them without adding one.
  QWidget* presetChoice = nullptr;
  QWidget* rateChoice = nullptr;
  QWidget* pointerChoice = nullptr;
  QWidget* codecChoice = nullptr;
  QWidget* layoutChoice = nullptr;
  // Has no status line of its own: the result of applying the address appears in touchStatus_ or
  // tvStatus_, which the layouts place near it.
  QWidget* applyButton = nullptr;
  QWidget* sessionSwitch = nullptr;
  QWidget* discovery = nullptr;
  QString versionText;
  // Shown as a note with the layout choice.
  QString reason;  // why the layout mode is what it is
  std::function<void()> notes;
  std::function<void()> web;
};

namespace {

// Television rows are narrow: short labels for the presets and the layout modes.
std::vector<std::pair<QString, QString>> PresetOptions(bool tv) {
  const auto& presetOptions = startup::LocalPreferences::HostModePresetOptions();
  // Television labels go by position in the option list, not by value: the second is "Detail", the
  // third "Lite", and what remains is "Balanced". Reordering the options therefore changes which
  // preset carries which label. The size checks keep a shorter list from being read past its end.
  auto tvPresetLabel = [&](const QString& key) {
    if (presetOptions.size() > 1 && key == presetOptions[1].value) return QStringLiteral("Detail");
    if (presetOptions.size() > 2 && key == presetOptions[2].value) return QStringLiteral("Lite");
    return QStringLiteral("Balanced");
  };
  std::vector<std::pair<QString, QString>> presets;
  for (const auto& option : presetOptions)
    presets.emplace_back(option.value, tv ? tvPresetLabel(option.value) : option.label);
  return presets;
}

std::vector<std::pair<int, QString>> RateOptions(bool tv) {
  std::vector<std::pair<int, QString>> rates;
  for (const auto& option : startup::LocalPreferences::FrameRateOptions()) {
    // On television a rate is cut down to its number, so 60 reads "60". The value 0 keeps its own
    // label, since a bare "0" would tell the user nothing.
    rates.emplace_back(option.value, tv && option.value != 0 ? QString::number(option.value) : option.label);
  }
  return rates;
}

// The codecs the device's decoders take (the session page offers the same ones).
std::vector<std::pair<QString, QString>> CodecOptions() {
  // Only what this device's decoders take, as the session offers.
  QStringList decodable;
  // The hook may be unset, and it may also return no list. In both cases decodable stays empty and
  // the automatic entry is the only one offered.
  if (client::ClientPlatformHooks::SupportedVideoCodecs) {
    if (const auto list = client::ClientPlatformHooks::SupportedVideoCodecs()) {
      for (const auto& id : *list) decodable.append(QString::fromStdString(id));
    }
  }
  // The automatic entry is put in first without asking the decoders, so the list is never empty.
  std::vector<std::pair<QString, QString>> codecs{{startup::LocalPreferences::AutomaticValue, AutomaticLabel()}};
  for (const auto& option : startup::LocalPreferences::GetClientOptionCodeChoices()) {
    // The comparison is exact: the ids reported by the hook must be spelled like the option
    // values, or the codec is left out.
    if (decodable.contains(option.value)) codecs.emplace_back(option.value, option.label);
  }
  return codecs;
}

std::vector<std::pair<QString, QString>> LayoutOptions(bool tv) {
  std::vector<std::pair<QString, QString>> layouts;
  for (const auto& option : startup::LocalPreferences::TvModeOptions()) {
    QString label = option.label;
    if (tv) {
      // Only the label is shortened for television. The value stays the same, so a choice made in
      // one layout is understood in the other.
      label = option.value == startup::LocalPreferences::ForcedTvValue      ? QStringLiteral("Television")
              : option.value == startup::LocalPreferences::ForcedTouchValue ? QStringLiteral("Touch")
                                                                            : AutomaticLabel();
    }
    layouts.emplace_back(option.value, label);
  }
  return layouts;
}

// A title on the left and the given controls on its right, in one row.
QWidget* TitledRow(const QString& title, std::initializer_list<QWidget*> controls, Qt::Alignment controlAlignment) {
  auto* row = new QWidget;
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->addWidget(Title(title), 0, 0, Qt::AlignVCenter);
  int column = 1;
  // Controls fill the columns from 1 on in the order given. Column 0 takes the spare width, which
  // pushes them to the right edge. An empty alignment lets a control fill its cell.
  for (QWidget* control : controls) grid->addWidget(control, 0, column++, controlAlignment);
  grid->setColumnStretch(0, 1);
  return row;
}

}  // namespace

// Builds what both layouts share and connects each control to its setter. Besides the returned
// struct it sets serverInput_ and autoConnectRow_ and fills the status maps, so a layout must call
// it before it uses those members.
SettingsPage::Controls SettingsPage::BuildControls() {
  const startup::LocalPreferences prefs = startup::LocalPreferences::Load();
  const bool tv = shell::KitMode::IsTv();
  Controls controls;
  // Each choice with its own status line under it, and how it shows the stored value again.
  const auto place = [this](Setting setting, const QString& name, auto choice, auto stored) {
    choice.first->setObjectName(name);
    return WithStatus(setting, choice.first,
                      [select = choice.second, stored] { select(stored(startup::LocalPreferences::Load())); });
  };
  using Prefs = startup::LocalPreferences;
  // The initial value and the restored one both go through SelectedHostModePreset, so a stored
  // preset that is no longer offered appears as the first option.
  controls.presetChoice = place(Setting::Preset, QStringLiteral("presetChoice"),
                                Choice<QString>(PresetOptions(tv), SelectedHostModePreset(prefs),
                                                [this](QString key) { SetHostModePreset(key); }),
                                [](const Prefs& p) { return SelectedHostModePreset(p); });
  controls.rateChoice = place(
      Setting::FrameRate, QStringLiteral("rateChoice"),
      Choice<int>(RateOptions(tv), Prefs::ValidateFrameRate(prefs.FrameRate), [this](int rate) { SetFrameRate(rate); }),
      [](const Prefs& p) { return Prefs::ValidateFrameRate(p.FrameRate); });
  // The session page's names: true is the flag off, pointer mode 1.
  std::vector<std::pair<bool, QString>> pointer{{true, startup::LocalPreferences::PointerModeLabel(1)},
                                                {false, startup::LocalPreferences::PointerModeLabel(0)}};
  controls.pointerChoice =
      place(Setting::Pointer, QStringLiteral("pointerChoice"),
            Choice<bool>(pointer, !prefs.PointerModeFlag, [this](bool value) { SetPointerModeToggle(value); }),
            [](const Prefs& p) { return !p.PointerModeFlag; });
  // Normalised on reading as well as in SetOptionCode, so that an older or differently written
  // stored code can still be matched with an entry.
  controls.codecChoice = place(Setting::Codec, QStringLiteral("codecChoice"),
                               Choice<QString>(CodecOptions(), Prefs::NormalizeClientOptionCode(prefs.ClientOptionCode),
                                               [this](QString code) { SetOptionCode(code); }),
                               [](const Prefs& p) { return Prefs::NormalizeClientOptionCode(p.ClientOptionCode); });
  controls.layoutChoice =
      place(Setting::Layout, QStringLiteral("layoutChoice"),
            Choice<QString>(LayoutOptions(tv), prefs.TvModeNormalized(), [this](QString value) { SetTvMode(value); }),
            [](const Prefs& p) { return p.TvModeNormalized(); });

  serverInput_ = tv ? shell::TvUiKit::TextInput(QStringLiteral("https://server.example"), 6)
                    : shell::UiKit::TextInput(QStringLiteral("https://server.example"), 6);
  serverInput_->setText(protocol::ServerAddress::Normalize(settings_.Current().ServerAddress));
  serverInput_->setObjectName(QStringLiteral("serverInput"));
  // Enter in the field does the same as the Apply button, in both layouts.
  shell::TvUiKit::OnEnter(serverInput_, [this] { ApplyServerAddress(); });
  auto apply = [this] { ApplyServerAddress(); };
  controls.applyButton =
      tv ? static_cast<QWidget*>(shell::TvUiKit::MakeFocusable(
               shell::TvUiKit::ActionButton(QStringLiteral("Apply"), apply, QStringLiteral("tv-primary"))))
         : static_cast<QWidget*>(shell::UiKit::Button(QStringLiteral("Apply"), QStringLiteral("secondary"), apply));
  controls.applyButton->setObjectName(QStringLiteral("applyServer"));

  // A copy taken for the initial state only. The function that restores the switch asks settings_
  // again, because this copy would be out of date after a change.
  const core::CoreSettings core = settings_.Current();
  QWidget* sessionSwitch =
      BuildSwitch(QStringLiteral("Low-latency connection"), QStringLiteral("Applies from the next connection."),
                  core.SessionFlag, [this](bool on) { SetSessionFlag(on); });
  sessionSwitch->setObjectName(QStringLiteral("sessionSwitch"));
  // Reads settings_, not the preferences. A value that could not be written is still current
  // there, so after a failed save the switch stays where the user put it.
  controls.sessionSwitch = WithStatus(Setting::SessionFlag, sessionSwitch, [this, sessionSwitch] {
    ShowSwitch(sessionSwitch, settings_.Current().SessionFlag);
  });
  QWidget* discovery =
      BuildSwitch(QStringLiteral("Find hosts on this network"),
                  QStringLiteral("Looks for hosts nearby when the home page is shown."), prefs.StartupQueryEnabled,
                  [this](bool on) { Report(Setting::Discovery, SetStartupQueryEnabled(on), kNotSaved); });
  discovery->setObjectName(QStringLiteral("discoverySwitch"));
  // This switch is backed by the local preferences, so unlike the session switch it goes back to
  // the stored value when the save fails.
  controls.discovery = WithStatus(Setting::Discovery, discovery, [discovery] {
    ShowSwitch(discovery, startup::LocalPreferences::Load().StartupQueryEnabled);
  });
  // Null when there is no last session. The television layout hands it to Column, which leaves
  // null children out; the touch layout tests it itself.
  autoConnectRow_ = BuildToggleRow();
  const QString version = GetAppVersion();
  controls.versionText = version.isEmpty() ? QStringLiteral("Version not known") : QStringLiteral("Version ") + version;
  // The handler holds the shell through a QPointer, so a tap after the shell is gone does nothing.
  QPointer<shell::ShellView> shell = shell_;
  controls.notes = [shell] {
    if (shell) shell->ShowReleaseNotes(true);
  };
  controls.web = [this] { OpenLinkAsync(ProductWebAddress); };
  controls.reason = QStringLiteral("Now: ") + startup::TvModeDetector::GetReasonText() + QStringLiteral(".");
  return controls;
}

// One scrolling column of cards for phones. BuildControls has to run first, because the connection
// card uses the serverInput_ and autoConnectRow_ it sets.
QWidget* SettingsPage::BuildTouchLayout() {
  const Controls c = BuildControls();
  auto* connectionColumn =
      Column(10, {c.sessionSwitch, shell::UiKit::Divider(), c.discovery, shell::UiKit::Divider(),
                  Title(QStringLiteral("Server")), Note(QStringLiteral("Leave empty for the Brennix server.")),
                  serverInput_, touchStatus_, c.applyButton});
  // Not simply listed in the column above, because a missing row would still leave its divider
  // behind.
  if (autoConnectRow_) {
    auto* column = static_cast<QVBoxLayout*>(connectionColumn->layout());
    // Index 0 is the session switch. The new divider goes to 1 and the row to 2, which moves the
    // first divider to 3, so the order is session, divider, reconnect, divider, discovery.
    // Inserting more widgets above means changing both numbers.
    column->insertWidget(1, shell::UiKit::Divider());
    column->insertWidget(2, autoConnectRow_);
  }
  auto* page = Column(
      12,
      {shell::UiKit::Text(QStringLiteral("Settings"), QStringLiteral("page-title")),
       shell::UiKit::Text(QStringLiteral("New sessions"), QStringLiteral("section-title")),
       shell::UiKit::Card(Column(
           10, {Title(kStreamingModeTitle), c.presetChoice, Note(QStringLiteral("How the host encodes the picture.")),
                shell::UiKit::Divider(), Title(QStringLiteral("Frame rate")), c.rateChoice,
                Note(QStringLiteral("Automatic follows the host.")), shell::UiKit::Divider(),
                Title(QStringLiteral("Pointer")), c.pointerChoice,
                Note(QStringLiteral("How touches move the host's pointer.")), shell::UiKit::Divider(),
                Title(QStringLiteral("Video codec")), c.codecChoice,
                Note(QStringLiteral("The session page's codec choice is the same setting."))})),
       shell::UiKit::Text(QStringLiteral("Display"), QStringLiteral("section-title")),
       shell::UiKit::Card(Column(10, {Title(QStringLiteral("Layout")), c.layoutChoice, Note(c.reason)})),
       shell::UiKit::Text(QStringLiteral("Connection"), QStringLiteral("section-title")),
       shell::UiKit::Card(connectionColumn),
       shell::UiKit::Text(QStringLiteral("About"), QStringLiteral("section-title")),
       shell::UiKit::Card(
           Column(10, {Title(c.versionText), Note(QStringLiteral("Brennix Controller for televisions and phones.")),
                       shell::UiKit::Button(QStringLiteral("What's new"), QStringLiteral("secondary"), c.notes),
                       shell::UiKit::Button(QStringLiteral("Web page"), QStringLiteral("secondary"), c.web)}))});
  page->layout()->setContentsMargins(18, 20, 18, 28);
  // Limits the line length on wide screens. The row around the page shares out the space left
  // over: with 800 available the page takes 560 and has 120 on each side.
  page->setMaximumWidth(560);
  auto* scroll = new shell::KitScrollArea;
  auto* centre = new QWidget;
  auto* row = new QHBoxLayout(centre);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(page);
  scroll->setWidget(centre);
  // Makes the content follow the width of the view, so that texts wrap instead of running out
  // sideways.
  scroll->setWidgetResizable(true);
  return scroll;
}

// Two columns for television, the session choices on the left and connection, layout and version
// on the right. As in the touch layout, BuildControls must come first because it sets serverInput_
// and autoConnectRow_.
QWidget* SettingsPage::BuildTvLayout() {
  const Controls c = BuildControls();
  auto* left = Column(
      12, {shell::TvUiKit::SectionCaption(QStringLiteral("New sessions")),
           shell::TvUiKit::Card(Column(
               10, {shell::TvUiKit::Stack(6, {Title(kStreamingModeTitle), c.presetChoice}), shell::TvUiKit::Divider(),
                    shell::TvUiKit::Stack(6, {Title(QStringLiteral("Frame rate")), c.rateChoice}),
                    Note(QStringLiteral("Automatic follows the host.")), shell::TvUiKit::Divider(),
                    shell::TvUiKit::Stack(6, {Title(QStringLiteral("Pointer")), c.pointerChoice}),
                    shell::TvUiKit::Divider(),
                    shell::TvUiKit::Stack(6, {Title(QStringLiteral("Video codec")), c.codecChoice}),
                    Note(QStringLiteral("The session page's codec choice is the same setting."))}))});
  auto* serverRow = new QWidget;
  auto* serverGrid = new QGridLayout(serverRow);
  serverGrid->setContentsMargins(0, 0, 0, 0);
  serverGrid->setHorizontalSpacing(10);
  serverGrid->addWidget(shell::TvUiKit::LabeledField(QStringLiteral("Server"), serverInput_), 0, 0);
  c.applyButton->setMaximumWidth(190);
  c.applyButton->setContentsMargins(0, 24, 0, 0);
  serverGrid->addWidget(c.applyButton, 0, 1, Qt::AlignTop);
  serverGrid->setColumnStretch(0, 1);
  // The server status comes directly under the server row it reports on. autoConnectRow_ may be
  // null here, and Column then leaves it out without a gap.
  auto* connection = Column(12, {c.sessionSwitch, c.discovery, serverRow, tvStatus_, autoConnectRow_});
  // The empty alignment at the end lets the two buttons fill their cells, while the layout choice
  // below is centred vertically in its row.
  auto* versionRow =
      TitledRow(c.versionText,
                {shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(QStringLiteral("What's new"), c.notes)),
                 shell::TvUiKit::MakeFocusable(
                     shell::TvUiKit::ActionButton(QStringLiteral("Web page"), c.web, {}, icons::Empty))},
                {});
  auto* right = Column(
      12, {shell::TvUiKit::SectionCaption(QStringLiteral("Connection")), shell::TvUiKit::Card(connection),
           shell::TvUiKit::Card(Column(
               8, {shell::TvUiKit::Stack(
                       6, {TitledRow(QStringLiteral("Layout"), {c.layoutChoice}, Qt::AlignVCenter), Note(c.reason)}),
                   shell::TvUiKit::Divider(), versionRow,
                   Note(QStringLiteral("Brennix Controller for televisions and phones."))}))});
  auto* grid = new QWidget;
  auto* columns = new QGridLayout(grid);
  columns->setContentsMargins(44, 0, 44, 0);
  columns->setHorizontalSpacing(14);
  // Aligned to the top so that the shorter column is not centred against the taller one.
  columns->addWidget(left, 0, 0, Qt::AlignTop);
  columns->addWidget(right, 0, 1, Qt::AlignTop);
  // Equal stretch shares the spare width evenly between the columns.
  columns->setColumnStretch(0, 1);
  columns->setColumnStretch(1, 1);
  // Takes the same two widgets already placed in the grid, so it has to come after they are added.
  shell::TvUiKit::ResponsiveColumns(grid, left, right, 760);
  auto* border = new shell::KitBorder;
  border->SetPadding(0, 4, 0, 16);
  border->SetChild(grid);
  auto* scroll = new shell::KitScrollArea;
  // Hides the bars only; content taller than the view can still be scrolled.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(border);
  scroll->setWidgetResizable(true);
  return scroll;
}

}  // namespace brennix::app::pages
