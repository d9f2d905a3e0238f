#include "brennix/android/Context.h"

#include <stdexcept>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/Build.h"

namespace brennix::android {

WifiLock::WifiLock(int mode, QString tag) : mode_(mode), tag_(std::move(tag)) {}

WifiLock::~WifiLock() {
  if (count_ > 0) WifiManager::Instance().held_.fetch_sub(1);
}

void WifiLock::Acquire() {
  if (!referenceCounted_ && count_ > 0) return;
  if (count_++ == 0) WifiManager::Instance().held_.fetch_add(1);
}

void WifiLock::Release() {
  if (WifiManager::Instance().FailRelease()) throw std::runtime_error("wifi lock release refused");
  if (count_ == 0) return;
  count_ = referenceCounted_ ? count_ - 1 : 0;
  if (count_ == 0) WifiManager::Instance().held_.fetch_sub(1);
}

WifiManager& WifiManager::Instance() {
  static WifiManager manager;
  return manager;
}

std::unique_ptr<WifiLock> WifiManager::CreateWifiLock(int mode, const QString& tag) {
  if (refuse_) return nullptr;
  created_.fetch_add(1);
  lastMode_.store(mode);
  return std::make_unique<WifiLock>(mode, tag);
}

void WifiManager::ResetCounters() {
  created_ = 0;
  lastMode_ = 0;
  refuse_ = false;
  failRelease_ = false;
}

bool Context::HasSystemFeature(const QString& feature) const {
  auto profile = Device::Profile();
  if (profile.servicesFail) throw std::runtime_error("package manager unavailable");
  if (feature == FeatureMicrophone) return profile.microphone && AudioDevices::CanOpenSource();
  return feature == FeatureLeanback && profile.leanback;
}

std::optional<int> Context::UiMode() const {
  auto profile = Device::Profile();
  if (profile.servicesFail) throw std::runtime_error("configuration unavailable");
  return profile.uiMode;
}

WifiManager* Context::WifiService() const {
  return Device::Profile().wifiAvailable ? &WifiManager::Instance() : nullptr;
}

std::optional<int> Context::GameMode() const { return Device::Profile().gameMode; }

Context* ApplicationContext() {
  static Context context;
  return Device::Profile().hasApplicationContext ? &context : nullptr;
}

}  // namespace brennix::android
