/*
 * Answers two process-wide questions for the kit: whether to lay out for television, and whether a
 * gamepad is driving the input. A value or function set from outside wins over the detector or the
 * stored flag. The mutex guards the override and the provider, and is released before the provider
 * or the detector runs.
 */
#include "brennix/app/shell/KitEnvironment.h"

#include <atomic>
#include <mutex>

#include "brennix/app/startup/TvModeDetector.h"

namespace brennix::app::shell {
namespace {
std::mutex g_mutex;
std::optional<bool> g_tvOverride;
std::function<bool()> g_provider;
std::atomic<bool> g_gamepadActive{false};
}  // namespace

bool KitMode::IsTv() {
  {
    std::lock_guard lock(g_mutex);
    if (g_tvOverride) return *g_tvOverride;
  }
  return startup::TvModeDetector::IsTvMode();
}

void KitMode::SetTvOverride(std::optional<bool> tv) {
  std::lock_guard lock(g_mutex);
  g_tvOverride = tv;
}

bool InputMode::IsGamepadActive() {
  std::function<bool()> provider;
  {
    std::lock_guard lock(g_mutex);
    provider = g_provider;
  }
  return provider ? provider() : g_gamepadActive.load();
}

void InputMode::SetGamepadActive(bool active) {
  // Setting the value it already has raises no event.
  if (g_gamepadActive.exchange(active) == active) return;
  GamepadActiveChanged().Raise();
}

void InputMode::SetProvider(std::function<bool()> provider) {
  std::lock_guard lock(g_mutex);
  g_provider = std::move(provider);
}

startup::StaticEvent<>& InputMode::GamepadActiveChanged() {
  static startup::StaticEvent<> event;
  return event;
}

}  // namespace brennix::app::shell
