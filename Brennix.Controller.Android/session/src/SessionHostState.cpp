// Stored preferences handed to the client, the host's reported state and the
// host-mode requests.
#include <algorithm>

#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/core/OptionCodeCatalog.h"
#include "brennix/protocol/ProtocolCodes.h"

namespace brennix::app::session {
namespace {
const QString kSep = QStringLiteral(" \u00B7 ");
// An absent value gives an empty string, which keeps it apart from a reported 0 in the key
// OnHostStateChanged builds.
QString Plain(const std::optional<std::int32_t>& v) { return v ? QString::number(*v) : QString(); }
}  // namespace

// Turns a stored mode text into the number setMode takes. The tests for 2 run first, so a text
// that would match both 2 and 1 gives 2, and whatever matches nothing gives 0. The prefixes ignore
// case while the three whole words do not: "all" gives 2 by that line, "ALL" does not.
int SessionPage::ParseGamepadMode(const QString& mode) {
  const QString s = mode;
  for (const QString& prefix : {QStringLiteral("emulated"), startup::LocalPreferences::GamepadModeValue2, QStringLiteral("hybrid_"),
                                QStringLiteral("both")}) {
    if (s.startsWith(prefix, Qt::CaseInsensitive)) return 2;
  }
  if (s.startsWith(QLatin1Char('+')) || s.contains(QStringLiteral("&&"), Qt::CaseInsensitive)) return 2;
  if (s == QStringLiteral("2") || s == QStringLiteral("mix2") || s == QStringLiteral("all")) return 2;
  if (s.startsWith(startup::LocalPreferences::GamepadModeValue1, Qt::CaseInsensitive)) return 1;
  return 0;
}

// Accepts only a value that the option list holds exactly, where ParseGamepadMode also takes
// prefixes. Anything else becomes the first option, so the list must never be empty.
QString SessionPage::NormalizeGamepadMode(const QString& mode) {
  const auto& options = startup::LocalPreferences::GamepadModeOptions();
  for (const auto& option : options) {
    if (option.value == mode) return mode;
  }
  return options.front().value;
}

// A name outside the preset options is dropped without a save. Only the stored preference changes
// here; no request goes to the host.
void SessionPage::SaveHostModePreset(const QString& name) {
  for (const auto& option : startup::LocalPreferences::HostModePresetOptions()) {
    if (option.value == name) {
      startup::LocalPreferences prefs = startup::LocalPreferences::Load().Clone();
      prefs.HostModePreset = name;
      prefs.Save();
      return;
    }
  }
}

// Order matters: the frame rate choice and the requested mode are set before RequestHostMode runs,
// because it reads the rate, and the summary is logged last so that it shows what the link holds
// after the settings were handed over.
void SessionPage::ApplyPreferencesToClient() {
  const startup::LocalPreferences prefs = startup::LocalPreferences::Load();
  frameRateChoice_ = startup::LocalPreferences::ValidateFrameRate(prefs.FrameRate);
  requestedHostMode_ = link_->CurrentHostMode();
  link_->SetOptionCode(startup::LocalPreferences::NormalizeClientOptionCode(prefs.ClientOptionCode));
  // Automatic (0) is what the user never chose: the host keeps its own setting.
  const std::uint16_t numeric = core::HostModes::ParseShortCode(prefs.ClientNumericOption);
  if (numeric != 0) link_->SetNumericOption(numeric);
  link_->SetSwitchOption(prefs.ClientSwitch);
  // Normalised before parsing, so that the number given to the gamepad and the key kept for the
  // page stand for the same listed option.
  gamepadModeKey_ = NormalizeGamepadMode(prefs.GamepadMode);
  env_.gamepad.setMode(ParseGamepadMode(gamepadModeKey_));
  // Asks for the host's current mode again, only to have RequestHostMode put the chosen rate into
  // it. A fixed-rate mode would go out unchanged, so it is not sent.
  if (frameRateChoice_ != 0 && requestedHostMode_.Kind() != core::HostMode::FixedRateKind) RequestHostMode(requestedHostMode_);
  // What the client reports, unless a request is still on its way.
  if (!modeRequestPending_) effectiveHostMode_ = link_->CurrentHostMode();
  const QString code = link_->CurrentOptionCode();
  const QString automatic = QString::fromLatin1(core::OptionCodeCatalog::AutomaticCode);
  // The numeric option counts tenths of a Mbit/s: 125 is logged as 12.5.
  LogDebug(QStringLiteral("settings: mode ") + effectiveHostMode_.Name() + QStringLiteral("\n  frame rate ") +
           (frameRateChoice_ ? QString::number(frameRateChoice_) + QStringLiteral(" fps") : QStringLiteral("automatic")) +
           QStringLiteral("\n  bandwidth ") + QString::number(link_->NumericOption() * 0.1, 'f', 1) + QStringLiteral(" Mbit/s") +
           QStringLiteral("\n  codec ") + (code == automatic ? QStringLiteral("automatic") : core::OptionCodeCatalog::GetLabel(code)) +
           QStringLiteral("\n  host cursor ") + (link_->SwitchOption() ? QStringLiteral("on") : QStringLiteral("off")) +
           QStringLiteral("\n  gamepad ") + gamepadModeKey_);
}

// Keeps two modes: requestedHostMode_ as asked for, and effectiveHostMode_ as sent, with the
// chosen rate in it. OnHostStateChanged compares reports with the second, so both are in place
// before the link is called.
void SessionPage::RequestHostMode(const core::HostMode& mode) {
  // Taken only for the first of several overlapping requests; a later one would otherwise record a
  // mode the host may not have left yet as something else than the old one.
  if (!modeRequestPending_) modeBeforeRequest_ = link_->CurrentHostMode();
  modeRequestPending_ = true;
  requestedHostMode_ = mode;
  core::HostMode effective = mode;
  if (mode.Kind() != core::HostMode::FixedRateKind && frameRateChoice_ != 0) {
    // The rate travels in one byte, so a choice has to stay within 255 to arrive unchanged.
    effective = mode.WithFrameRate(static_cast<std::uint8_t>(frameRateChoice_ & 0xFF));
  }
  effectiveHostMode_ = effective;
  link_->RequestHostMode(effective);
  LogDebug(QStringLiteral("mode request ") + effective.Name() + QStringLiteral(" at ") +
           (effective.HasAutomaticFrameRate() ? QStringLiteral("auto") : QString::number(effective.FrameRate()) + QStringLiteral(" fps")) +
           (mode.Kind() == core::HostMode::FixedRateKind ? QStringLiteral(" (fixed rate)") : QString()));
  // The chooser gets the mode as asked for, since the rate has a control of its own.
  if (hostModeChoice_) hostModeChoice_->Select(mode);
  UpdateFrameRateHint();
}

// Settles a pending mode request, then rebuilds or refreshes the controls, then logs the stream if
// it changed. The mode itself comes from the link; the state passed in feeds only the log.
void SessionPage::OnHostStateChanged(const client::HostStateInfo& state) {
  const core::HostMode reported = link_->CurrentHostMode();
  // A report sent before the host saw the page's request still carries the old
  // mode: the request stays until the host confirms it or reports another mode.
  bool adopt = reported != effectiveHostMode_;
  if (modeRequestPending_) {
    // Confirmation is tested before the old mode, so a request for the mode the host already had
    // settles at the first matching report instead of waiting on.
    if (reported == effectiveHostMode_) modeRequestPending_ = false;
    else if (reported == modeBeforeRequest_) adopt = false;
    else modeRequestPending_ = false;
  }
  if (adopt) {
    requestedHostMode_ = reported;
    effectiveHostMode_ = reported;
    frameRateChoice_ = startup::LocalPreferences::ValidateFrameRate(reported.FrameRate());
    BuildOptionSections();
  } else if (link_->SupportsExtendedHostModes() != extendedModesCache_) {
    BuildOptionSections();
  } else {
    // The codes are compared as one joined string: a codec added, removed or moved means a
    // rebuild, while the same codes in the same order only refresh the controls in place. A
    // changed label alone does not count.
    QStringList codes;
    for (const auto& [code, label] : GetVideoCodecChoices()) codes.append(code);
    if (codes.join(QLatin1Char('|')) != codecChoiceSignature_) BuildOptionSections();
    else RefreshSessionControls();
  }
  UpdateLinkQuality();
  UpdateStatisticsText();
  // Holds just the fields the log line shows, so a repeated report adds no second line. The
  // separator keeps neighbours apart: 30 fps with no bit rate ends in "30|".
  const QString key = QStringList{state.CodecCode(), state.Detail, Plain(state.FrameRate), Plain(state.Rate)}.join(QLatin1Char('|'));
  if (hostStateKey_ && *hostStateKey_ == key) return;
  hostStateKey_ = key;
  // Rate counts thousandths of a Mbit/s, so 12500 is logged as 12.5, unlike the link's numeric
  // option, which counts tenths.
  LogDebug(QStringLiteral("host streams ") + core::OptionCodeCatalog::GetLabel(state.CodecCode()) + QStringLiteral(", ") +
           (state.Detail.isNull() ? QStringLiteral("-") : state.Detail) + QStringLiteral(", ") +
           (state.FrameRate ? QString::number(*state.FrameRate) + QStringLiteral(" fps/s") : QStringLiteral("rate unknown")) +
           QStringLiteral(", ") +
           (state.Rate ? QString::number(*state.Rate / 1000.0, 'f', 1) + QStringLiteral(" Mbit/s") : QStringLiteral("bit rate unknown")));
}

// The light path, for reports that leave the set of choices as it was. The frame rate, bandwidth
// and stream lines each return early while their controls do not exist.
void SessionPage::RefreshSessionControls() {
  UpdateFrameRateHint();
  RefreshNumericOption();
  UpdateFeatureStatus();
  UpdateMicrophoneUplink();
  UpdateGamepadModeButtons();
  UpdateHostStreamInfo();
}

void SessionPage::UpdateFrameRateHint() {
  if (!frameRateChoiceHandle_ || !frameRateStatusLine_) return;
  const bool fixedRate = requestedHostMode_.Kind() == core::HostMode::FixedRateKind;
  frameRateChoiceHandle_->Control()->setEnabled(!fixedRate);
  frameRateChoiceHandle_->Select(frameRateChoice_);
  QString text;
  const auto state = link_->LatestHostState();
  if (fixedRate) {
    text = QStringLiteral("This mode streams at its own fixed rate; the frame rate cannot change.");
  } else if (frameRateChoice_ != 0 && state && state->FrameRate && *state->FrameRate != frameRateChoice_) {
    text = QStringLiteral("The host sends ") + QString::number(*state->FrameRate) + QStringLiteral(" frames per second.");
  }
  // Passed on even when empty, so that the text of an earlier call is replaced.
  SetSectionStatus(frameRateStatusLine_, text);
}

void SessionPage::RefreshNumericOption() {
  if (!numericChoice_ || !numericStatusLine_) return;
  // Selected whether or not the control ends up enabled, so a locked one still shows the link's
  // value.
  numericChoice_->Select(static_cast<std::uint16_t>(link_->NumericOption() & 0xFFFF));
  const auto state = link_->LatestHostState();
  // Without a state this is false, so until the first report the link's support flag alone decides
  // whether the control is enabled.
  const bool special = state && state->CodecCode() == NumericBlockingCodec;
  numericChoice_->Control()->setEnabled(link_->SupportsNumericOption() && !special);
  QString text;
  if (!state) text = QStringLiteral("Known once the host has answered.");
  else if (!link_->SupportsNumericOption()) text = QStringLiteral("This host sets its own bandwidth.");
  else if (special) text = QStringLiteral("Not with this codec.");
  SetSectionStatus(numericStatusLine_, text);
}

// Lists the catalogue's codecs that the platform supports and the host offers, in catalogue order.
// If the platform hook is unset or returns no list, only the automatic entry remains.
std::vector<std::pair<QString, QString>> SessionPage::GetVideoCodecChoices() const {
  QStringList supported;
  if (client::ClientPlatformHooks::SupportedVideoCodecs) {
    if (const auto list = client::ClientPlatformHooks::SupportedVideoCodecs()) {
      for (const auto& id : *list) supported.append(QString::fromStdString(id));
    }
  }
  const QStringList offered = link_->OptionCodeSet();
  bool anySelectable = false;
  for (const QString& code : offered) anySelectable |= protocol::ProtocolCodes::IsSelectable(code);
  // Only codes that count as selectable are held against the host's offer. If the platform
  // supports A and B, both selectable, and the host offers A, then B is dropped here.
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
    // Automatic skips the support test, so the result always has at least one entry.
    if (option.value == automatic || supported.contains(option.value)) result.emplace_back(option.value, option.label);
  }
  return result;
}

void SessionPage::UpdateHostStreamInfo() {
  if (!hostStreamLine_) return;
  const auto state = link_->LatestHostState();
  if (!state) {
    SetSectionStatus(hostStreamLine_, QString());
    return;
  }
  // Only reported fields become parts, so the joined line has no gaps: 60 fps and a Rate of 8000
  // alone read "60 fps · 8.0 Mbit/s".
  QStringList parts;
  if (!state->CodecCode().isNull()) parts.append(QStringLiteral("Codec ") + core::OptionCodeCatalog::GetLabel(state->CodecCode()));
  if (!state->Detail.isEmpty()) parts.append(QStringLiteral("Host: ") + state->Detail);
  if (state->FrameRate) parts.append(QString::number(*state->FrameRate) + QStringLiteral(" fps"));
  if (state->Rate) parts.append(QString::number(*state->Rate / 1000.0, 'f', 1) + QStringLiteral(" Mbit/s"));
  SetSectionStatus(hostStreamLine_, parts.join(kSep));
}

void SessionPage::RememberLastSession() {
  if (lastSessionRemembered_) return;
  // Set before the work, so later calls return at once even if loading or saving fails.
  lastSessionRemembered_ = true;
  startup::LocalPreferences prefs = startup::LocalPreferences::Load();
  const QString code = link_->SessionCode();
  // Saves only when the stored session differs, which spares a write on returning to the same one.
  if (!prefs.HasLastSession || prefs.LastSessionCode != code) {
    startup::LocalPreferences copy = prefs.Clone();
    copy.HasLastSession = true;
    copy.LastSessionCode = code;
    copy.Save();
  }
  LogDebug(QStringLiteral("remembered as the last session"));
}

}  // namespace brennix::app::session
