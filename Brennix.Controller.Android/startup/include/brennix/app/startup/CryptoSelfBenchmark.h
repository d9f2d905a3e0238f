#pragma once
// Once per process, a few seconds after start-up, measures AES-GCM decryption
// speed on its own thread and logs the figures; nothing reads them.
#include <chrono>

namespace brennix::app::startup {

class CryptoSelfBenchmark {
 public:
  static constexpr std::chrono::milliseconds DefaultDelay{3000};
  // Starts the run (once per process) and returns at once.
  static void Start(std::chrono::milliseconds delay = DefaultDelay);
  // Ends a pending or running measurement and joins its thread (process exit).
  static void Shutdown();
  // The measurement itself (after the delay); logs, returns nothing.
  static void Run();
  // Timed decryptions for a payload size: 3000 up to 1000 bytes, else 300.
  static int IterationsFor(int size) { return size <= 1000 ? 3000 : 300; }
};

}  // namespace brennix::app::startup
