#pragma once
// What the kit and the shell read of their surroundings, behind small seams:
// the television flag (TvModeDetector, overridable for tests and screenshots)
// and the active input (a gamepad or touch), which the input-mode tracker of the
// media layer reports through SetGamepadActive.
#include <functional>
#include <optional>

#include "brennix/app/startup/StaticHooks.h"

namespace brennix::app::shell {

struct KitMode {
  // TvModeDetector::IsTvMode unless overridden.
  static bool IsTv();
  static void SetTvOverride(std::optional<bool> tv);
};

struct InputMode {
  static bool IsGamepadActive();
  // Raises GamepadActiveChanged only when the flag changes.
  static void SetGamepadActive(bool active);
  // Reads the flag from elsewhere (the input-mode tracker) instead of the stored one.
  static void SetProvider(std::function<bool()> provider);
  static startup::StaticEvent<>& GamepadActiveChanged();
};

}  // namespace brennix::app::shell
