#pragma once
// Vibrators: the motors of an input device (its vibrator manager, or the older
// single vibrator) and the system's own. Only one-shot effects are offered: a
// duration and an amplitude of 1..255, or DefaultAmplitude. Called on the UI
// thread. A desktop has no system vibrator (HasVibrator is false); a game
// controller's motors come from SdlGamepadSource.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace brennix::android {

class Vibrator {
 public:
  static constexpr int DefaultAmplitude = -1;

  virtual ~Vibrator() = default;
  virtual bool HasVibrator() const = 0;
  virtual bool HasAmplitudeControl() const = 0;
  // Replaces whatever effect runs with a one-shot effect.
  virtual void VibrateOneShot(std::int64_t durationMs, int amplitude) = 0;
  virtual void Cancel() = 0;
};

// A vibrator for tests: records every call, can refuse or fail.
class FakeVibrator final : public Vibrator {
 public:
  struct Call {
    bool cancel = false;
    std::int64_t durationMs = 0;
    int amplitude = 0;
    bool operator==(const Call&) const = default;
  };

  bool hasVibrator = true;
  bool amplitudeControl = true;
  bool failVibrate = false;  // VibrateOneShot throws std::runtime_error

  bool HasVibrator() const override { return hasVibrator; }
  bool HasAmplitudeControl() const override { return amplitudeControl; }
  void VibrateOneShot(std::int64_t durationMs, int amplitude) override;
  void Cancel() override;

  std::vector<Call> Calls() const;
  void ClearCalls();
  // The amplitude the motor runs at now: the last one-shot's, 0 after a cancel.
  int Running() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// VibratorManager.getDefaultVibrator (API level 31 and later).
class SystemVibrator {
 public:
  // The system's default vibrator; on a desktop one that has no vibrator.
  static std::shared_ptr<Vibrator> Default();
  // Tests play a phone with a vibrator; null restores the desktop's.
  static void SetForTests(std::shared_ptr<Vibrator> vibrator);
};

}  // namespace brennix::android
