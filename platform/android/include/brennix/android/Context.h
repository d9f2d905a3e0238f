#pragma once
// The slice of an Android Context the application uses: package features, the
// UI mode of the configuration and two system services (Wi-Fi, game mode).
// Values come from the Device profile; the Wi-Fi service records its locks so
// tests can see them. A desktop has no Wi-Fi power saving to stop: its locks
// only change state.
#include <atomic>
#include <memory>
#include <optional>

#include <QString>

namespace brennix::android {

namespace WifiMode {
inline constexpr int FullHighPerf = 3;
inline constexpr int FullLowLatency = 4;
}  // namespace WifiMode

class WifiLock {
 public:
  WifiLock(int mode, QString tag);
  ~WifiLock();
  WifiLock(const WifiLock&) = delete;
  WifiLock& operator=(const WifiLock&) = delete;
  void SetReferenceCounted(bool counted) { referenceCounted_ = counted; }
  void Acquire();
  void Release();
  bool IsHeld() const { return count_ > 0; }
  int Mode() const { return mode_; }
  const QString& Tag() const { return tag_; }

 private:
  int mode_;
  QString tag_;
  bool referenceCounted_ = true;
  int count_ = 0;
};

class WifiManager {
 public:
  static WifiManager& Instance();
  // Null when the platform gives no lock (settable for tests).
  std::unique_ptr<WifiLock> CreateWifiLock(int mode, const QString& tag);

  // Observation and scripting for tests.
  int LocksCreated() const { return created_.load(); }
  int LocksHeld() const { return held_.load(); }
  int LastMode() const { return lastMode_.load(); }
  void SetRefuseLocks(bool refuse) { refuse_ = refuse; }
  void SetFailRelease(bool fail) { failRelease_ = fail; }
  bool FailRelease() const { return failRelease_; }
  void ResetCounters();

 private:
  friend class WifiLock;
  std::atomic<int> created_{0};
  std::atomic<int> held_{0};
  std::atomic<int> lastMode_{0};
  std::atomic<bool> refuse_{false};
  std::atomic<bool> failRelease_{false};
};

class Context {
 public:
  virtual ~Context() = default;
  // PackageManager.hasSystemFeature; throws std::runtime_error when the profile's services fail.
  virtual bool HasSystemFeature(const QString& feature) const;
  // Configuration.uiMode; nullopt without resources/configuration.
  virtual std::optional<int> UiMode() const;
  // Context.WIFI_SERVICE; null when the device has no Wi-Fi.
  virtual WifiManager* WifiService() const;
  // GameManager.getGameMode(); nullopt without the service.
  virtual std::optional<int> GameMode() const;
};

// The process's application context; null when the profile has none.
Context* ApplicationContext();

}  // namespace brennix::android
