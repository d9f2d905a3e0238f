/*
 * Gives tests a vibrator that records its calls, and gives the process a lookup that falls back to
 * one doing nothing. The fake keeps vibrates and cancels in one list under its mutex, in arrival
 * order. The lookup and its override setter share a second mutex, so a caller gets either the old
 * or the new pointer whole.
 */
#include "brennix/android/Vibrator.h"

#include <stdexcept>

namespace brennix::android {
namespace {
class NoVibrator final : public Vibrator {
 public:
  bool HasVibrator() const override { return false; }
  bool HasAmplitudeControl() const override { return false; }
  void VibrateOneShot(std::int64_t, int) override {}
  void Cancel() override {}
};

std::mutex g_systemMutex;
std::shared_ptr<Vibrator> g_systemOverride;
}  // namespace

void FakeVibrator::VibrateOneShot(std::int64_t durationMs, int amplitude) {
  // Thrown before the call is stored, so a failed vibrate leaves no entry.
  if (failVibrate) throw std::runtime_error("vibrator service failed");
  std::lock_guard lock(mutex_);
  calls_.push_back({false, durationMs, amplitude});
}

void FakeVibrator::Cancel() {
  std::lock_guard lock(mutex_);
  calls_.push_back({true, 0, 0});
}

std::vector<FakeVibrator::Call> FakeVibrator::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeVibrator::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

int FakeVibrator::Running() const {
  std::lock_guard lock(mutex_);
  // Only the last call counts, not elapsed time: a 50 ms shot at amplitude 80 reads 80 until
  // Cancel or ClearCalls.
  if (calls_.empty() || calls_.back().cancel) return 0;
  return calls_.back().amplitude;
}

std::shared_ptr<Vibrator> SystemVibrator::Default() {
  std::lock_guard lock(g_systemMutex);
  if (g_systemOverride) return g_systemOverride;
  static const auto none = std::make_shared<NoVibrator>();
  return none;
}

void SystemVibrator::SetForTests(std::shared_ptr<Vibrator> vibrator) {
  std::lock_guard lock(g_systemMutex);
  g_systemOverride = std::move(vibrator);
}

}  // namespace brennix::android
