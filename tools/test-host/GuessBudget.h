#pragma once
// The test host's guard against guessing the secret. Every host confirmation is a
// guess (the client can test it against our tag without answering), so each is
// charged as it goes out: against the code's bucket, which bounds many sources
// together, and against its source, whose wait grows with every guess it makes.
#include <cstdint>
#include <map>
#include <string>

namespace testhost {

struct GuessLimits {
  int freeGuesses = 3;         // per source, before its waits start
  int firstPenaltyMs = 1'000;  // the first wait, doubling
  int maxPenaltyMs = 60'000;
  int codeBurst = 6;           // guesses the code allows at once
  int codeIntervalMs = 5'000;  // and then one per interval
};

class GuessBudget {
 public:
  explicit GuessBudget(const GuessLimits& limits) : limits_(limits) {}
  // The earliest time a guess from `source` may be answered.
  std::int64_t EarliestMs(const std::string& source, std::int64_t nowMs) const;
  // A confirmation went out to `source`; returns the wait its next guess must keep.
  int Charge(const std::string& source, std::int64_t nowMs);
  // The client proved the secret: its own source starts afresh and the code gets
  // its charge back; no other source's count changes.
  void Proved(const std::string& source);

 private:
  struct Source {
    int guesses = 0;
    std::int64_t notBeforeMs = 0;
    std::int64_t lastMs = 0;
  };
  static constexpr std::size_t kMaxSources = 4096;
  const GuessLimits& limits_;
  std::map<std::string, Source> sources_;
  // The code's bucket as a virtual schedule: the time at which it is full again.
  std::int64_t codeFullAtMs_ = 0;
};

}  // namespace testhost
