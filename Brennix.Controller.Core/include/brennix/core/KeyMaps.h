#pragma once
// Local keys to the host's key codes (Windows virtual keys) and to the salon
// component's codes. Pure, static.
#include <cstdint>

#include <QChar>

namespace brennix::core {

// Windows virtual-key codes the maps produce most often.
namespace VirtualKeys {
inline constexpr int Back = 0x08;
inline constexpr int Tab = 0x09;
inline constexpr int Return = 0x0D;
inline constexpr int Escape = 0x1B;
inline constexpr int Space = 0x20;
inline constexpr int LeftShift = 0xA0;
inline constexpr int LeftControl = 0xA2;
inline constexpr int LeftAlt = 0xA4;
}  // namespace VirtualKeys

struct CharKey {
  bool Ok = false;
  int VirtualKey = 0;
  bool Shift = false;
  bool operator==(const CharKey&) const = default;
};

struct VirtualKeyResult {
  bool Ok = false;
  int VirtualKey = 0;
  bool operator==(const VirtualKeyResult&) const = default;
};

struct SalonKey {
  bool Ok = false;
  int Code = 0;
  bool operator==(const SalonKey&) const = default;
};

// The key (on a US layout) that types a character, and whether Shift is needed.
class CharKeyMap {
 public:
  static CharKey TryMap(QChar c);
};

// Keys of the toolkit's key events (Qt::Key values) to virtual keys. Modifier
// keys map to their left-hand codes.
class KeyboardKeyMap {
 public:
  static VirtualKeyResult TryMap(int toolkitKey);
};

// Codes the salon component takes: 0 up, 1 down, 2 left, 3 right (these repeat),
// 4 confirm, 5 back, 6 secondary, 7 tertiary, 8 previous, 9 next; 10 is the menu
// request. With swapConfirmBack the A and B buttons trade codes 4 and 5.
namespace SalonKeys {
inline constexpr int Up = 0;
inline constexpr int Down = 1;
inline constexpr int Left = 2;
inline constexpr int Right = 3;
inline constexpr int Confirm = 4;
inline constexpr int Back = 5;
inline constexpr int Secondary = 6;
inline constexpr int Tertiary = 7;
inline constexpr int Previous = 8;
inline constexpr int Next = 9;
inline constexpr int Menu = 10;
}  // namespace SalonKeys

class AndroidKeyMap {
 public:
  static SalonKey TryMap(int androidKeyCode, bool swapConfirmBack);
};

}  // namespace brennix::core
