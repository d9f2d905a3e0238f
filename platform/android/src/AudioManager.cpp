/*
 * Answers each audio focus request with a preset result and counts requests and held grants, in
 * atomics of one process-wide manager that Service hands out unless it is switched off.
 */
#include "brennix/android/AudioManager.h"

namespace brennix::android {

namespace {
std::atomic<bool>& Available() {
  static std::atomic<bool> available{true};
  return available;
}
}  // namespace

AudioManager* AudioManager::Service() {
  static AudioManager manager;
  return Available().load() ? &manager : nullptr;
}

void AudioManager::SetServiceAvailable(bool available) { Available().store(available); }

int AudioManager::RequestAudioFocus(const AudioFocusRequest&) {
  requests_.fetch_add(1);
  const int answer = answer_.load();
  if (answer == FocusRequestGranted) held_.fetch_add(1);
  return answer;
}

int AudioManager::AbandonAudioFocusRequest(const AudioFocusRequest&) {
  // The count stops at zero: a failed exchange reloads held, so two abandons racing over one grant
  // leave 0, not -1.
  int held = held_.load();
  while (held > 0 && !held_.compare_exchange_weak(held, held - 1)) {
  }
  return FocusRequestGranted;
}

void AudioManager::ResetForTests() {
  answer_ = FocusRequestGranted;
  held_ = 0;
  requests_ = 0;
  SetServiceAvailable(true);
}

}  // namespace brennix::android
