#pragma once
// The time limits callers put on server calls. Tests shrink them all at once with
// SetScale (a factor in (0, 1]); the application never changes it.
#include <atomic>
#include <chrono>

namespace brennix::core {

class TimeLimits {
 public:
  using ms = std::chrono::milliseconds;
  static ms ConnectWait() { return Scaled(3000); }  // connect flow's account wait
  static ms Probe() { return Scaled(4000); }        // host probe
  static ms SignOut() { return Scaled(10000); }
  static ms DirectoryLookup() { return Scaled(12000); }
  static ms PasswordReset() { return Scaled(20000); }
  static ms AccountLink() { return Scaled(30000); }
  static ms Sync() { return Scaled(30000); }
  static ms SignIn() { return Scaled(60000); }           // and account creation
  static ms RefreshInterval() { return Scaled(20000); }  // shell's account refresh

  static void SetScale(double factor) { scale_.store(factor > 0 && factor <= 1 ? factor : 1.0); }
  static double Scale() { return scale_.load(); }

 private:
  static ms Scaled(long long value) { return ms(static_cast<long long>(static_cast<double>(value) * scale_.load())); }
  static inline std::atomic<double> scale_{1.0};
};

}  // namespace brennix::core
