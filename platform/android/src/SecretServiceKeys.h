#pragma once
// Keys kept by the desktop's Secret Service (libsecret over the session bus).
// Free of Qt on purpose: GLib's headers and Qt's keywords do not mix. Every call
// waits at most the given time; none throws.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brennix::android::secretservice {

// True when a session bus answers and the Secret Service runs on it (or can be
// started by it). False at once without a session bus address.
bool Available(std::chrono::milliseconds limit);

enum class Outcome { Done, Missing, Failed };

struct Lookup {
  Outcome outcome = Outcome::Failed;
  std::string value;  // the stored text when Done
};

// `scope` keeps keystores of different data folders apart.
Lookup Find(const std::string& scope, const std::string& alias, std::chrono::milliseconds limit);
Outcome Store(const std::string& scope, const std::string& alias, const std::string& value,
              std::chrono::milliseconds limit);
Outcome Remove(const std::string& scope, const std::string& alias, std::chrono::milliseconds limit);

}  // namespace brennix::android::secretservice
