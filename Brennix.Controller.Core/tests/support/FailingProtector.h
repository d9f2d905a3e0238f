#pragma once
// A keystore that fails on request: it seals and opens through the protector
// that was installed before it until a test tells it to fail, then answers as a
// keystore that cannot be used does (nothing sealed, nothing opened). Installed
// for the scope of an Installed; the earlier protector comes back after.
#include <atomic>
#include <memory>
#include <utility>

#include "brennix/core/SecretProtection.h"

namespace brennix::core::testing {

class FailingProtector final : public ISecretProtector {
 public:
  explicit FailingProtector(std::shared_ptr<const ISecretProtector> inner) : inner_(std::move(inner)) {}
  std::optional<QString> Protect(const QString& clear, const QString& purpose) const override {
    if (failProtect_) return std::nullopt;
    return inner_->Protect(clear, purpose);
  }
  std::optional<QString> Unprotect(const QString& protectedText, const QString& purpose) const override {
    if (failUnprotect_) return std::nullopt;
    return inner_->Unprotect(protectedText, purpose);
  }
  void FailProtect(bool on) { failProtect_ = on; }
  void FailUnprotect(bool on) { failUnprotect_ = on; }

  // Installs a new one for the scope.
  class Installed {
   public:
    Installed() : previous_(SecretProtection::Current()), protector_(std::make_shared<FailingProtector>(previous_)) {
      SecretProtection::Configure(protector_);
    }
    ~Installed() { SecretProtection::Configure(previous_); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    FailingProtector* operator->() const { return protector_.get(); }

   private:
    std::shared_ptr<const ISecretProtector> previous_;
    std::shared_ptr<FailingProtector> protector_;
  };

 private:
  std::shared_ptr<const ISecretProtector> inner_;
  std::atomic<bool> failProtect_{false};
  std::atomic<bool> failUnprotect_{false};
};

}  // namespace brennix::core::testing
