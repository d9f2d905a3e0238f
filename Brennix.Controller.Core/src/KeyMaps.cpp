/*
 * Translates key input into the codes that the host or the salon screens expect. CharKeyMap maps a
 * character to a virtual key and tells whether Shift is needed. KeyboardKeyMap maps Qt key codes
 * and falls back on CharKeyMap for punctuation, while AndroidKeyMap maps Android key codes to
 * salon keys. The lookups keep no state, and input without a mapping gives a default-constructed
 * result.
 */
#include "brennix/core/KeyMaps.h"

#include <Qt>

namespace brennix::core {

namespace {
// US layout: the unshifted and shifted character of each OEM key.
struct OemKey {
  char plain;
  char shifted;
  int virtualKey;
};
constexpr OemKey OemKeys[] = {
    {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC},  {'-', '_', 0xBD}, {'.', '>', 0xBE},  {'/', '?', 0xBF},
    {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE},
};
// Shifted digits on a US layout, '1' to '0'.
constexpr char ShiftedDigits[] = "!@#$%^&*()";
// Runs parallel to ShiftedDigits, so both must keep the same order: '!' at index 0 gives '1' and
// ')' at index 9 gives '0'. A digit's character code is also its virtual-key code, so the entry is
// returned as it is.
constexpr char DigitOrder[] = "1234567890";
}  // namespace

CharKey CharKeyMap::TryMap(QChar c) {
  const char16_t u = c.unicode();
  // Both letter cases share one key and differ only in the Shift flag: 'c' and 'C' both give 0x41
  // + 2 = 0x43.
  if (u >= u'a' && u <= u'z') return {true, 0x41 + (u - u'a'), false};
  if (u >= u'A' && u <= u'Z') return {true, 0x41 + (u - u'A'), true};
  if (u >= u'0' && u <= u'9') return {true, 0x30 + (u - u'0'), false};
  switch (u) {
    case u' ': return {true, VirtualKeys::Space, false};
    // Either line-end character gives Return, so a "\r\n" pair mapped character by character gives
    // two.
    case u'\n':
    case u'\r': return {true, VirtualKeys::Return, false};
    case u'\t': return {true, VirtualKeys::Tab, false};
    case u'\b': return {true, VirtualKeys::Back, false};
    default: break;
  }
  // The tables below hold ASCII characters only, so anything higher has no key here.
  if (u >= 0x80) return {};
  for (int i = 0; ShiftedDigits[i] != 0; ++i) {
    if (u == static_cast<char16_t>(ShiftedDigits[i])) return {true, DigitOrder[i], true};
  }
  for (const OemKey& key : OemKeys) {
    if (u == static_cast<char16_t>(key.plain)) return {true, key.virtualKey, false};
    if (u == static_cast<char16_t>(key.shifted)) return {true, key.virtualKey, true};
  }
  return {};
}

VirtualKeyResult KeyboardKeyMap::TryMap(int toolkitKey) {
  // The range arithmetic relies on Qt numbering letters, digits and function keys consecutively,
  // as the virtual keys are: F3 gives 0x70 + 2 = 0x72.
  if (toolkitKey >= Qt::Key_A && toolkitKey <= Qt::Key_Z) return {true, 0x41 + (toolkitKey - Qt::Key_A)};
  if (toolkitKey >= Qt::Key_0 && toolkitKey <= Qt::Key_9) return {true, 0x30 + (toolkitKey - Qt::Key_0)};
  if (toolkitKey >= Qt::Key_F1 && toolkitKey <= Qt::Key_F24) return {true, 0x70 + (toolkitKey - Qt::Key_F1)};
  switch (toolkitKey) {
    case Qt::Key_Escape: return {true, VirtualKeys::Escape};
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; the host needs the plain Tab key because Shift is sent
    // separately.
    case Qt::Key_Backtab: return {true, VirtualKeys::Tab};
    case Qt::Key_Backspace: return {true, VirtualKeys::Back};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {true, VirtualKeys::Return};
    case Qt::Key_Insert: return {true, 0x2D};
    case Qt::Key_Delete: return {true, 0x2E};
    case Qt::Key_Pause: return {true, 0x13};
    case Qt::Key_Print: return {true, 0x2C};
    case Qt::Key_Home: return {true, 0x24};
    case Qt::Key_End: return {true, 0x23};
    case Qt::Key_Left: return {true, 0x25};
    case Qt::Key_Up: return {true, 0x26};
    case Qt::Key_Right: return {true, 0x27};
    case Qt::Key_Down: return {true, 0x28};
    case Qt::Key_PageUp: return {true, 0x21};
    case Qt::Key_PageDown: return {true, 0x22};
    // Qt's code does not tell left from right for these modifiers, so the left key stands for
    // both.
    case Qt::Key_Shift: return {true, VirtualKeys::LeftShift};
    case Qt::Key_Control: return {true, VirtualKeys::LeftControl};
    case Qt::Key_Alt: return {true, VirtualKeys::LeftAlt};
    case Qt::Key_AltGr: return {true, 0xA5};
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return {true, 0x5B};
    case Qt::Key_Super_R: return {true, 0x5C};
    case Qt::Key_Menu: return {true, 0x5D};
    case Qt::Key_CapsLock: return {true, 0x14};
    case Qt::Key_NumLock: return {true, 0x90};
    case Qt::Key_ScrollLock: return {true, 0x91};
    case Qt::Key_Space: return {true, VirtualKeys::Space};
    case Qt::Key_VolumeMute: return {true, 0xAD};
    case Qt::Key_VolumeDown: return {true, 0xAE};
    case Qt::Key_VolumeUp: return {true, 0xAF};
    case Qt::Key_MediaNext: return {true, 0xB0};
    case Qt::Key_MediaPrevious: return {true, 0xB1};
    case Qt::Key_MediaStop: return {true, 0xB2};
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay: return {true, 0xB3};
    default: break;
  }
  // Punctuation: Qt names the character typed, the host wants the key that types
  // it; Shift travels as its own key event.
  if (toolkitKey > 0 && toolkitKey < 0x7F) {
    // The Shift flag is dropped on purpose: '?' gives 0xBF, the same key as '/'. The lookup
    // assumes a US layout, so a character typed on another layout maps to the key that carries it
    // on a US keyboard.
    const CharKey key = CharKeyMap::TryMap(QChar(static_cast<char16_t>(toolkitKey)));
    if (key.Ok) return {true, key.VirtualKey};
  }
  return {};
}

SalonKey AndroidKeyMap::TryMap(int androidKeyCode, bool swapConfirmBack) {
  // The swap touches only codes 96 and 97: with it on, 96 gives Back and 97 gives Confirm. The
  // centre, Enter, Back and Escape codes keep their meaning, so remotes and keyboards are not
  // affected by a gamepad setting.
  const int confirm = swapConfirmBack ? SalonKeys::Back : SalonKeys::Confirm;
  const int back = swapConfirmBack ? SalonKeys::Confirm : SalonKeys::Back;
  switch (androidKeyCode) {
    case 19: return {true, SalonKeys::Up};         // DPAD_UP
    case 20: return {true, SalonKeys::Down};       // DPAD_DOWN
    case 21: return {true, SalonKeys::Left};       // DPAD_LEFT
    case 22: return {true, SalonKeys::Right};      // DPAD_RIGHT
    case 23:                                       // DPAD_CENTER
    case 66:                                       // ENTER
    case 160: return {true, SalonKeys::Confirm};   // NUMPAD_ENTER
    case 4:                                        // BACK
    case 111: return {true, SalonKeys::Back};      // ESCAPE
    case 96: return {true, confirm};               // BUTTON_A
    case 97: return {true, back};                  // BUTTON_B
    case 99: return {true, SalonKeys::Secondary};  // BUTTON_X
    case 100: return {true, SalonKeys::Tertiary};  // BUTTON_Y
    case 102:                                      // BUTTON_L1
    case 92: return {true, SalonKeys::Previous};   // PAGE_UP
    case 103:                                      // BUTTON_R1
    case 93: return {true, SalonKeys::Next};       // PAGE_DOWN
    case 82:                                       // MENU
    case 108: return {true, SalonKeys::Menu};      // BUTTON_START
    default: return {};
  }
}

}  // namespace brennix::core
