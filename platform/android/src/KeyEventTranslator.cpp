/*
 * Turns Qt key events into Android ones and maps key codes in both directions. One table serves
 * both ways, with letters and digits computed by offset. Translate remembers each pressed key in
 * held_, so that repeats and the release carry the time of the first press; the same translator
 * must therefore see a key's press and its release.
 */
#include "brennix/android/KeyEventTranslator.h"

#include <QKeyEvent>

namespace brennix::android {
namespace {

struct Pair {
  int qt;
  int android;
};
// The first matching row wins, so order matters. Key_Escape stands twice: KeyCodeFor stops at the
// first row and gives Back, while the last row serves the way back from Keycode::Escape.
constexpr Pair kKeys[] = {
    {Qt::Key_Escape, Keycode::Back},
    {Qt::Key_Back, Keycode::Back},
    {Qt::Key_Up, Keycode::DpadUp},
    {Qt::Key_Down, Keycode::DpadDown},
    {Qt::Key_Left, Keycode::DpadLeft},
    {Qt::Key_Right, Keycode::DpadRight},
    {Qt::Key_Select, Keycode::DpadCenter},
    {Qt::Key_Return, Keycode::Enter},
    {Qt::Key_Enter, Keycode::NumpadEnter},
    {Qt::Key_Menu, Keycode::Menu},
    {Qt::Key_Tab, Keycode::Tab},
    {Qt::Key_Space, Keycode::Space},
    {Qt::Key_Backspace, Keycode::Del},
    {Qt::Key_Delete, Keycode::ForwardDel},
    {Qt::Key_Home, Keycode::MoveHome},
    {Qt::Key_End, Keycode::MoveEnd},
    {Qt::Key_PageUp, Keycode::PageUp},
    {Qt::Key_PageDown, Keycode::PageDown},
    {Qt::Key_VolumeUp, Keycode::VolumeUp},
    {Qt::Key_VolumeDown, Keycode::VolumeDown},
    {Qt::Key_VolumeMute, Keycode::VolumeMute},
    {Qt::Key_Escape, Keycode::Escape},
};

int MetaFor(Qt::KeyboardModifiers modifiers) {
  int meta = 0;
  // Each modifier sets its own bit, so Shift with Control gives 0x1 | 0x1000 = 0x1001.
  if (modifiers & Qt::ShiftModifier) meta |= 0x1;
  if (modifiers & Qt::AltModifier) meta |= 0x2;
  if (modifiers & Qt::ControlModifier) meta |= 0x1000;
  if (modifiers & Qt::MetaModifier) meta |= 0x10000;
  return meta;
}

}  // namespace

int KeyEventTranslator::KeyCodeFor(int qtKey) {
  for (const auto& pair : kKeys)
    if (pair.qt == qtKey) return pair.android;
  // Both alphabets run without gaps: Key_C is Key_A + 2 and becomes Keycode::A + 2.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return Keycode::A + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return Keycode::Num0 + (qtKey - Qt::Key_0);
  return Keycode::Unknown;
}

int KeyEventTranslator::QtKeyFor(int keyCode) {
  switch (keyCode) {
    case Keycode::Back: return Qt::Key_Escape;
    case Keycode::NumpadEnter: return Qt::Key_Enter;
    // ButtonA has no row in the table. The mapping is one-way: Key_Select translates to
    // DpadCenter, not back to ButtonA.
    case Keycode::ButtonA: return Qt::Key_Select;
    default: break;
  }
  for (const auto& pair : kKeys)
    if (pair.android == keyCode) return pair.qt;
  if (keyCode >= Keycode::A && keyCode < Keycode::A + 26) return Qt::Key_A + (keyCode - Keycode::A);
  if (keyCode >= Keycode::Num0 && keyCode < Keycode::Num0 + 10) return Qt::Key_0 + (keyCode - Keycode::Num0);
  return Qt::Key_unknown;
}

std::optional<KeyEvent> KeyEventTranslator::Translate(const QKeyEvent& event, std::int64_t nowMs, bool escapeIsKey) {
  return Translate(event.key(), event.type() == QEvent::KeyPress, event.isAutoRepeat(), event.modifiers(),
                   static_cast<int>(event.nativeScanCode()), nowMs, escapeIsKey);
}

std::optional<KeyEvent> KeyEventTranslator::Translate(int qtKey, bool press, bool autoRepeat,
                                                      Qt::KeyboardModifiers modifiers, int nativeScanCode,
                                                      std::int64_t nowMs, bool escapeIsKey) {
  KeyEvent out;
  out.keyCode = escapeIsKey && qtKey == Qt::Key_Escape ? Keycode::Escape : KeyCodeFor(qtKey);
  out.source = Source::Keyboard;
  out.scanCode = nativeScanCode;
  out.metaState = MetaFor(modifiers);
  out.eventTime = nowMs;
  if (press) {
    auto it = held_.find(qtKey);
    // A repeat counts up only for a key already held; one whose first press was not seen starts as
    // a fresh press. Pressed at 100 and repeated at 600 and 650, a key keeps downTime 100 with
    // repeatCount 0, 1, 2.
    if (autoRepeat && it != held_.end()) {
      it->second.repeatCount += 1;
    } else {
      it = held_.insert_or_assign(qtKey, Held{nowMs, 0}).first;
    }
    out.action = KeyEvent::ActionDown;
    out.downTime = it->second.downTime;
    out.repeatCount = it->second.repeatCount;
    // Set on the first repeat alone, so a long hold signals one long press.
    if (out.repeatCount == 1) out.flags |= KeyEvent::FlagLongPress;
    return out;
  }
  if (autoRepeat) return std::nullopt;  // the release half of an auto-repeat pair
  auto it = held_.find(qtKey);
  out.action = KeyEvent::ActionUp;
  // A release without a known press takes its own time as downTime. The value is read before the
  // erase, which invalidates the iterator.
  out.downTime = it != held_.end() ? it->second.downTime : nowMs;
  if (it != held_.end()) held_.erase(it);
  return out;
}

}  // namespace brennix::android
