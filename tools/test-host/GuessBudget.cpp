/*
 * Limits guesses by two clocks, one for the code and one per source, and the later of the two
 * decides. A caller asks EarliestMs, calls Charge when the guess goes out, and Proved if it turns
 * out right.
 */
#include "GuessBudget.h"

#include <algorithm>

namespace testhost {

std::int64_t GuessBudget::EarliestMs(const std::string& source, std::int64_t nowMs) const {
  // The bucket holds codeBurst guesses: one more fits once it is no fuller than that.
  const std::int64_t span = std::int64_t(limits_.codeBurst - 1) * limits_.codeIntervalMs;
  // With a burst of 6 and 5000 ms the span is 25000: after six guesses at once the schedule is
  // full at now + 30000, so the seventh waits 5000 ms.
  std::int64_t earliest = std::max(nowMs, codeFullAtMs_ - span);
  if (auto it = sources_.find(source); it != sources_.end()) earliest = std::max(earliest, it->second.notBeforeMs);
  return earliest;
}

int GuessBudget::Charge(const std::string& source, std::int64_t nowMs) {
  codeFullAtMs_ = std::max(codeFullAtMs_, nowMs) + limits_.codeIntervalMs;
  if (sources_.size() >= kMaxSources && !sources_.contains(source)) {
    // The longest quiet source goes: memory stays bounded whoever connects.
    auto oldest = std::min_element(sources_.begin(), sources_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; });
    sources_.erase(oldest);
  }
  Source& s = sources_[source];
  ++s.guesses;
  s.lastMs = nowMs;
  const int over = s.guesses - limits_.freeGuesses;
  if (over <= 0) return 0;
  long long penalty = limits_.firstPenaltyMs;
  // With the defaults the fourth guess costs 1000 ms, the fifth 2000, and the tenth reaches 64000
  // and is cut to 60000.
  for (int i = 1; i < over && penalty < limits_.maxPenaltyMs; ++i) penalty *= 2;
  penalty = std::min<long long>(penalty, limits_.maxPenaltyMs);
  s.notBeforeMs = nowMs + penalty;
  return static_cast<int>(penalty);
}

void GuessBudget::Proved(const std::string& source) {
  sources_.erase(source);
  // May fall behind the present; Charge starts from the later of the two, so no credit builds up.
  codeFullAtMs_ -= limits_.codeIntervalMs;
}

}  // namespace testhost
