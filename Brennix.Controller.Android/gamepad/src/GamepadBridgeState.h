#pragma once
// The bridge's process-wide state, shared by its report path (GamepadBridge.cpp)
// and its mouse emulation (GamepadMouseEmulation.cpp). UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QTimer>

#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/gamepad/GamepadDeviceManager.h"
#include "brennix/core/GamepadReportTracker.h"

namespace brennix::app::gamepad::bridge {

struct ScheduledAction {
  std::int64_t dueMs;
  std::function<void()> action;
};

struct Emulation {
  bool aHeld = false;
  bool bHeld = false;
  bool wheelUpHeld = false;
  bool wheelDownHeld = false;
  std::int64_t nextWheelMs = 0;
  double pointerX = 0;
  double pointerY = 0;
  bool pointerInitialised = false;
  std::int64_t pointerMotionStartMs = 0;
};

struct State {
  const Clock* clock = &Clock::Steady();
  bool manualTicks = false;

  std::shared_ptr<IGamepadClient> client;
  std::uint64_t feedbackToken = 0;
  std::unique_ptr<GamepadDeviceManager> devices;
  std::unique_ptr<QTimer> timer;
  // Fires when the motion spacing of a held-back report ends.
  std::unique_ptr<QTimer> spacingTimer;
  // Identifies the attachment; feedback posted for an older one is dropped.
  std::uint64_t attachment = 0;
  core::GamepadReportTracker tracker;
  std::vector<ScheduledAction> scheduled;

  std::int64_t lastReportMs = 0;
  std::int64_t windowStartMs = 0;
  std::int64_t eventCount = 0, latencySum = 0, latencyMax = 0;
  std::int64_t intervalMax = 0;
  std::int64_t lastEventTime = 0;
  std::int64_t tickGapMax = 0;
  std::int64_t reportsSent = 0, tickReportsSent = 0;
  std::int64_t batchedSamples = 0;
  std::vector<std::int64_t> intervals;
  std::int64_t lastRescanMs = 0;
  std::int64_t lastTickMs = 0;
  QString lastStatistics;

  bool lastDeviceFlag = false;
  QString lastDeviceName;
  std::optional<QString> lastVibrationNote;

  Emulation mouse;

  std::uint8_t motor1 = 0;
  std::uint8_t motor2 = 0;
  std::int64_t nextRumbleMs = 0;
  bool firstFeedbackLogged = false;

  GamepadBridgeMode mode = GamepadBridgeMode::Gamepad;
  bool enabled = false;
  bool localUiActive = false;

  std::int64_t Now() const { return clock->NowMs(); }
};

State& S();

// Mouse emulation (GamepadMouseEmulation.cpp).
void MapGamepadKey(int keyCode, bool pressed);
void UpdatePointerEmulation(const std::optional<core::GamepadReport>& report, std::int64_t now, double dt,
                            IGamepadClient& client);
void RepeatWheel(std::int64_t now);
void RunDueActions(std::int64_t now);
// Runs every pending follow-up now, in due order (the releases they carry must
// reach the host before the client goes).
void FlushScheduledActions();
void ReleaseMouseButtons();
void Schedule(std::int64_t dueMs, std::function<void()> action);

}  // namespace brennix::app::gamepad::bridge
