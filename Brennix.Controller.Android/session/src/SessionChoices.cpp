/*
 * Builds an on/off row whose state, label and row widget live in a shared block. A click and the
 * initial setup both go through Show, which keeps the stored state and the look in step.
 */
#include "brennix/app/session/SessionChoices.h"

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"

namespace brennix::app::session {

ToggleButtonControl::ToggleButtonControl(const QString& label, bool initial, std::function<void(bool)> onChanged) {
  auto* stateText = new shell::KitLabel;
  s_->stateText = stateText;
  QFont font = stateText->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  theme::style::SetCodeFont(stateText, font);
  KeepCodeLook(stateText);
  s_->row = shell::TvUiKit::ListRow(label, {}, std::nullopt, stateText);
  // Captures a copy of s_ instead of this, so a click does not need the control object. With the
  // row as context, the connection ends when the row is destroyed.
  QObject::connect(s_->row, &QAbstractButton::clicked, s_->row, [s = s_, onChanged = std::move(onChanged)] {
    try {
      // The state flips before the callback: from off, Show stores true and onChanged receives
      // true. A standard exception from either is logged here, as it must not travel through Qt's
      // event dispatch.
      Show(*s, !s->state);
      if (onChanged) onChanged(s->state);
    } catch (const std::exception& e) {
      startup::AppLog::Failure("toggle action failed", e);
    }
  });
  // Sets the look without calling onChanged, so building the row does not count as a user's
  // choice. It needs the row and the state text to exist already.
  Show(*s_, initial);
  s_->control = shell::TvUiKit::MakeFocusable(s_->row);
}

void ToggleButtonControl::Show(Shared& s, bool on) {
  s.state = on;
  s.stateText->setText(on ? OnText : OffText);
  theme::style::SetCodeForeground(
      s.stateText, shell::UiKit::Brush(on ? theme::AppPalette::SuccessBrush : theme::AppPalette::TextSecondaryBrush));
  theme::style::SetClass(s.row, QStringLiteral("active"), on);
}

}  // namespace brennix::app::session
