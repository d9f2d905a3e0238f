#pragma once
// Qt key events to Android key events. X11 (and Wayland) deliver a held key as
// release/press pairs flagged auto-repeat; Android gives one key-down with a
// growing repeat count and one key-up. Escape acts as BACK on a desktop keyboard,
// except for a widget that takes Escape as a key of its own (EscapeIsKeyProperty
// set): there it is the keyboard's Escape, as on a device with a hardware keyboard.
#include <cstdint>
#include <map>
#include <optional>

#include <Qt>

#include "brennix/android/KeyEvent.h"

class QKeyEvent;

namespace brennix::android {

class KeyEventTranslator {
 public:
  // The dynamic property (bool) of a widget that wants Escape as a key, not as BACK.
  static constexpr char EscapeIsKeyProperty[] = "escapeIsKey";

  // nullopt: the Qt event has no Android counterpart (an auto-repeat release).
  std::optional<KeyEvent> Translate(const QKeyEvent& event, std::int64_t nowMs, bool escapeIsKey = false);
  std::optional<KeyEvent> Translate(int qtKey, bool press, bool autoRepeat, Qt::KeyboardModifiers modifiers,
                                    int nativeScanCode, std::int64_t nowMs, bool escapeIsKey = false);

  static int KeyCodeFor(int qtKey);
  // The Qt key that stands for an Android key code when the framework gets an
  // event that did not come from Qt (DPAD_CENTER is Qt::Key_Select).
  static int QtKeyFor(int keyCode);

 private:
  struct Held {
    std::int64_t downTime;
    int repeatCount;
  };
  std::map<int, Held> held_;
};

}  // namespace brennix::android
