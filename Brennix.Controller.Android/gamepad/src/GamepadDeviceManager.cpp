/*
 * Picks one controller among the connected input devices, feeds its axes to the mapper that builds
 * reports, and plays rumble on the motors found for it. A device becomes selected either through
 * Refresh, which reads the device list, or through AcceptsEvent, when input arrives from a device
 * that outranks the current one; both end in ActivateDevice. The input times that AcceptsEvent
 * records are what Refresh later compares. ApplyMotion does not look at the event's device, so
 * callers need to ask AcceptsEvent first.
 */
#include "brennix/app/gamepad/GamepadDeviceManager.h"

#include <algorithm>
#include <cmath>

#include "GamepadLog.h"
#include "brennix/android/Build.h"

namespace brennix::app::gamepad {
namespace {
namespace Axis = android::Axis;
using core::GamepadInputMapper;

const QString kPhoneVibrates = QStringLiteral("the gamepad has no motors; the device vibrates instead");
const QString kNoVibration = QStringLiteral("no vibration available");
const QString kVibrationFailed = QStringLiteral("vibration failed");

// (Android axis, mapper axis), brake and gas after the triggers so theirs win.
constexpr std::pair<int, int> kAxisPairs[] = {
    {Axis::X, 0},        {Axis::Y, 1},     {Axis::Z, 2},   {Axis::Rz, 3},   {Axis::LTrigger, 4},
    {Axis::RTrigger, 5}, {Axis::Brake, 4}, {Axis::Gas, 5}, {Axis::HatX, 6}, {Axis::HatY, 7},
};

// Pads differ in which of two axes carries a trigger, and Android reads an axis the device lacks
// as 0, so the larger value is the live one: 0 and 0.7 give 0.7.
float MaxAxis(const android::MotionEvent& event, int a, int b) {
  return std::fmax(event.GetAxisValue(a), event.GetAxisValue(b));
}
}  // namespace

GamepadDeviceManager::GamepadDeviceManager(const Clock& clock) : clock_(clock) {}

// One matching bit is enough, so a device that combines several sources still passes. A null
// device is never a gamepad.
bool GamepadDeviceManager::IsGamepadLike(const android::InputDeviceInfo* device) {
  return device && ((device->sources & GamepadSourceBit) != 0 || (device->sources & JoystickSourceBits) != 0);
}

bool GamepadDeviceManager::IsUsableGamepad(const android::InputDeviceInfo* device) {
  return device && !device->isVirtual && IsGamepadLike(device);
}

// 0 stands for a device that has sent no input yet; Refresh relies on this to skip unused devices.
std::int64_t GamepadDeviceManager::LastInput(int id) const {
  auto it = lastInput_.find(id);
  return it == lastInput_.end() ? 0 : it->second;
}

// A selected device without recorded input counts as idle since the clock's zero: at now = 50000
// the result is 50000.
std::int64_t GamepadDeviceManager::SelectedIdleMillis(std::int64_t now) const {
  if (!selected_) return 0;
  return now - LastInput(selected_->id);
}

// Returns whether the event belongs to the selected device, which may have changed during the
// call. Input from the selected device takes the short path; any other device has to pass the
// source check and then win the rank comparison.
bool GamepadDeviceManager::AcceptsEvent(int deviceId, const android::InputDeviceInfo* device, int source) {
  try {
    const std::int64_t now = clock_.NowMs();
    if (selected_ && selected_->id == deviceId) {
      lastInput_[deviceId] = now;
      return true;
    }
    // Owns the looked-up info, because device may point into it until the end of the call.
    std::optional<android::InputDeviceInfo> looked;
    if (!device) {
      looked = GetDevice(deviceId);
      if (looked) device = &*looked;
    }
    // The event's own source can qualify a device whose listed sources do not. Virtual devices are
    // not excluded here, unlike in Refresh, so one can be selected by its input.
    if (!IsGamepadLike(device) && (source & EventSourceBits) == 0) return false;
    if (!device) return false;
    // Recorded even when the switch is refused, so that Refresh can see this device was used more
    // recently than the selected one.
    lastInput_[deviceId] = now;
    const int rank =
        std::max(GamepadInputMapper::ScoreDevice(device->sources), GamepadInputMapper::ScoreDevice(source));
    if (GamepadInputMapper::ShouldSwitchDevice(currentRank_, rank, SelectedIdleMillis(now))) {
      ActivateDevice(*device, rank);
      return true;
    }
    return false;
  } catch (const std::exception& error) {
    logging::Failure("event check", error);
    // After a failure the selected device keeps its input, and other devices are refused.
    return selected_ && selected_->id == deviceId;
  }
}

void GamepadDeviceManager::Refresh() {
  logging::Guarded("device refresh", [&] {
    const auto ids = GetDeviceIds();
    // No list means the query failed, not that nothing is connected. Going on would drop a
    // selection that may still be present.
    if (!ids) return;
    std::vector<android::InputDeviceInfo> candidates;
    for (int id : *ids) {
      auto device = GetDevice(id);
      if (!device) continue;  // gone between the list and the lookup
      // The selected device stays a candidate even if it is virtual; otherwise the next refresh
      // would drop what AcceptsEvent had chosen.
      if (IsUsableGamepad(&*device) || (selected_ && selected_->id == id)) candidates.push_back(*device);
    }
    // Ordering by id makes the choice repeatable: the stable sort below keeps the lower id first
    // among equal scores.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::set<int> present;
    for (const auto& c : candidates) present.insert(c.id);
    // Forgets the input times of devices that are gone, so a reused id does not inherit an old
    // time.
    for (auto it = lastInput_.begin(); it != lastInput_.end();) {
      it = present.count(it->first) ? std::next(it) : lastInput_.erase(it);
    }
    if (selected_ && !present.count(selected_->id)) {
      logging::Info("gamepad gone: ", selected_->name, " (", selected_->id, ")");
      DropSelection();
    }
    // With nothing selected, the choice runs in three steps: the best-scored device that was
    // absent at the previous refresh, then the best-scored device that has sent input, then a sole
    // candidate. Two known but unused pads give no pick, and the selection waits for input.
    if (!selected_) {
      std::vector<android::InputDeviceInfo> ranked = candidates;
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return GamepadInputMapper::ScoreDevice(a.sources) > GamepadInputMapper::ScoreDevice(b.sources);
      });
      const android::InputDeviceInfo* pick = nullptr;
      for (const auto& c : ranked) {
        if (!previousIds_.count(c.id)) {
          pick = &c;
          break;
        }
      }
      if (!pick) {
        for (const auto& c : ranked) {
          const std::int64_t last = LastInput(c.id);
          if (last <= 0) continue;
          if (!pick) {
            pick = &c;
            continue;
          }
          const int rc = GamepadInputMapper::ScoreDevice(c.sources),
                    rp = GamepadInputMapper::ScoreDevice(pick->sources);
          // Score decides first and recency only breaks ties: with equal scores and last inputs at
          // 100 and 250, the second device wins.
          if (rc > rp || (rc == rp && last > LastInput(pick->id))) pick = &c;
        }
      }
      if (!pick && ranked.size() == 1) pick = &ranked.front();
      if (pick) ActivateDevice(*pick, std::nullopt);
    } else {
      // A selected device is replaced only by one with later input that also passes the switch
      // rule. Among several such devices the most recently used wins, whatever its score.
      const std::int64_t now = clock_.NowMs();
      const std::int64_t selectedLast = LastInput(selected_->id);
      const android::InputDeviceInfo* best = nullptr;
      for (const auto& c : candidates) {
        if (c.id == selected_->id) continue;
        const std::int64_t last = LastInput(c.id);
        if (last <= selectedLast) continue;
        if (!GamepadInputMapper::ShouldSwitchDevice(currentRank_, GamepadInputMapper::ScoreDevice(c.sources),
                                                    now - selectedLast))
          continue;
        if (!best || last > LastInput(best->id)) best = &c;
      }
      if (best) ActivateDevice(*best, std::nullopt);
    }
    // Updated only after the choice, which needs the old set to tell newly connected devices from
    // known ones.
    previousIds_ = present;
  });
}

// The motors are cancelled before their pointers are released, since afterwards nothing here could
// stop a running one-shot.
void GamepadDeviceManager::DropSelection() {
  selected_.reset();
  deviceName_.clear();
  currentRank_.reset();
  mapper_.Reset();
  StopVibration();
  vibrator1_.reset();
  vibrator2_.reset();
}

// Without a given rank, the device's own sources are scored. The rank is at least 1, and a
// nameless device is shown by its id.
void GamepadDeviceManager::ActivateDevice(const android::InputDeviceInfo& device, std::optional<int> rank) {
  selected_ = device;
  currentRank_ = std::max(rank.value_or(GamepadInputMapper::ScoreDevice(device.sources)), 1);
  deviceName_ = device.name.isEmpty() ? QString::number(device.id) : device.name;
  mapper_.Reset();
  mapper_.NewDevice = true;
  ConfigureAxisRanges(device);
  SetUpVibrators(device);
  logging::Info("selected ", deviceName_, " (id ", device.id, ", sources 0x", QString::number(device.sources, 16), ")");
  logging::Info("axis ranges: left stick ", DescribeAxisRange(0), ", right stick ", DescribeAxisRange(2),
                ", left trigger ", DescribeAxisRange(4));
}

void GamepadDeviceManager::ConfigureAxisRanges(const android::InputDeviceInfo& device) {
  for (const auto& [androidAxis, mapperAxis] : kAxisPairs) {
    // Caught per axis, so one failing range query does not cost the remaining axes theirs.
    try {
      if (auto range = device.GetMotionRange(androidAxis))
        mapper_.ConfigureAxisRange(mapperAxis, range->min, range->max);
    } catch (const std::exception& error) {
      logging::Info("axis ", androidAxis, " range failed: ", error.what());
    }
  }
}

QString GamepadDeviceManager::DescribeAxisRange(int mapperAxis) const {
  const auto range = mapper_.GetDeviceProfile(mapperAxis);
  return QStringLiteral("(%1, %2)").arg(range.Min).arg(range.Max);
}

void GamepadDeviceManager::ApplyMotion(const android::MotionEvent& event) {
  // Leaves the axes at the values of the last real motion.
  if (event.action == 11 || event.action == 12) return;  // button press and release
  mapper_.SetAxis(0, event.GetAxisValue(Axis::X));
  mapper_.SetAxis(1, event.GetAxisValue(Axis::Y));
  mapper_.SetAxis(2, event.GetAxisValue(Axis::Z));
  mapper_.SetAxis(3, event.GetAxisValue(Axis::Rz));
  mapper_.SetAxis(4, MaxAxis(event, Axis::LTrigger, Axis::Brake));
  mapper_.SetAxis(5, MaxAxis(event, Axis::RTrigger, Axis::Gas));
  mapper_.SetAxis(6, event.GetAxisValue(Axis::HatX));
  mapper_.SetAxis(7, event.GetAxisValue(Axis::HatY));
}

std::optional<core::GamepadReport> GamepadDeviceManager::GetReport() const { return mapper_.TryGetReport(); }

// Tries the device's vibrator list from API 31 on, then its single vibrator, then the system's.
// The note is left empty when the gamepad's own motors are used.
void GamepadDeviceManager::SetUpVibrators(const android::InputDeviceInfo& device) {
  vibrator1_.reset();
  vibrator2_.reset();
  vibrationNote_.reset();
  const bool modern = android::Device::ApiLevel() >= 31;
  if (modern) {
    logging::Guarded("vibrator manager", [&] {
      if (!device.vibrators.empty()) vibrator1_ = device.vibrators[0];
      if (device.vibrators.size() >= 2) vibrator2_ = device.vibrators[1];
    });
  }
  logging::Guarded("device vibrator", [&] {
    // If the first listed motor is missing or dead, the second is dropped as well, so a second
    // motor is never kept without a first.
    if (!vibrator1_ || !vibrator1_->HasVibrator()) {
      vibrator1_.reset();
      vibrator2_.reset();
      if (device.vibrator && device.vibrator->HasVibrator()) vibrator1_ = device.vibrator;
    }
  });
  if (!vibrator1_) {
    // Below API 31 the system vibrator is not tried, so a gamepad without motors ends with no
    // vibration there.
    auto system = modern ? GetSystemVibrator() : nullptr;
    if (system && system->HasVibrator()) {
      vibrator1_ = system;
      vibrationNote_ = kPhoneVibrates;
    } else {
      vibrationNote_ = kNoVibration;
    }
    logging::Info("vibration: ", *vibrationNote_);
    return;
  }
  logging::Info("vibration: ", vibrator2_ ? "two motors" : "one motor", ", amplitude control ",
                vibrator1_->HasAmplitudeControl() ? "yes" : "no");
}

std::shared_ptr<android::Vibrator> GamepadDeviceManager::GetSystemVibrator() {
  if (!systemVibratorLookedUp_) {
    // Set before the attempt, so a failed lookup is not repeated and later calls return null.
    systemVibratorLookedUp_ = true;
    logging::Guarded("system vibrator", [&] { systemVibrator_ = android::SystemVibrator::Default(); });
  }
  return systemVibrator_;
}

void GamepadDeviceManager::Vibrate(std::uint8_t amplitude1, std::uint8_t amplitude2) {
  try {
    if (vibrator2_) {
      VibrateOne(vibrator1_, amplitude1);
      VibrateOne(vibrator2_, amplitude2);
    } else {
      // A single motor plays the stronger of the two levels: 40 and 200 give 200.
      VibrateOne(vibrator1_, std::max(amplitude1, amplitude2));
    }
  } catch (const std::exception& error) {
    vibrationNote_ = kVibrationFailed;
    logging::Failure("vibration", error);
    // Both motors are given up after a failure; they return only when ActivateDevice sets up a
    // device again.
    vibrator1_.reset();
    vibrator2_.reset();
  }
}

void GamepadDeviceManager::VibrateOne(const std::shared_ptr<android::Vibrator>& vibrator, int amplitude) {
  if (!vibrator) return;
  if (amplitude == 0) {
    // A motor the host set to 0 stops now, not when its last one-shot runs out.
    vibrator->Cancel();
    return;
  }
  const int level =
      vibrator->HasAmplitudeControl() ? std::clamp(amplitude, 1, 255) : android::Vibrator::DefaultAmplitude;
  // The one-shot ends by itself after VibrationMs, so a longer rumble needs repeated calls.
  vibrator->VibrateOneShot(VibrationMs, level);
}

void GamepadDeviceManager::StopVibration() {
  logging::Guarded("vibration stop", [&] {
    if (vibrator1_) vibrator1_->Cancel();
    if (vibrator2_ && vibrator2_ != vibrator1_) vibrator2_->Cancel();
  });
}

std::optional<std::vector<int>> GamepadDeviceManager::GetDeviceIds() {
  try {
    return android::InputDevices::GetDeviceIds();
  } catch (const std::exception& error) {
    // Logged once per manager, because every refresh would otherwise repeat the same failure.
    if (!idFailureLogged_) {
      idFailureLogged_ = true;
      logging::Failure("device list", error);
    }
    return std::nullopt;
  }
}

std::optional<android::InputDeviceInfo> GamepadDeviceManager::GetDevice(int id) {
  try {
    return android::InputDevices::GetDevice(id);
  } catch (const std::exception&) {
    // A failed lookup is treated like a device that has gone, which callers already handle.
    return std::nullopt;
  }
}

}  // namespace brennix::app::gamepad
